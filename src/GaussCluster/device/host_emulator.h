#pragma once
// The host emulator of the GPU: device memory is host memory, kernels run
// block by block on the CPU through the same phase functions as on CUDA, and
// the library calls (batched 3 x 3 LU, CSR x dense) have host twins.
//
// Tests steer it: device count, total memory (free = total - in use) and
// injected allocation failures make every route and failure path reachable.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

#include "GaussCluster/device/device_backend.h"

class HostEmulator : public DeviceBackend {
public:
  enum Status : int {
    kSuccess = 0,
    kInvalidValue = 1,
    kOutOfMemory = 2,
    kInvalidDevice = 3,
    kNoDevice = 4,
    kInvalidHandle = 5,
    kIllegalAddress = 6,  // sticky, like the runtime's: only a reset cures it
  };

  HostEmulator();
  ~HostEmulator() override;

  // Test settings; `restore_defaults` undoes them (one device of 16 GB).
  void set_device_count(int count) { m_deviceCount = count; }
  void set_total_memory(size_t bytes) { m_totalMemory = bytes; }
  // Caps the free memory that mem_get_info reports (0: no cap), leaving
  // allocations alone, so the free-memory test of the box route can be steered.
  void set_reported_free_memory(size_t bytes) { m_reportedFree = bytes; }
  // The allocation `n` calls from now fails (0: the next one); -1 disables.
  // A sticky failure leaves the device unusable: every later call reports it
  // and nothing is freed until device_reset.
  void fail_allocation_after(int n, bool sticky = false) {
    m_failAllocationIn = n;
    m_failSticky = sticky;
  }
  void restore_defaults();

  size_t bytes_in_use() const;
  size_t allocations_in_use() const;
  int current_device() const { return m_device; }
  int reset_count() const { return m_resetCount; }

  bool is_emulator() const override { return true; }
  std::string error_text(int code) const override;

  int get_device_count(int* count) override;
  int get_device_properties(DeviceProperties* props, int device) override;
  int set_device(int device) override;
  int mem_get_info(size_t* freeBytes, size_t* totalBytes) override;
  int malloc_device(void** ptr, size_t bytes) override;
  int free_device(void* ptr) override;
  int memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) override;
  int memset_device(void* ptr, int value, size_t bytes) override;
  int device_synchronize() override { return m_stickyError; }
  int device_reset() override;
  int sticky_error() override { return m_stickyError; }
  int event_create(DeviceEvent* event) override;
  int event_record(DeviceEvent event) override;
  int event_synchronize(DeviceEvent) override { return kSuccess; }
  int event_elapsed_ms(float* ms, DeviceEvent start, DeviceEvent stop) override;
  int event_destroy(DeviceEvent event) override;

  int launch(KernelId kernel, LaunchGrid grid, const KernelArgs& args) override;

  int blas_create(BlasHandle* handle) override;
  int blas_destroy(BlasHandle handle) override;
  int getrf_batched(BlasHandle handle, int n, float* const* matrices, int lda, int* pivots, int* infos,
                    int batch) override;
  int getri_batched(BlasHandle handle, int n, const float* const* matrices, int lda, const int* pivots,
                    float* const* inverses, int ldc, int* infos, int batch) override;

  int sparse_create(SparseHandle* handle) override;
  int sparse_destroy(SparseHandle handle) override;
  int create_csr(SparseMatrix* matrix, int rows, int cols, int nnz, int* rowOffsets, int* columns,
                 float* values) override;
  int destroy_csr(SparseMatrix matrix) override;
  int create_dense(DenseMatrix* matrix, int rows, int cols, int ld, float* values) override;
  int destroy_dense(DenseMatrix matrix) override;
  int spmm_buffer_size(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b, float beta,
                       DenseMatrix c, size_t* bytes) override;
  int spmm(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b, float beta, DenseMatrix c,
           void* buffer) override;

private:
  bool device_range(const void* ptr, size_t bytes) const;

  int m_deviceCount = 1;
  int m_device = 0;
  size_t m_totalMemory = 0;
  int m_failAllocationIn = -1;
  bool m_failSticky = false;
  int m_stickyError = kSuccess;
  int m_resetCount = 0;
  size_t m_reportedFree = 0;
  mutable std::mutex m_mutex;
  std::map<uintptr_t, size_t> m_allocations;  // start -> bytes
  size_t m_bytesInUse = 0;
};

// The one emulator of the process.
HostEmulator& host_emulator();
