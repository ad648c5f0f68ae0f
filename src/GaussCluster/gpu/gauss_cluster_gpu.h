#pragma once
// Host side of the GPU Gaussian mixture: 50 EM iterations in single precision
// on the current device of the device layer, responsibilities smoothed over
// each point's neighbour list, components with fewer than 26 points removed
// after every iteration.

#include <array>
#include <vector>

#include "GaussCluster/device/device_backend.h"
#include "GaussCluster/gpu/gpu_records.h"

// The smoothing matrix A (N x N, CSR, base 0): row i has one entry per element
// of point i's list, value 0.2 / n, plus 0.8 on the diagonal entry.
struct SmoothCsr {
  int nnz = 0;
  std::vector<float> values;
  std::vector<int> rowOffsets;  // N + 1
  std::vector<int> columns;
};
SmoothCsr build_smooth_csr(const labelset_t& table, int N);

// Inverts `batch` 3 x 3 matrices (device arrays, 9 floats each) by batched LU;
// `source` is destroyed. A singular matrix prints its line on the error stream
// and fails the run through StageError.
void invert_matrices_batched(DeviceBackend& device, float* source, float* destination, int n, int batch);

// Timers of a run: start and stop events and the accumulated milliseconds.
struct GpuTimer {
  DeviceEvent start = nullptr;
  DeviceEvent stop = nullptr;
  float totalMs = 0.0f;
};
constexpr int kGpuTimerCount = 9;
void destroy_timers(DeviceBackend& device, std::array<GpuTimer, kGpuTimerCount>& timers);

// Runs the mixture on device `deviceIndex`. `table` holds host arrays. On true,
// `outK` is the final component count Kf, the first Kf*N floats of `prob`
// (capacity K*N) its responsibilities (component-major) and `labels` each
// point's component. False when the device index names no device. Failed device
// calls, a responsibility matrix above min(free memory, budget) and a singular
// covariance throw StageError after printing their lines; every device
// resource of the run is released first.
bool gauss_cluster_gpu(int deviceIndex, const int* points, const int* seeds, const labelset_t& table,
                       int& outK, float* prob, int D, int N, int K, int* labels, double budgetBytes);
