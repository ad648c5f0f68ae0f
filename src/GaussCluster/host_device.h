#pragma once
// Marks arithmetic that both the CPU mixture and the GPU kernels call, so the
// two routes share one definition and cannot drift apart.
#if defined(__CUDACC__)
#define QM_HOST_DEVICE __host__ __device__
#else
#define QM_HOST_DEVICE
#endif
