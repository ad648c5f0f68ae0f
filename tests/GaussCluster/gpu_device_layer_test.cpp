// The device layer: back-end choice, the emulator's memory accounting and
// failure settings, and the host twins of the batched inversion and the sparse
// product.

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/gpu/device_buffer.h"
#include "GaussCluster/gpu/gauss_cluster_gpu.h"
#include "utility/stage_error.h"

namespace {

// The tests share one emulator object, so its settings are restored both before and after each
// test. Otherwise a memory limit or injected failure could leak into the next one.
class EmulatorTest : public ::testing::Test {
protected:
  void SetUp() override {
    host_emulator().restore_defaults();
    set_gpu_device(&host_emulator());
  }
  void TearDown() override { host_emulator().restore_defaults(); }
  HostEmulator& emu = host_emulator();
};

TEST(GpuDeviceChoice, OnlyRealDevicesAreListedAndTheRouteAlwaysHasABackEnd) {
  // Passing null drops a back end chosen by an earlier test, so gpu_device has to choose for
  // itself. This test stays outside the fixture for the same reason, since the fixture selects the
  // emulator.
  set_gpu_device(nullptr);
  DeviceBackend& chosen = gpu_device();
  const std::vector<CudaDeviceInfo> devices = list_cuda_devices();
  // Without a device the route runs on the emulator, and nothing is listed.
  EXPECT_EQ(chosen.is_emulator(), devices.empty());
  for (const CudaDeviceInfo& d : devices) {
    EXPECT_NE(d.name, "Quillmoss host emulator");
    EXPECT_GT(d.totalMemory, 0u);
  }
  if (DeviceBackend* cuda = cuda_backend()) {
    EXPECT_FALSE(cuda->is_emulator());
  }
  set_gpu_device(nullptr);
}

TEST_F(EmulatorTest, MemoryAccountingDevicesAndInjectedFailures) {
  // With 600 of 1000 bytes taken, 401 more must be refused and exactly 400 must fit.
  emu.set_total_memory(1000);
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(emu.malloc_device(&a, 600), 0);
  size_t freeBytes = 0, total = 0;
  emu.mem_get_info(&freeBytes, &total);
  EXPECT_EQ(freeBytes, 400u);
  EXPECT_EQ(total, 1000u);
  EXPECT_EQ(emu.malloc_device(&b, 401), HostEmulator::kOutOfMemory);
  EXPECT_EQ(emu.malloc_device(&b, 400), 0);
  emu.free_device(b);

  // The argument counts the allocations that still succeed: one passes, the next fails, and the
  // one after that works again.
  emu.fail_allocation_after(1);
  EXPECT_EQ(emu.malloc_device(&b, 8), 0);
  void* c = nullptr;
  EXPECT_EQ(emu.malloc_device(&c, 8), HostEmulator::kOutOfMemory);
  void* d = nullptr;
  EXPECT_EQ(emu.malloc_device(&d, 8), 0);  // only the one allocation fails
  emu.free_device(b);
  emu.free_device(d);

  // A sticky failure: every later call reports it and nothing is freed until
  // the reset, which takes every allocation of the device.
  emu.fail_allocation_after(0, true);
  EXPECT_EQ(emu.sticky_error(), 0);
  // A sticky failure reports an illegal address, unlike the one-off failure above, which reports
  // out of memory.
  EXPECT_EQ(emu.malloc_device(&b, 8), HostEmulator::kIllegalAddress);
  EXPECT_EQ(emu.sticky_error(), HostEmulator::kIllegalAddress);
  EXPECT_EQ(emu.malloc_device(&b, 8), HostEmulator::kIllegalAddress);
  // This free is refused, so the 600 bytes stay allocated until the reset takes them. The old
  // value of a is invalid from then on, which is why it is allocated again below.
  EXPECT_EQ(emu.free_device(a), HostEmulator::kIllegalAddress);
  EXPECT_EQ(emu.set_device(0), HostEmulator::kIllegalAddress);
  EXPECT_EQ(emu.device_reset(), 0);
  EXPECT_EQ(emu.sticky_error(), 0);
  EXPECT_EQ(emu.reset_count(), 1);
  EXPECT_EQ(emu.allocations_in_use(), 0u);
  ASSERT_EQ(emu.malloc_device(&a, 600), 0);

  // Copies are checked against the allocations.
  std::vector<char> host(600, 1);
  EXPECT_EQ(emu.memcpy(a, host.data(), 600, CopyKind::host_to_device), 0);
  EXPECT_NE(emu.memcpy(a, host.data(), 601, CopyKind::host_to_device), 0);
  // Starting one byte in leaves 599 bytes of the allocation, so a copy of 600 runs past its end.
  EXPECT_NE(emu.memcpy(host.data(), static_cast<char*>(a) + 1, 600, CopyKind::device_to_host), 0);
  emu.free_device(a);
  EXPECT_EQ(emu.bytes_in_use(), 0u);

  emu.set_device_count(2);
  EXPECT_EQ(emu.set_device(1), 0);
  EXPECT_EQ(emu.current_device(), 1);
  // Device numbers start at 0, so with two devices 1 is the last valid number.
  EXPECT_NE(emu.set_device(2), 0);
  DeviceProperties props{};
  EXPECT_NE(emu.get_device_properties(&props, 2), 0);
  emu.set_device_count(0);
  // Starting at -1 shows that the call really writes 0. Having no device is not an error for the
  // count, but selecting device 0 then fails.
  int count = -1;
  EXPECT_EQ(emu.get_device_count(&count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_NE(emu.set_device(0), 0);
}

TEST_F(EmulatorTest, FailedAllocationPrintsTheCudaErrorLineAndReleasesTheRest) {
  emu.fail_allocation_after(1);
  testing::internal::CaptureStderr();
  try {
    // Both buffers live inside the try block, so unwinding destroys them before the handler runs.
    // That is what lets the check at the end find no allocation left.
    DeviceBuffer<float> first(emu), second(emu);
    first.allocate(10, "GaussCluster/GaussCluster", 12);
    second.allocate(10, "GaussCluster/GaussCluster", 34);
    FAIL() << "the second allocation must fail";
  } catch (const StageError& e) {
    // File and line in the message are the arguments given to allocate, here 34 from the second
    // call, and not the place of the call in this test.
    EXPECT_STREQ(e.what(), "Cuda error in file 'GaussCluster/GaussCluster' in line 34 : out of memory.\n");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Cuda error in file 'GaussCluster/GaussCluster' in line 34 : out of memory.\n");
  EXPECT_EQ(emu.allocations_in_use(), 0u);
}

// Device copies of K row-major 3 x 3 matrices.
struct DeviceMatrices {
  DeviceMatrices(HostEmulator& emu, const std::vector<float>& values) : source(emu), inverse(emu) {
    source.allocate(values.size(), "test", 0);
    inverse.allocate(values.size(), "test", 0);
    emu.memcpy(source.get(), values.data(), source.bytes(), CopyKind::host_to_device);
  }
  // The buffers own their device memory until the struct ends, so the tests record their
  // allocation count after building it and compare while it is still alive.
  DeviceBuffer<float> source, inverse;
};

TEST_F(EmulatorTest, BatchedInversionMatchesTheInverses) {
  // A symmetric matrix that needs pivoting, and the identity scaled.
  const std::vector<float> m = {0, 2, 1, 2, 3, 0, 1, 0, 4, 2, 0, 0, 0, 2, 0, 0, 0, 2};
  DeviceMatrices d(emu, m);
  invert_matrices_batched(emu, d.source.get(), d.inverse.get(), 3, 2);
  std::vector<float> inv(18);
  emu.memcpy(inv.data(), d.inverse.get(), 18 * sizeof(float), CopyKind::device_to_host);
  for (int b = 0; b < 2; ++b)
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // Entry (r, c) of matrix times inverse for batch b; nine floats per matrix give the offset
        // 9 * b. Checking the product against the identity avoids writing out expected inverses.
        float sum = 0;
        for (int k = 0; k < 3; ++k) sum += m[9 * b + 3 * r + k] * inv[9 * b + 3 * k + c];
        EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5) << b << r << c;
      }
  const size_t before = emu.allocations_in_use();
  invert_matrices_batched(emu, d.source.get(), d.inverse.get(), 3, 0);  // K = 0: nothing to do
  EXPECT_EQ(emu.allocations_in_use(), before);
}

TEST_F(EmulatorTest, SingularCovarianceFailsTheRunInsteadOfEndingTheProcess) {
  // The first matrix is the identity and the second has rank 1, its second row being twice the
  // first. The message counts matrices from 0 and so names matrix 1.
  const std::vector<float> m = {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 2, 3, 2, 4, 6, 0, 0, 0};
  DeviceMatrices d(emu, m);
  const size_t before = emu.allocations_in_use();
  testing::internal::CaptureStderr();
  EXPECT_THROW(invert_matrices_batched(emu, d.source.get(), d.inverse.get(), 3, 2), StageError);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Factorization of matrix 1 Failed: Matrix may be singular\n");
  EXPECT_EQ(emu.allocations_in_use(), before);  // pivots, infos and pointer arrays released
}

TEST_F(EmulatorTest, SparseProductAndSmoothingMatrix) {
  // Point 0 lists only itself; point 1 lists 1, 2, 3; point 2 lists 2, 3.
  std::vector<int> counts = {1, 3, 2};
  // Each point owns a fixed stretch of kNeighbourSlots entries holding 1-based point numbers. The
  // count says how many are in use, and the rest stay 0.
  std::vector<int> neighbours(3 * kNeighbourSlots, 0);
  neighbours[0] = 1;
  neighbours[kNeighbourSlots + 0] = 1, neighbours[kNeighbourSlots + 1] = 2, neighbours[kNeighbourSlots + 2] = 3;
  neighbours[2 * kNeighbourSlots + 0] = 2, neighbours[2 * kNeighbourSlots + 1] = 3;
  const SmoothCsr csr = build_smooth_csr(labelset_t{counts.data(), neighbours.data()}, 3);
  EXPECT_EQ(csr.nnz, 6);
  // Offsets are running sums of the counts 1, 3, 2, and columns are the list entries less one. An
  // entry is worth 0.2 divided by its row's count, plus 0.8 on the diagonal, so row 2 holds 0.1
  // and 0.9.
  EXPECT_EQ(csr.rowOffsets, (std::vector<int>{0, 1, 4, 6}));
  EXPECT_EQ(csr.columns, (std::vector<int>{0, 0, 1, 2, 1, 2}));
  EXPECT_EQ(csr.values[0], 1.0f);  // 0.2 + 0.8
  EXPECT_FLOAT_EQ(csr.values[2], 0.2f / 3 + 0.8f);
  EXPECT_FLOAT_EQ(csr.values[4], 0.1f);
  EXPECT_FLOAT_EQ(csr.values[5], 0.9f);

  // C = A B for two columns, through device copies and descriptors.
  const std::vector<float> b = {1, 2, 3, 10, 20, 30};
  DeviceBuffer<float> values(emu), bd(emu), cd(emu);
  DeviceBuffer<int> offsets(emu), columns(emu);
  values.allocate(6, "t", 0), offsets.allocate(4, "t", 0), columns.allocate(6, "t", 0);
  bd.allocate(6, "t", 0), cd.allocate(6, "t", 0);
  // The sizes are in bytes: 24 for six 4-byte values and 16 for the four row offsets.
  emu.memcpy(values.get(), csr.values.data(), 24, CopyKind::host_to_device);
  emu.memcpy(offsets.get(), csr.rowOffsets.data(), 16, CopyKind::host_to_device);
  emu.memcpy(columns.get(), csr.columns.data(), 24, CopyKind::host_to_device);
  emu.memcpy(bd.get(), b.data(), 24, CopyKind::host_to_device);
  SparseHandle h = nullptr;
  SparseMatrix a = nullptr;
  DenseMatrix B = nullptr, C = nullptr;
  ASSERT_EQ(emu.sparse_create(&h), 0);
  ASSERT_EQ(emu.create_csr(&a, 3, 3, 6, offsets.get(), columns.get(), values.get()), 0);
  ASSERT_EQ(emu.create_dense(&B, 3, 2, 3, bd.get()), 0);
  ASSERT_EQ(emu.create_dense(&C, 3, 2, 3, cd.get()), 0);
  // The reported size is not checked, and the emulator's product is then run with a null work
  // buffer.
  size_t work = 1;
  ASSERT_EQ(emu.spmm_buffer_size(h, 1.0f, a, B, 0.0f, C, &work), 0);
  ASSERT_EQ(emu.spmm(h, 1.0f, a, B, 0.0f, C, nullptr), 0);  // C's NaN fill is not read with beta 0
  std::vector<float> c(6);
  emu.memcpy(c.data(), cd.get(), 24, CopyKind::device_to_host);
  const float third = 0.2f / 3;
  EXPECT_FLOAT_EQ(c[0], 1);
  // Row 1 weighs the three values as 0.0667 * 1 + 0.8667 * 2 + 0.0667 * 3 = 2.
  EXPECT_FLOAT_EQ(c[1], third * 1 + (third + 0.8f) * 2 + third * 3);
  EXPECT_FLOAT_EQ(c[2], 0.1f * 2 + 0.9f * 3);
  EXPECT_FLOAT_EQ(c[3], 10);
  // The descriptors were built on raw pointers into the buffers, so they are destroyed here,
  // before the buffers release that memory at the end of the test.
  emu.destroy_dense(B), emu.destroy_dense(C), emu.destroy_csr(a), emu.sparse_destroy(h);
}

}  // namespace
