#pragma once
// The thin device layer the GPU route calls instead of the CUDA runtime and
// libraries. Two back ends implement it: the CUDA one (a separately loaded
// module, so a machine without the CUDA libraries still starts) and a host
// emulator that runs the same kernels on the CPU.
//
// Every call returns a status code, 0 on success; `error_text` names a code.
// Sizes are bytes; device pointers are plain pointers into the back end's memory.

#include <cstddef>
#include <string>

#include "GaussCluster/gpu/kernel_args.h"

struct DeviceProperties {
  char name[256];
  size_t totalGlobalMem;
};

enum class CopyKind { host_to_device, device_to_host, device_to_device };

// Opaque handles of the back end (events, library handles, matrix descriptors).
using DeviceEvent = void*;
using BlasHandle = void*;
using SparseHandle = void*;
using SparseMatrix = void*;
using DenseMatrix = void*;

// Grid of a launch; every block has kBlockLanes lanes.
struct LaunchGrid {
  unsigned x = 1;
  unsigned y = 1;
};

class DeviceBackend {
public:
  virtual ~DeviceBackend() = default;

  virtual bool is_emulator() const = 0;
  virtual std::string error_text(int code) const = 0;

  // Runtime.
  virtual int get_device_count(int* count) = 0;
  virtual int get_device_properties(DeviceProperties* props, int device) = 0;
  virtual int set_device(int device) = 0;
  virtual int mem_get_info(size_t* freeBytes, size_t* totalBytes) = 0;
  virtual int malloc_device(void** ptr, size_t bytes) = 0;
  virtual int free_device(void* ptr) = 0;
  virtual int memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) = 0;
  virtual int memset_device(void* ptr, int value, size_t bytes) = 0;
  virtual int device_synchronize() = 0;
  // Destroys every context of the device, the process's other users of it
  // included: only for an error that leaves the device unusable.
  virtual int device_reset() = 0;
  // The error a failed kernel or copy left that every later call would report
  // again (the runtime's "sticky" errors, cured only by a reset); 0 when the
  // device is usable. An ordinary pending error is cleared on the way.
  virtual int sticky_error() = 0;
  virtual int event_create(DeviceEvent* event) = 0;
  virtual int event_record(DeviceEvent event) = 0;
  virtual int event_synchronize(DeviceEvent event) = 0;
  virtual int event_elapsed_ms(float* ms, DeviceEvent start, DeviceEvent stop) = 0;
  virtual int event_destroy(DeviceEvent event) = 0;

  // One of the mixture kernels over `grid` blocks of kBlockLanes lanes; a grid
  // with a zero dimension runs nothing and succeeds.
  virtual int launch(KernelId kernel, LaunchGrid grid, const KernelArgs& args) = 0;

  // Batched LU factorisation and inversion of small column-major matrices
  // (the arrays of matrix pointers live in device memory).
  virtual int blas_create(BlasHandle* handle) = 0;
  virtual int blas_destroy(BlasHandle handle) = 0;
  virtual int getrf_batched(BlasHandle handle, int n, float* const* matrices, int lda, int* pivots,
                            int* infos, int batch) = 0;
  virtual int getri_batched(BlasHandle handle, int n, const float* const* matrices, int lda,
                            const int* pivots, float* const* inverses, int ldc, int* infos,
                            int batch) = 0;

  // C = alpha * A * B + beta * C with A sparse CSR (32-bit indices, base 0,
  // float) and B, C dense column-major float matrices.
  virtual int sparse_create(SparseHandle* handle) = 0;
  virtual int sparse_destroy(SparseHandle handle) = 0;
  virtual int create_csr(SparseMatrix* matrix, int rows, int cols, int nnz, int* rowOffsets,
                         int* columns, float* values) = 0;
  virtual int destroy_csr(SparseMatrix matrix) = 0;
  virtual int create_dense(DenseMatrix* matrix, int rows, int cols, int ld, float* values) = 0;
  virtual int destroy_dense(DenseMatrix matrix) = 0;
  virtual int spmm_buffer_size(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b,
                               float beta, DenseMatrix c, size_t* bytes) = 0;
  virtual int spmm(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b, float beta,
                   DenseMatrix c, void* buffer) = 0;
};

// Name of the factory function the CUDA module exports.
#define QUILLMOSS_CUDA_FACTORY "quillmoss_create_cuda_backend"
extern "C" {
using CudaBackendFactory = DeviceBackend* (*)();
}
