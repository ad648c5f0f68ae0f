/*
 * Runs the mixture on the device for a fixed number of rounds and copies labels and
 * responsibilities back to the host. The neighbour table becomes a sparse matrix, which smooths
 * the responsibilities by a matrix product in each round. After each round the surviving
 * components are packed to the front of the device arrays and K is set to their count, so later
 * launches work on fewer components. Failed calls throw StageError, and the scope owners then
 * release buffers, handles and events.
 */
#include "GaussCluster/gpu/gauss_cluster_gpu.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/gpu/device_buffer.h"
#include "GaussCluster/gpu/kernel_args.h"
#include "utility/stage_error.h"

namespace {

constexpr const char* kSourceFile = "GaussCluster/GaussCluster";
constexpr int kIterations = 50;

// These are macros so that __LINE__ names the calling line. QM_CHECK also expects a variable
// called device in scope.
#define QM_CHECK(call) check_device_call(device, (call), kSourceFile, __LINE__)
#define QM_ALLOC(buffer, count) (buffer).allocate((count), kSourceFile, __LINE__)

// Rounds up, so a last, partly filled block is still launched; n = 0 gives 0 blocks.
unsigned blocks_for(long long n) { return static_cast<unsigned>((n + kBlockLanes - 1) / kBlockLanes); }

// Prints the singular-matrix line of the batched inversion and fails the run.
void check_infos(DeviceBackend& device, const int* infos, int batch, const char* format) {
  // The status codes live in device memory and must be copied before the host can test them. The
  // first nonzero one ends the run, with its matrix index in the message.
  std::vector<int> host(static_cast<size_t>(batch));
  QM_CHECK(device.memcpy(host.data(), infos, host.size() * sizeof(int), CopyKind::device_to_host));
  for (int i = 0; i < batch; ++i)
    if (host[i] != 0) {
      char line[128];
      std::snprintf(line, sizeof(line), format, i);
      std::cerr << line << std::flush;
      throw StageError(line);
    }
}

void add_elapsed(DeviceBackend& device, GpuTimer& timer) {
  float ms = 0.0f;
  // The elapsed time can be read only once the stop event has been reached, so the host waits
  // here.
  QM_CHECK(device.event_synchronize(timer.stop));
  QM_CHECK(device.event_elapsed_ms(&ms, timer.start, timer.stop));
  timer.totalMs += ms;
}

}  // namespace

SmoothCsr build_smooth_csr(const labelset_t& table, int N) {
  SmoothCsr csr;
  // The sum is kept in 64 bits so that a total too large for the int offsets and columns is
  // detected before it is narrowed.
  long long nnz = 0;
  for (int i = 0; i < N; ++i) nnz += table.counts[i];
  if (nnz > INT_MAX) throw StageError("too many neighbour entries for the smoothing matrix\n");
  csr.nnz = static_cast<int>(nnz);
  csr.values.reserve(static_cast<size_t>(nnz));
  csr.columns.reserve(static_cast<size_t>(nnz));
  csr.rowOffsets.assign(static_cast<size_t>(N) + 1, 0);
  for (int i = 0; i < N; ++i) {
    const int n = table.counts[i];
    const int* list = table.neighbours + static_cast<long long>(i) * kNeighbourSlots;
    // With n = 0 this divides by zero, but the value is not used: the inner loop does not run and
    // the row stays empty.
    const float share = 0.2f / static_cast<float>(n);
    for (int j = 0; j < n; ++j) {
      // The table counts points from 1, the matrix columns from 0.
      const int column = list[j] - 1;
      csr.columns.push_back(column);
      // A point with 4 neighbours, itself among them, gets 0.85 on its own column and 0.05 on the
      // three others, 1 in total. If it is missing from its own list, the row sums to 0.2.
      csr.values.push_back(column == i ? share + 0.8f : share);
    }
    csr.rowOffsets[static_cast<size_t>(i) + 1] = csr.rowOffsets[i] + n;
  }
  return csr;
}

// Inverts `batch` matrices of n x n floats stored back to back, by LU factorisation and then
// inversion. The factors overwrite `source`, so the caller must pass a copy of anything it still
// needs.
void invert_matrices_batched(DeviceBackend& device, float* source, float* destination, int n, int batch) {
  // Also covers a round that starts with no components left.
  if (batch <= 0) return;
  BlasHandle handle = nullptr;
  QM_CHECK(device.blas_create(&handle));
  ScopeRelease releaseHandle([&] { device.blas_destroy(handle); });

  DeviceBuffer<int> pivots(device), infos(device);
  DeviceBuffer<float*> sources(device), destinations(device);
  QM_ALLOC(pivots, static_cast<size_t>(n) * batch);
  QM_ALLOC(infos, static_cast<size_t>(batch));
  QM_ALLOC(sources, static_cast<size_t>(batch));
  std::vector<float*> pointers(static_cast<size_t>(batch));
  const long long stride = static_cast<long long>(n) * n;
  // The batched calls take an array of matrix pointers that itself lies in device memory, so it is
  // built here and uploaded. For n = 3, matrix 2 starts 18 floats in.
  for (int i = 0; i < batch; ++i) pointers[i] = source + i * stride;
  QM_CHECK(device.memcpy(sources.get(), pointers.data(), sources.bytes(), CopyKind::host_to_device));
  QM_CHECK(device.getrf_batched(handle, n, sources.get(), n, pivots.get(), infos.get(), batch));
  // Checked before the inversion, which needs valid factors.
  check_infos(device, infos.get(), batch, "Factorization of matrix %d Failed: Matrix may be singular\n");

  QM_ALLOC(destinations, static_cast<size_t>(batch));
  for (int i = 0; i < batch; ++i) pointers[i] = destination + i * stride;
  QM_CHECK(device.memcpy(destinations.get(), pointers.data(), destinations.bytes(), CopyKind::host_to_device));
  QM_CHECK(device.getri_batched(handle, n, sources.get(), n, pivots.get(), destinations.get(), n, infos.get(),
                                batch));
  check_infos(device, infos.get(), batch, "Inversion of matrix %d Failed: Matrix may be singular\n");
}

void destroy_timers(DeviceBackend& device, std::array<GpuTimer, kGpuTimerCount>& timers) {
  for (GpuTimer& t : timers) {
    // Events may be missing when creation failed halfway. Resetting the entry makes a second call
    // harmless.
    if (t.start != nullptr) device.event_destroy(t.start);
    if (t.stop != nullptr) device.event_destroy(t.stop);
    t = GpuTimer{};
  }
}

bool gauss_cluster_gpu(int deviceIndex, const int* points, const int* seeds, const labelset_t& table,
                       int& outK, float* prob, int D, int N, int K, int* labels, double budgetBytes) {
  DeviceBackend& device = gpu_device();
  // Products such as K * N are formed in size_t: 3000 components by 1000000 points already exceeds
  // an int.
  const size_t n = static_cast<size_t>(N);
  const size_t k0 = static_cast<size_t>(K);

  // Set-up.
  const SmoothCsr csr = build_smooth_csr(table, N);
  std::cout << "CL_TEST " << csr.nnz << " " << N << " " << K << " " << D << std::endl;

  // The chosen device, checked before anything is placed on it.
  int deviceCount = 0;
  QM_CHECK(device.get_device_count(&deviceCount));
  // Returns before outK, prob or labels are written, so the caller must not read them after false.
  if (deviceIndex < 0 || deviceIndex >= deviceCount) return false;
  QM_CHECK(device.set_device(deviceIndex));

  SparseHandle sparse = nullptr;
  QM_CHECK(device.sparse_create(&sparse));
  // Each guard follows directly on the creation it covers, so a later throw still releases the
  // resource. Destruction runs in reverse order, which takes down the matrix descriptors before
  // the buffers they point to, and this handle after both.
  ScopeRelease releaseSparse([&] { device.sparse_destroy(sparse); });
  DeviceBuffer<float> csrValues(device);
  DeviceBuffer<int> csrOffsets(device), csrColumns(device);
  QM_ALLOC(csrValues, csr.values.size());
  QM_ALLOC(csrOffsets, csr.rowOffsets.size());
  QM_ALLOC(csrColumns, csr.columns.size());
  QM_CHECK(device.memcpy(csrValues.get(), csr.values.data(), csrValues.bytes(), CopyKind::host_to_device));
  QM_CHECK(device.memcpy(csrOffsets.get(), csr.rowOffsets.data(), csrOffsets.bytes(), CopyKind::host_to_device));
  QM_CHECK(device.memcpy(csrColumns.get(), csr.columns.data(), csrColumns.bytes(), CopyKind::host_to_device));
  SparseMatrix smooth = nullptr;
  QM_CHECK(device.create_csr(&smooth, N, N, csr.nnz, csrOffsets.get(), csrColumns.get(), csrValues.get()));
  ScopeRelease releaseSmooth([&] { device.destroy_csr(smooth); });

  DeviceProperties props{};
  QM_CHECK(device.get_device_properties(&props, deviceIndex));
  props.name[sizeof(props.name) - 1] = '\0';
  std::cout << "current use gpu: " << props.name << std::endl;
  std::cout << "points num:" << N << std::endl;

  std::array<GpuTimer, kGpuTimerCount> timers{};
  // Set before the events are created, so a failure partway through the loop releases those
  // already made. Slots 8 (set-up) and 0 (rounds) are the ones recorded below.
  ScopeRelease releaseTimers([&] { destroy_timers(device, timers); });
  for (GpuTimer& t : timers) {
    QM_CHECK(device.event_create(&t.start));
    QM_CHECK(device.event_create(&t.stop));
  }
  QM_CHECK(device.event_record(timers[8].start));

  DeviceBuffer<float> inverses(device), means(device), sigma(device), probD(device), weight(device);
  DeviceBuffer<int> labelsD(device), kept(device), keep(device);
  QM_ALLOC(inverses, 9 * k0);
  QM_ALLOC(labelsD, n);
  QM_ALLOC(kept, 1);
  QM_ALLOC(keep, k0);
  std::vector<int> hostKeep(k0);
  int hostKept = 0;
  // The sizes 3 and 9 here, and the order 3 passed to the inversion, fix the dimension: D must be
  // 3. The arrays are sized for the starting K, and later rounds use their leading K entries.
  QM_ALLOC(means, 3 * k0);
  QM_ALLOC(sigma, 9 * k0);
  QM_ALLOC(probD, k0 * n);
  QM_ALLOC(weight, n);
  QM_CHECK(device.memset_device(means.get(), 0, means.bytes()));
  QM_CHECK(device.memset_device(sigma.get(), 0, sigma.bytes()));
  QM_CHECK(device.memset_device(probD.get(), 0, probD.bytes()));
  QM_CHECK(device.memset_device(weight.get(), 0, weight.bytes()));
  // The struct holds device addresses and is itself copied to the device, because the kernels
  // receive a pointer to it. The neighbour table is handled the same way below.
  const clusters_t hostClusters{means.get(), sigma.get(), probD.get(), weight.get()};
  DeviceBuffer<clusters_t> clusters(device);
  QM_ALLOC(clusters, 1);
  QM_CHECK(device.memcpy(clusters.get(), &hostClusters, sizeof(clusters_t), CopyKind::host_to_device));
  DeviceBuffer<int> pointsD(device), seedsD(device), countsD(device), neighboursD(device);
  QM_ALLOC(pointsD, 3 * n);
  QM_ALLOC(seedsD, 3 * k0);
  QM_CHECK(device.memcpy(pointsD.get(), points, pointsD.bytes(), CopyKind::host_to_device));
  QM_CHECK(device.memcpy(seedsD.get(), seeds, seedsD.bytes(), CopyKind::host_to_device));
  QM_ALLOC(countsD, n);
  QM_ALLOC(neighboursD, kNeighbourSlots * n);
  QM_CHECK(device.memcpy(countsD.get(), table.counts, countsD.bytes(), CopyKind::host_to_device));
  QM_CHECK(device.memcpy(neighboursD.get(), table.neighbours, neighboursD.bytes(), CopyKind::host_to_device));
  const labelset_t hostTable{countsD.get(), neighboursD.get()};
  DeviceBuffer<labelset_t> labelset(device);
  QM_ALLOC(labelset, 1);
  QM_CHECK(device.memcpy(labelset.get(), &hostTable, sizeof(labelset_t), CopyKind::host_to_device));

  // Only one responsibility matrix is measured against the memory left.
  size_t freeBytes = 0, totalBytes = 0;
  // probD is already allocated, so the free figure excludes it; what still has to fit is its
  // equally large copy.
  QM_CHECK(device.mem_get_info(&freeBytes, &totalBytes));
  std::cout << "GPUavail: " << freeBytes / (1024.0 * 1024.0 * 1024.0) << " " << N << " " << K << " "
            << std::endl;
  // 2000 components by 500000 points need 4000000000 bytes, about 3.7 GB.
  const size_t matrixBytes = k0 * n * 4;
  if (static_cast<double>(matrixBytes) > std::min(static_cast<double>(freeBytes), budgetBytes)) {
    std::cout << matrixBytes << "/ " << freeBytes << " " << budgetBytes << std::endl;
    fail_stage("block is too large,out of memory\n");
  }

  DeviceBuffer<float> probCopy(device);
  QM_ALLOC(probCopy, k0 * n);
  DenseMatrix denseB = nullptr, denseC = nullptr;
  ScopeRelease releaseDense([&] {
    if (denseB != nullptr) device.destroy_dense(denseB);
    if (denseC != nullptr) device.destroy_dense(denseC);
  });
  // Each component's N values are contiguous, hence N rows and leading dimension N. Both
  // descriptors keep the starting K for the whole run, so both buffers must keep their full size
  // after components are dropped.
  QM_CHECK(device.create_dense(&denseB, N, K, N, probCopy.get()));
  QM_CHECK(device.create_dense(&denseC, N, K, N, probD.get()));
  // With these factors the product replaces the contents of probD instead of adding to them.
  const float alpha = 1.0f, beta = 0.0f;
  size_t workBytes = 0;
  // One query is enough, since the matrix shapes do not change between rounds.
  QM_CHECK(device.spmm_buffer_size(sparse, alpha, smooth, denseB, beta, denseC, &workBytes));
  DeviceBuffer<unsigned char> work(device);
  DeviceBuffer<float> meansCopyF(device), sigmaCopyF(device);
  QM_ALLOC(work, workBytes);
  QM_ALLOC(meansCopyF, 3 * k0);
  QM_ALLOC(sigmaCopyF, 9 * k0);
  QM_CHECK(device.event_record(timers[8].stop));
  add_elapsed(device, timers[8]);

  KernelArgs args;
  args.points = pointsD.get();
  args.seeds = seedsD.get();
  args.clusters = clusters.get();
  args.labelset = labelset.get();
  args.copy = probCopy.get();
  args.inverses = inverses.get();
  args.sigma = sigma.get();
  args.labels = labelsD.get();
  args.counter = kept.get();
  args.keep = keep.get();
  args.D = D;
  args.K = K;
  args.N = N;
  const unsigned pointBlocks = blocks_for(N);
  // args is captured by reference, so a later change to args.K or args.labels takes effect at the
  // next launch. The line number is passed in so that an error names the launch and not this
  // lambda.
  const auto launch = [&](KernelId id, unsigned gx, unsigned gy, int line) {
    check_device_call(device, device.launch(id, LaunchGrid{gx, gy}, args), kSourceFile, line);
  };
  const auto copy_d2d = [&](void* dst, const void* src, size_t bytes, int line) {
    check_device_call(device, device.memcpy(dst, src, bytes, CopyKind::device_to_device), kSourceFile, line);
  };

  // Initial responsibilities.
  const unsigned kc = static_cast<unsigned>(K);
  launch(KernelId::init_Probass, pointBlocks, 1, __LINE__);
  launch(KernelId::init_SigmaMean, blocks_for(K), static_cast<unsigned>(D), __LINE__);
  launch(KernelId::init_ProbMatrix, kc, 24, __LINE__);
  launch(KernelId::normalize_ProbMatrix_init2, pointBlocks, 1, __LINE__);
  // probCopy is refreshed before smoothProMatrix, the same order the rounds follow before their
  // sparse product.
  copy_d2d(probCopy.get(), probD.get(), k0 * n * sizeof(float), __LINE__);
  launch(KernelId::smoothProMatrix, kc, 24, __LINE__);
  launch(KernelId::normalize_ProbMatrix2, pointBlocks, 1, __LINE__);

  QM_CHECK(device.event_record(timers[0].start));
  DeviceEvent totalStart = nullptr, totalStop = nullptr;
  ScopeRelease releaseTotal([&] {
    if (totalStart != nullptr) device.event_destroy(totalStart);
    if (totalStop != nullptr) device.event_destroy(totalStop);
  });
  // The total spans the rounds and the transfer of the labels, but neither set-up nor the final
  // copy of the responsibilities.
  QM_CHECK(device.event_create(&totalStart));
  QM_CHECK(device.event_create(&totalStop));
  QM_CHECK(device.event_record(totalStart));

  // The count is fixed; there is no convergence test.
  for (int iteration = 0; iteration < kIterations; ++iteration) {
    // K changes at the end of the round, so the sizes used within it are taken once here.
    const size_t k = static_cast<size_t>(K);
    const unsigned kg = static_cast<unsigned>(K);
    args.K = K;
    launch(KernelId::mstep_means_iter1, kg, static_cast<unsigned>(D), __LINE__);
    QM_CHECK(device.device_synchronize());
    // For D = 3 the second grid size is 6, the number of distinct entries in a symmetric 3 x 3
    // matrix.
    launch(KernelId::mstep_sigma_iter1, kg, static_cast<unsigned>(D * (D + 1) / 2), __LINE__);
    launch(KernelId::process_variance_matrix, blocks_for(K), 1, __LINE__);
    // The inversion destroys its input, while sigma itself is still needed for the packing below.
    copy_d2d(sigmaCopyF.get(), sigma.get(), 9 * k * sizeof(float), __LINE__);
    invert_matrices_batched(device, sigmaCopyF.get(), inverses.get(), 3, K);
    launch(KernelId::init_ProbMatrix2, kg, 1, __LINE__);
    launch(KernelId::normalize_ProbMatrix2, pointBlocks, 1, __LINE__);
    // The product cannot work in place, so it reads this copy and writes probD.
    copy_d2d(probCopy.get(), probD.get(), k * n * sizeof(float), __LINE__);
    QM_CHECK(device.spmm(sparse, alpha, smooth, denseB, beta, denseC, work.get()));
    launch(KernelId::normalize_ProbMatrix2, pointBlocks, 1, __LINE__);
    // These three copies are the sources for the packing. They are taken after the last
    // normalisation, so the packed columns carry this round's final values.
    copy_d2d(probCopy.get(), probD.get(), k * n * sizeof(float), __LINE__);
    copy_d2d(meansCopyF.get(), means.get(), 3 * k * sizeof(float), __LINE__);
    copy_d2d(sigmaCopyF.get(), sigma.get(), 9 * k * sizeof(float), __LINE__);
    // Cleared in each round, because the value read back becomes the next K.
    QM_CHECK(device.memset_device(kept.get(), 0, sizeof(int)));
    // Bytes of 0xFF make each int -1, so an entry that is never set does not count as kept.
    QM_CHECK(device.memset_device(keep.get(), 0xFF, k * sizeof(int)));
    launch(KernelId::maxMatrix_colmax, pointBlocks == 0 ? 0 : static_cast<unsigned>(N), 1, __LINE__);
    launch(KernelId::clusternum_count, kg, 1, __LINE__);
    QM_CHECK(device.memcpy(hostKeep.data(), keep.get(), k * sizeof(int), CopyKind::device_to_host));
    // Survivors move forward in their old order. With keep flags 1, -1, 1, component 2 goes to
    // slot 1: its n responsibilities move from offset 2n to n, its sigma from 18 to 9 and its mean
    // from 6 to 3. What lies behind the last slot is leftover data.
    size_t slot = 0;
    for (size_t c = 0; c < k; ++c) {
      if (hostKeep[c] != 1) continue;
      copy_d2d(probD.get() + slot * n, probCopy.get() + c * n, n * sizeof(float), __LINE__);
      copy_d2d(sigma.get() + slot * 9, sigmaCopyF.get() + c * 9, 9 * sizeof(float), __LINE__);
      copy_d2d(means.get() + slot * 3, meansCopyF.get() + c * 3, 3 * sizeof(float), __LINE__);
      ++slot;
    }
    // K comes from the kernel's counter, not from slot. The two must agree, or K would not match
    // the packed columns.
    QM_CHECK(device.memcpy(&hostKept, kept.get(), sizeof(int), CopyKind::device_to_host));
    K = hostKept;
  }

  QM_CHECK(device.event_record(timers[0].stop));
  add_elapsed(device, timers[0]);
  DeviceBuffer<int> finalLabels(device);
  QM_ALLOC(finalLabels, n);
  args.K = K;
  args.labels = finalLabels.get();
  // The labels of the last round number the components as they were before packing. They are
  // computed again so that they refer to the final columns of probD.
  launch(KernelId::maxMatrix_colmax, static_cast<unsigned>(N), 1, __LINE__);
  QM_CHECK(device.device_synchronize());
  QM_CHECK(device.memcpy(labels, finalLabels.get(), finalLabels.bytes(), CopyKind::device_to_host));
  outK = K;
  QM_CHECK(device.event_record(totalStop));
  QM_CHECK(device.event_synchronize(totalStop));
  float totalMs = 0.0f;
  QM_CHECK(device.event_elapsed_ms(&totalMs, totalStart, totalStop));

  std::cout << "----------------------" << std::endl;
  std::cout << " premalloc use time: " << timers[8].totalMs << " ms" << std::endl;
  std::cout << " iter1 use time: " << timers[0].totalMs << " ms" << std::endl;
  std::cout << "total time " << totalMs << " ms." << std::endl;
  QM_CHECK(device.mem_get_info(&freeBytes, &totalBytes));
  const double gb = 1024.0 * 1024.0 * 1024.0;
  std::cout << "use mem " << freeBytes / gb << "/" << totalBytes / gb << std::endl;
  // Writes outK * N floats, one component after another. outK is unknown before the call, so the
  // caller has to provide room for the starting K.
  QM_CHECK(device.memcpy(prob, probD.get(), static_cast<size_t>(K) * n * sizeof(float), CopyKind::device_to_host));
  return true;
}
