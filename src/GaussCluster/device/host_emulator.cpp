/*
 * Implements the device interface on the CPU, with device memory taken from the host heap and
 * recorded by address and size. Copies and fills are checked against that record, while kernels
 * and library calls run to completion before returning. A simulated sticky error blocks the memory
 * calls, device selection and launches until device_reset clears it. The LU pair must run in
 * order: getri_batched reads the factors and pivots that getrf_batched leaves.
 */
#include "GaussCluster/device/host_emulator.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "GaussCluster/gpu/gauss_kernels.h"

namespace {

// 16 GiB, that is 17179869184 bytes; the size_t cast keeps the shift from overflowing int.
constexpr size_t kDefaultTotalMemory = size_t(16) << 30;

struct EmulatorEvent {
  std::chrono::steady_clock::time_point time{};
  bool recorded = false;
};

// Borrows the three arrays: they must outlive the descriptor, and destroying it leaves them
// allocated.
struct EmulatorCsr {
  int rows, cols, nnz;
  const int* offsets;
  const int* columns;
  const float* values;
};

// Column j starts at values + j * ld, so ld may exceed rows and leave a gap between columns.
struct EmulatorDense {
  int rows, cols, ld;
  float* values;
};

// Runs every block of the grid: each phase for all lanes of the block before
// the next phase, which is what the barriers between phases promise. Blocks
// are independent (only the counter of clusternum_count is shared, through an
// atomic), so they run in parallel.
// Small launches stay on the calling thread: waking the worker threads costs
// more than they save (a block's work is its phases plus a pass over the points).
constexpr long long kParallelWork = 1 << 22;

template <typename Kernel>
void run_grid(LaunchGrid grid, const KernelArgs& args) {
  const long long blocks = static_cast<long long>(grid.x) * grid.y;
  const long long work = blocks * (static_cast<long long>(kBlockLanes) * Kernel::kPhases + args.N);
#pragma omp parallel for schedule(static) if (blocks > 1 && work > kParallelWork)
  for (long long b = 0; b < blocks; ++b) {
    // Shared is one per block and Regs one per lane. Both live outside the phase loop because a
    // later phase reads what an earlier one left in them.
    typename Kernel::Shared shared;
    typename Kernel::Regs regs[kBlockLanes];
    // Blocks are numbered along x first: with grid.x = 4, block 6 is x = 2, y = 1.
    gpu_kernels::Lane lane{static_cast<int>(b % grid.x), static_cast<int>(b / grid.x),
                           static_cast<int>(grid.x), static_cast<int>(grid.y), 0};
    for (int p = 0; p < Kernel::kPhases; ++p)
      for (int t = 0; t < kBlockLanes; ++t) {
        lane.t = t;
        Kernel::phase(p, lane, shared, regs[t], args);
      }
  }
}

}  // namespace

HostEmulator::HostEmulator() { restore_defaults(); }

HostEmulator::~HostEmulator() {
  for (auto& a : m_allocations) std::free(reinterpret_cast<void*>(a.first));
}

// Resets the settings and the error state but not the allocation record, so memory handed out
// before stays valid and counted. A failure countdown of -1 means no failure is planned, and a
// reported free size of 0 means no cap.
void HostEmulator::restore_defaults() {
  m_deviceCount = 1;
  m_device = 0;
  m_totalMemory = kDefaultTotalMemory;
  m_failAllocationIn = -1;
  m_failSticky = false;
  m_stickyError = kSuccess;
  m_reportedFree = 0;
  m_resetCount = 0;
}

size_t HostEmulator::bytes_in_use() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bytesInUse;
}

size_t HostEmulator::allocations_in_use() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_allocations.size();
}

std::string HostEmulator::error_text(int code) const {
  switch (code) {
    case kSuccess: return "no error";
    case kInvalidValue: return "invalid argument";
    case kOutOfMemory: return "out of memory";
    case kInvalidDevice: return "invalid device ordinal";
    case kNoDevice: return "no CUDA-capable device is detected";
    case kInvalidHandle: return "invalid resource handle";
    case kIllegalAddress: return "an illegal memory access was encountered";
    default: return "unknown error";
  }
}

int HostEmulator::get_device_count(int* count) {
  *count = m_deviceCount;
  return kSuccess;
}

int HostEmulator::get_device_properties(DeviceProperties* props, int device) {
  if (device < 0 || device >= m_deviceCount) return kInvalidDevice;
  std::memset(props, 0, sizeof(*props));
  std::strncpy(props->name, "Quillmoss host emulator", sizeof(props->name) - 1);
  props->totalGlobalMem = m_totalMemory;
  return kSuccess;
}

int HostEmulator::set_device(int device) {
  if (m_stickyError != kSuccess) return m_stickyError;
  if (device < 0 || device >= m_deviceCount) return kInvalidDevice;
  m_device = device;
  return kSuccess;
}

int HostEmulator::mem_get_info(size_t* freeBytes, size_t* totalBytes) {
  if (m_stickyError != kSuccess) return m_stickyError;
  std::lock_guard<std::mutex> lock(m_mutex);
  *totalBytes = m_totalMemory;
  *freeBytes = m_totalMemory > m_bytesInUse ? m_totalMemory - m_bytesInUse : 0;
  // The cap can only lower the free size; it never reports more than is really left.
  if (m_reportedFree > 0) *freeBytes = std::min(*freeBytes, m_reportedFree);
  return kSuccess;
}

int HostEmulator::malloc_device(void** ptr, size_t bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  *ptr = nullptr;
  if (m_stickyError != kSuccess) return m_stickyError;
  // Counts down once per request, zero-byte ones included. Starting from 2, two requests pass, the
  // third fails, and the counter ends at -1, which switches the failure off again.
  if (m_failAllocationIn >= 0 && m_failAllocationIn-- == 0) {
    if (!m_failSticky) return kOutOfMemory;
    // Stored, not just returned, so later calls that test it fail as well until device_reset.
    m_stickyError = kIllegalAddress;
    return m_stickyError;
  }
  if (bytes == 0) return kSuccess;
  // The min keeps the unsigned subtraction from wrapping when more is in use than the total
  // allows.
  if (bytes > m_totalMemory - std::min(m_totalMemory, m_bytesInUse)) return kOutOfMemory;
  void* p = std::malloc(bytes);
  if (p == nullptr) return kOutOfMemory;
  // Fresh device memory is not zeroed; all-ones bytes (NaN, -1) make a read
  // before the first write visible.
  std::memset(p, 0xFF, bytes);
  m_allocations[reinterpret_cast<uintptr_t>(p)] = bytes;
  m_bytesInUse += bytes;
  *ptr = p;
  return kSuccess;
}

int HostEmulator::free_device(void* ptr) {
  if (ptr == nullptr) return kSuccess;
  if (m_stickyError != kSuccess) return m_stickyError;  // the reset frees it
  std::lock_guard<std::mutex> lock(m_mutex);
  // Only the start address of an allocation matches; a pointer into its middle, or one already
  // freed, is an invalid value.
  auto it = m_allocations.find(reinterpret_cast<uintptr_t>(ptr));
  if (it == m_allocations.end()) return kInvalidValue;
  m_bytesInUse -= it->second;
  m_allocations.erase(it);
  std::free(ptr);
  return kSuccess;
}

// True when the whole range lies inside one allocation. It takes the mutex itself, so a caller
// must not already hold it.
bool HostEmulator::device_range(const void* ptr, size_t bytes) const {
  if (bytes == 0) return true;
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto address = reinterpret_cast<uintptr_t>(ptr);
  auto it = m_allocations.upper_bound(address);
  if (it == m_allocations.begin()) return false;
  // upper_bound gave the first allocation starting after the address, so the one before it is the
  // only candidate. For 256 bytes at 1000, a range of 156 bytes from 1100 ends at 1256 and fits;
  // 157 bytes do not.
  --it;
  return address + bytes <= it->first + it->second;
}

int HostEmulator::memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) {
  if (m_stickyError != kSuccess) return m_stickyError;
  const bool dstDevice = kind != CopyKind::device_to_host;
  const bool srcDevice = kind != CopyKind::host_to_device;
  // Only the device side of a copy is checked, since host memory is not in the record.
  if ((dstDevice && !device_range(dst, bytes)) || (srcDevice && !device_range(src, bytes)))
    return kInvalidValue;
  // memmove, because a device-to-device copy may overlap within one allocation.
  if (bytes > 0) std::memmove(dst, src, bytes);
  return kSuccess;
}

int HostEmulator::memset_device(void* ptr, int value, size_t bytes) {
  if (m_stickyError != kSuccess) return m_stickyError;
  if (!device_range(ptr, bytes)) return kInvalidValue;
  if (bytes > 0) std::memset(ptr, value, bytes);
  return kSuccess;
}

int HostEmulator::device_reset() {
  // Like the runtime's reset: every allocation of the device is gone.
  std::lock_guard<std::mutex> lock(m_mutex);
  for (auto& a : m_allocations) std::free(reinterpret_cast<void*>(a.first));
  m_allocations.clear();
  m_bytesInUse = 0;
  m_stickyError = kSuccess;
  ++m_resetCount;
  return kSuccess;
}

int HostEmulator::event_create(DeviceEvent* event) {
  *event = new EmulatorEvent;
  return kSuccess;
}

int HostEmulator::event_record(DeviceEvent event) {
  if (event == nullptr) return kInvalidHandle;
  auto* e = static_cast<EmulatorEvent*>(event);
  // Launches have finished by the time they return, so the clock read here already covers all work
  // started earlier on this thread.
  e->time = std::chrono::steady_clock::now();
  e->recorded = true;
  return kSuccess;
}

int HostEmulator::event_elapsed_ms(float* ms, DeviceEvent start, DeviceEvent stop) {
  auto* a = static_cast<EmulatorEvent*>(start);
  auto* b = static_cast<EmulatorEvent*>(stop);
  // An event that was created but never recorded holds no usable time, so it is refused.
  if (a == nullptr || b == nullptr || !a->recorded || !b->recorded) return kInvalidHandle;
  *ms = std::chrono::duration<float, std::milli>(b->time - a->time).count();
  return kSuccess;
}

int HostEmulator::event_destroy(DeviceEvent event) {
  delete static_cast<EmulatorEvent*>(event);
  return kSuccess;
}

int HostEmulator::launch(KernelId kernel, LaunchGrid grid, const KernelArgs& args) {
  using namespace gpu_kernels;
  if (m_stickyError != kSuccess) return m_stickyError;
  // Tested before the switch, so an empty grid succeeds whichever kernel is named.
  if (grid.x == 0 || grid.y == 0) return kSuccess;
  switch (kernel) {
// Expands to one case per kernel, each calling its own instantiation of run_grid.
#define QM_RUN(id, type) \
  case KernelId::id: run_grid<type>(grid, args); break;
    QM_FOR_EACH_KERNEL(QM_RUN)
#undef QM_RUN
    default: return kInvalidValue;
  }
  return kSuccess;
}

// Library status codes of the twins: 0 success, otherwise invalid value.
int HostEmulator::blas_create(BlasHandle* handle) {
  *handle = new int(0);
  return kSuccess;
}

// The int behind the handle is never read; it just gives a non-null address for the handle checks
// to accept.
int HostEmulator::blas_destroy(BlasHandle handle) {
  delete static_cast<int*>(handle);
  return kSuccess;
}

// LU with partial pivoting of column-major matrices; pivots are 1-based and
// info is the 1-based column of the first exactly-zero pivot, as the library does.
int HostEmulator::getrf_batched(BlasHandle handle, int n, float* const* matrices, int lda, int* pivots,
                                int* infos, int batch) {
  if (handle == nullptr || n < 0 || lda < n || batch < 0) return kInvalidValue;
  for (int b = 0; b < batch; ++b) {
    float* a = matrices[b];
    int* piv = pivots + static_cast<long long>(b) * n;
    infos[b] = 0;
    for (int j = 0; j < n; ++j) {
      // The strict comparison below keeps the upper row when magnitudes are equal.
      int p = j;
      for (int i = j + 1; i < n; ++i)
        if (std::fabs(a[i + j * lda]) > std::fabs(a[p + j * lda])) p = i;
      piv[j] = p + 1;
      if (a[p + j * lda] == 0.0f) {
        // Keeps the first zero pivot and goes on with the next column, so the pivot array is
        // filled even for a singular matrix.
        if (infos[b] == 0) infos[b] = j + 1;
        continue;
      }
      // Swaps whole rows, earlier multipliers included, which lets getri_batched apply all the
      // swaps before its forward step. For rows (2, 1) and (4, 6) the pivots become 2, 2, the
      // multiplier 0.5 and the upper triangle 4, 6, -2.
      if (p != j)
        for (int c = 0; c < n; ++c) std::swap(a[j + c * lda], a[p + c * lda]);
      for (int i = j + 1; i < n; ++i) a[i + j * lda] /= a[j + j * lda];
      for (int c = j + 1; c < n; ++c)
        for (int i = j + 1; i < n; ++i) a[i + c * lda] -= a[i + j * lda] * a[j + c * lda];
    }
  }
  return kSuccess;
}

int HostEmulator::getri_batched(BlasHandle handle, int n, const float* const* matrices, int lda,
                                const int* pivots, float* const* inverses, int ldc, int* infos, int batch) {
  if (handle == nullptr || n < 0 || lda < n || ldc < n || batch < 0) return kInvalidValue;
  std::vector<float> e(static_cast<size_t>(n));
  for (int b = 0; b < batch; ++b) {
    const float* a = matrices[b];
    const int* piv = pivots + static_cast<long long>(b) * n;
    float* c = inverses[b];
    infos[b] = 0;
    for (int j = 0; j < n; ++j)
      if (a[j + j * lda] == 0.0f) {
        infos[b] = j + 1;
        break;
      }
    // A singular matrix leaves its inverse unwritten, and the rest of the batch still runs.
    if (infos[b] != 0) continue;
    for (int col = 0; col < n; ++col) {
      for (int i = 0; i < n; ++i) e[i] = (i == col) ? 1.0f : 0.0f;
      // Ascending order repeats the swaps as the factorisation made them; any other order could
      // give a different permutation.
      for (int i = 0; i < n; ++i) std::swap(e[i], e[piv[i] - 1]);
      for (int i = 0; i < n; ++i)  // unit lower triangle
        for (int k = 0; k < i; ++k) e[i] -= a[i + k * lda] * e[k];
      // Goes upwards because each unknown needs those below it. With the factors 4, 6, -2 and 0.5,
      // column 0 starts as (0, 1) after the swap and gives -0.5, then (0 + 3) / 4 = 0.75.
      for (int i = n - 1; i >= 0; --i) {  // upper triangle
        for (int k = i + 1; k < n; ++k) e[i] -= a[i + k * lda] * e[k];
        e[i] /= a[i + i * lda];
      }
      for (int i = 0; i < n; ++i) c[i + col * ldc] = e[i];
    }
  }
  return kSuccess;
}

int HostEmulator::sparse_create(SparseHandle* handle) {
  *handle = new int(0);
  return kSuccess;
}

int HostEmulator::sparse_destroy(SparseHandle handle) {
  delete static_cast<int*>(handle);
  return kSuccess;
}

int HostEmulator::create_csr(SparseMatrix* matrix, int rows, int cols, int nnz, int* rowOffsets,
                             int* columns, float* values) {
  if (rows < 0 || cols < 0 || nnz < 0) return kInvalidValue;
  *matrix = new EmulatorCsr{rows, cols, nnz, rowOffsets, columns, values};
  return kSuccess;
}

int HostEmulator::destroy_csr(SparseMatrix matrix) {
  delete static_cast<EmulatorCsr*>(matrix);
  return kSuccess;
}

int HostEmulator::create_dense(DenseMatrix* matrix, int rows, int cols, int ld, float* values) {
  // ld below rows would make neighbouring columns overlap, and spmm writes columns in parallel.
  if (rows < 0 || cols < 0 || ld < rows) return kInvalidValue;
  *matrix = new EmulatorDense{rows, cols, ld, values};
  return kSuccess;
}

int HostEmulator::destroy_dense(DenseMatrix matrix) {
  delete static_cast<EmulatorDense*>(matrix);
  return kSuccess;
}

int HostEmulator::spmm_buffer_size(SparseHandle handle, float, SparseMatrix a, DenseMatrix b, float,
                                   DenseMatrix c, size_t* bytes) {
  if (handle == nullptr || a == nullptr || b == nullptr || c == nullptr) return kInvalidValue;
  *bytes = 0;
  // Zero bytes is enough because spmm ignores its buffer; malloc_device turns such a request into
  // a null pointer and success.
  return kSuccess;
}

int HostEmulator::spmm(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b, float beta,
                       DenseMatrix c, void*) {
  if (handle == nullptr || a == nullptr || b == nullptr || c == nullptr) return kInvalidValue;
  const auto& A = *static_cast<EmulatorCsr*>(a);
  const auto& B = *static_cast<EmulatorDense*>(b);
  const auto& C = *static_cast<EmulatorDense*>(c);
  // The inner sizes must agree, and C must have the rows of A and the columns of B.
  if (A.cols != B.rows || A.rows != C.rows || B.cols != C.cols) return kInvalidValue;
  const int columns = B.cols;
#pragma omp parallel for schedule(static) if (static_cast<long long>(columns) * A.nnz > kParallelWork)
  for (int j = 0; j < columns; ++j) {
    const float* bj = B.values + static_cast<long long>(j) * B.ld;
    float* cj = C.values + static_cast<long long>(j) * C.ld;
    for (int r = 0; r < A.rows; ++r) {
      float sum = 0.0f;
      // An empty row has equal offsets and keeps the sum at 0. Values 2 and 3 in columns 0 and 2
      // against (1, 5, 4) give 2 + 12 = 14.
      for (int e = A.offsets[r]; e < A.offsets[r + 1]; ++e) sum += A.values[e] * bj[A.columns[e]];
      // beta = 0 overwrites C without reading it, as the library does.
      cj[r] = beta == 0.0f ? alpha * sum : alpha * sum + beta * cj[r];
    }
  }
  return kSuccess;
}

// One instance serves the whole process, so its allocations, settings and sticky error are shared
// by all callers.
HostEmulator& host_emulator() {
  static HostEmulator emulator;
  return emulator;
}
