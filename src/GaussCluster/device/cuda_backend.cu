// The CUDA back end of the device layer, built as a module that the program
// loads at run time: the CUDA runtime is linked statically and cuBLAS and
// cuSPARSE are found through the module's run path, so a machine without them
// still starts and runs the GPU route on the host emulator.

#include <cublas_v2.h>
#include <cuda_runtime.h>
#include <cusparse.h>

#include <cstring>
#include <string>

#include "GaussCluster/device/device_backend.h"
#include "GaussCluster/gpu/gauss_kernels.h"

namespace {

// Library statuses are kept apart from runtime errors by an offset.
constexpr int kBlasBase = 10000;
constexpr int kSparseBase = 20000;

int blas_code(cublasStatus_t s) { return s == CUBLAS_STATUS_SUCCESS ? 0 : kBlasBase + static_cast<int>(s); }
int sparse_code(cusparseStatus_t s) {
  return s == CUSPARSE_STATUS_SUCCESS ? 0 : kSparseBase + static_cast<int>(s);
}

// The block skeleton: the kernel's phases with a barrier after each.
template <typename Kernel>
__device__ void run_block(const KernelArgs& args) {
  __shared__ typename Kernel::Shared shared;
  typename Kernel::Regs regs;
  const gpu_kernels::Lane lane{static_cast<int>(blockIdx.x), static_cast<int>(blockIdx.y),
                               static_cast<int>(gridDim.x), static_cast<int>(gridDim.y),
                               static_cast<int>(threadIdx.x)};
  for (int p = 0; p < Kernel::kPhases; ++p) {
    Kernel::phase(p, lane, shared, regs, args);
    __syncthreads();
  }
}

}  // namespace

#define QM_KERNEL(name, type) \
  __global__ void __launch_bounds__(kBlockLanes) name(KernelArgs args) { run_block<gpu_kernels::type>(args); }

QM_FOR_EACH_KERNEL(QM_KERNEL)
#undef QM_KERNEL

namespace {

class CudaBackend : public DeviceBackend {
public:
  bool is_emulator() const override { return false; }

  std::string error_text(int code) const override {
    if (code >= kSparseBase) return cusparseGetErrorString(static_cast<cusparseStatus_t>(code - kSparseBase));
    if (code >= kBlasBase) return "cuBLAS status " + std::to_string(code - kBlasBase);
    return cudaGetErrorString(static_cast<cudaError_t>(code));
  }

  int get_device_count(int* count) override { return cudaGetDeviceCount(count); }
  int get_device_properties(DeviceProperties* props, int device) override {
    cudaDeviceProp p;
    const cudaError_t e = cudaGetDeviceProperties(&p, device);
    if (e != cudaSuccess) return e;
    std::memset(props, 0, sizeof(*props));
    std::memcpy(props->name, p.name, sizeof(props->name) - 1);
    props->totalGlobalMem = p.totalGlobalMem;
    return 0;
  }
  int set_device(int device) override { return cudaSetDevice(device); }
  int mem_get_info(size_t* freeBytes, size_t* totalBytes) override { return cudaMemGetInfo(freeBytes, totalBytes); }
  int malloc_device(void** ptr, size_t bytes) override { return cudaMalloc(ptr, bytes); }
  int free_device(void* ptr) override { return cudaFree(ptr); }
  int memcpy(void* dst, const void* src, size_t bytes, CopyKind kind) override {
    const cudaMemcpyKind k = kind == CopyKind::host_to_device   ? cudaMemcpyHostToDevice
                             : kind == CopyKind::device_to_host ? cudaMemcpyDeviceToHost
                                                                : cudaMemcpyDeviceToDevice;
    return cudaMemcpy(dst, src, bytes, k);
  }
  int memset_device(void* ptr, int value, size_t bytes) override { return cudaMemset(ptr, value, bytes); }
  int device_synchronize() override { return cudaDeviceSynchronize(); }
  int device_reset() override { return cudaDeviceReset(); }
  int sticky_error() override {
    cudaGetLastError();  // an ordinary error is cleared by reading it
    const cudaError_t first = cudaDeviceSynchronize();
    if (first == cudaSuccess) return 0;
    // A sticky error survives being read; anything else does not.
    cudaGetLastError();
    return cudaDeviceSynchronize() == cudaSuccess ? 0 : first;
  }
  int event_create(DeviceEvent* event) override {
    cudaEvent_t e = nullptr;
    const cudaError_t r = cudaEventCreate(&e);
    *event = e;
    return r;
  }
  int event_record(DeviceEvent event) override { return cudaEventRecord(static_cast<cudaEvent_t>(event)); }
  int event_synchronize(DeviceEvent event) override {
    return cudaEventSynchronize(static_cast<cudaEvent_t>(event));
  }
  int event_elapsed_ms(float* ms, DeviceEvent start, DeviceEvent stop) override {
    return cudaEventElapsedTime(ms, static_cast<cudaEvent_t>(start), static_cast<cudaEvent_t>(stop));
  }
  int event_destroy(DeviceEvent event) override { return cudaEventDestroy(static_cast<cudaEvent_t>(event)); }

  int launch(KernelId kernel, LaunchGrid grid, const KernelArgs& args) override {
    if (grid.x == 0 || grid.y == 0) return 0;
    const dim3 g(grid.x, grid.y);
    const dim3 b(kBlockLanes);
    switch (kernel) {
#define QM_LAUNCH(id, type) \
  case KernelId::id: id<<<g, b>>>(args); break;
      QM_FOR_EACH_KERNEL(QM_LAUNCH)
#undef QM_LAUNCH
      default: return cudaErrorInvalidValue;
    }
    return cudaGetLastError();
  }

  int blas_create(BlasHandle* handle) override {
    cublasHandle_t h = nullptr;
    const cublasStatus_t s = cublasCreate_v2(&h);
    *handle = h;
    return blas_code(s);
  }
  int blas_destroy(BlasHandle handle) override { return blas_code(cublasDestroy_v2(static_cast<cublasHandle_t>(handle))); }
  int getrf_batched(BlasHandle handle, int n, float* const* matrices, int lda, int* pivots, int* infos,
                    int batch) override {
    return blas_code(cublasSgetrfBatched(static_cast<cublasHandle_t>(handle), n, matrices, lda, pivots, infos, batch));
  }
  int getri_batched(BlasHandle handle, int n, const float* const* matrices, int lda, const int* pivots,
                    float* const* inverses, int ldc, int* infos, int batch) override {
    return blas_code(cublasSgetriBatched(static_cast<cublasHandle_t>(handle), n, matrices, lda, pivots, inverses,
                                         ldc, infos, batch));
  }

  int sparse_create(SparseHandle* handle) override {
    cusparseHandle_t h = nullptr;
    const cusparseStatus_t s = cusparseCreate(&h);
    *handle = h;
    return sparse_code(s);
  }
  int sparse_destroy(SparseHandle handle) override { return sparse_code(cusparseDestroy(static_cast<cusparseHandle_t>(handle))); }
  int create_csr(SparseMatrix* matrix, int rows, int cols, int nnz, int* rowOffsets, int* columns,
                 float* values) override {
    cusparseSpMatDescr_t d = nullptr;
    const cusparseStatus_t s = cusparseCreateCsr(&d, rows, cols, nnz, rowOffsets, columns, values, CUSPARSE_INDEX_32I,
                                                 CUSPARSE_INDEX_32I, CUSPARSE_INDEX_BASE_ZERO, CUDA_R_32F);
    *matrix = d;
    return sparse_code(s);
  }
  int destroy_csr(SparseMatrix matrix) override {
    return sparse_code(cusparseDestroySpMat(static_cast<cusparseSpMatDescr_t>(matrix)));
  }
  int create_dense(DenseMatrix* matrix, int rows, int cols, int ld, float* values) override {
    cusparseDnMatDescr_t d = nullptr;
    const cusparseStatus_t s = cusparseCreateDnMat(&d, rows, cols, ld, values, CUDA_R_32F, CUSPARSE_ORDER_COL);
    *matrix = d;
    return sparse_code(s);
  }
  int destroy_dense(DenseMatrix matrix) override {
    return sparse_code(cusparseDestroyDnMat(static_cast<cusparseDnMatDescr_t>(matrix)));
  }
  int spmm_buffer_size(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b, float beta,
                       DenseMatrix c, size_t* bytes) override {
    return sparse_code(cusparseSpMM_bufferSize(
        static_cast<cusparseHandle_t>(handle), CUSPARSE_OPERATION_NON_TRANSPOSE, CUSPARSE_OPERATION_NON_TRANSPOSE,
        &alpha, static_cast<cusparseSpMatDescr_t>(a), static_cast<cusparseDnMatDescr_t>(b), &beta,
        static_cast<cusparseDnMatDescr_t>(c), CUDA_R_32F, CUSPARSE_SPMM_CSR_ALG1, bytes));
  }
  int spmm(SparseHandle handle, float alpha, SparseMatrix a, DenseMatrix b, float beta, DenseMatrix c,
           void* buffer) override {
    return sparse_code(cusparseSpMM(static_cast<cusparseHandle_t>(handle), CUSPARSE_OPERATION_NON_TRANSPOSE,
                                    CUSPARSE_OPERATION_NON_TRANSPOSE, &alpha, static_cast<cusparseSpMatDescr_t>(a),
                                    static_cast<cusparseDnMatDescr_t>(b), &beta,
                                    static_cast<cusparseDnMatDescr_t>(c), CUDA_R_32F, CUSPARSE_SPMM_CSR_ALG1,
                                    buffer));
  }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) DeviceBackend* quillmoss_create_cuda_backend() {
  static CudaBackend backend;
  return &backend;
}
