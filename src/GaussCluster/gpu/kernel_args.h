#pragma once
// What a launch of one mixture kernel receives: the union of the parameters
// of the twelve kernels (each reads its own).

#include "GaussCluster/gpu/gpu_records.h"

// Lanes per block; the shared reductions are written for exactly this many.
constexpr int kBlockLanes = 256;

enum class KernelId {
  init_Probass,
  init_SigmaMean,
  init_ProbMatrix,
  normalize_ProbMatrix_init2,
  smoothProMatrix,
  normalize_ProbMatrix2,
  mstep_means_iter1,
  mstep_sigma_iter1,
  process_variance_matrix,
  init_ProbMatrix2,
  maxMatrix_colmax,
  clusternum_count,
};

struct KernelArgs {
  int* points = nullptr;          // N x 3
  int* seeds = nullptr;           // K x 3
  clusters_t* clusters = nullptr; // device record
  labelset_t* labelset = nullptr; // device record
  float* copy = nullptr;          // copy of prob (smoothing source)
  float* inverses = nullptr;      // K x 9
  float* sigma = nullptr;         // K x 9 (regularisation in place)
  int* labels = nullptr;          // N
  int* counter = nullptr;         // kept-component counter
  int* keep = nullptr;            // K keep flags
  int D = 3;
  int K = 0;
  int N = 0;
};
