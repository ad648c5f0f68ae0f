#pragma once
// The mixture kernels, written once for the CUDA back end and the host
// emulator. A kernel is a sequence of phases with a block barrier between any
// two: the CUDA skeleton runs the phases with __syncthreads() in between, the
// emulator runs each phase for all 256 lanes of a block before the next.
// Whatever a lane carries across a barrier lives in its `Regs`; the block's
// shared memory is `Shared` (not zeroed: every kernel writes before reading).

#include <math.h>

#include "GaussCluster/covariance_regularisation.h"
#include "GaussCluster/gpu/kernel_args.h"
#include "GaussCluster/host_device.h"

namespace gpu_kernels {

// Where a lane sits: block (bx, by) of a (gx, gy) grid, lane t of the block.
struct Lane {
  int bx, by, gx, gy, t;
};

QM_HOST_DEVICE inline int atomic_add(int* address, int value) {
#if defined(__CUDA_ARCH__)
  return atomicAdd(address, value);
#else
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
#endif
}

// Butterfly sum over the 256 lanes in 16 phases: for offsets 128 .. 1 each
// lane reads lane (t ^ offset) in one phase and adds it in the next, so reads
// and stores are separated by barriers. Every lane ends with the total.
constexpr int kButterflyPhases = 16;
QM_HOST_DEVICE inline void butterfly(int step, int t, float* values, float& held) {
  const int offset = 128 >> (step / 2);
  if (step % 2 == 0)
    held = values[t ^ offset];
  else
    values[t] += held;
}

// Points [first, last) of grid row j of the chunked kernels: chunks of N/24
// rounded down to a multiple of 16, the last row taking the rest.
QM_HOST_DEVICE inline void chunk_range(int j, int rows, int N, long long& first, long long& last) {
  const long long c = (static_cast<long long>(N) / 24) / 16 * 16;
  first = j * c;
  last = (j == rows - 1) ? N : (j + 1) * c;
}

// d^T m d for d = point - mean (single precision, row by row), m a
// row-major 3 x 3 matrix.
QM_HOST_DEVICE inline float centred_quadratic_form(const float* m, const int* point, const float* mean) {
  float d[3];
  for (int x = 0; x < 3; ++x) d[x] = static_cast<float>(point[x]) - mean[x];
  float q = 0.0f;
  for (int r = 0; r < 3; ++r)
    for (int s = 0; s < 3; ++s) q += m[r * 3 + s] * (d[r] * d[s]);
  return q;
}

// Lanes 0-2 copy component k's mean and lanes 0-8 its covariance into
// shared memory.
QM_HOST_DEVICE inline void load_mean_sigma(int t, const clusters_t& c, long long k, float* mean, float* sigma) {
  if (t < 3) mean[t] = c.means[k * 3 + t];
  if (t < 9) sigma[t] = c.sigma[k * 9 + t];
}

struct NoShared {};
struct NoRegs {};

// weight[i] = counts[i] / 25.
struct InitProbass {
  using Shared = NoShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 1;
  QM_HOST_DEVICE static void phase(int, const Lane& l, Shared&, Regs&, const KernelArgs& a) {
    const long long i = static_cast<long long>(l.bx) * kBlockLanes + l.t;
    if (i >= a.N) return;
    a.clusters->weight[i] = static_cast<float>(a.labelset->counts[i] / 25.0);
  }
};

// means = seeds, sigma = identity (grid row = axis d).
struct InitSigmaMean {
  using Shared = NoShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 1;
  QM_HOST_DEVICE static void phase(int, const Lane& l, Shared&, Regs&, const KernelArgs& a) {
    const long long k = static_cast<long long>(l.bx) * kBlockLanes + l.t;
    const int d = l.by;
    if (k >= a.K || d >= a.D) return;
    a.clusters->means[k * a.D + d] = static_cast<float>(a.seeds[k * 3 + d]);
    for (int j = 0; j < a.D; ++j)
      a.clusters->sigma[k * a.D * a.D + d * a.D + j] = (j == d) ? 1.0f : 0.0f;
  }
};

struct MeanSigmaShared {
  float mean[3];
  float sigma[9];
};

// prob[k][i] = exp(-0.5 d^T sigma_k d) over one chunk of points.
struct InitProbMatrix {
  using Shared = MeanSigmaShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 2;
  QM_HOST_DEVICE static void phase(int p, const Lane& l, Shared& sh, Regs&, const KernelArgs& a) {
    const int k = l.bx;
    if (k >= a.K) return;
    const clusters_t& c = *a.clusters;
    if (p == 0) {
      load_mean_sigma(l.t, c, k, sh.mean, sh.sigma);
      return;
    }
    long long first, last;
    chunk_range(l.by, l.gy, a.N, first, last);
    for (long long i = first + l.t; i < last; i += kBlockLanes) {
      const float q = centred_quadratic_form(sh.sigma, a.points + i * 3, sh.mean);
      c.prob[static_cast<long long>(k) * a.N + i] = static_cast<float>(exp(-0.5 * static_cast<double>(q)));
    }
  }
};

// Each point's responsibilities divided by max(their sum, 1e-4).
struct NormalizeProbMatrix {
  using Shared = NoShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 1;
  QM_HOST_DEVICE static void phase(int, const Lane& l, Shared&, Regs&, const KernelArgs& a) {
    const long long i = static_cast<long long>(l.bx) * kBlockLanes + l.t;
    if (i >= a.N) return;
    float* prob = a.clusters->prob;
    float s = 0.0f;
    for (long long k = 0; k < a.K; ++k) s += prob[k * a.N + i];
    const float divisor = s > 1e-4f ? s : 1e-4f;
    for (long long k = 0; k < a.K; ++k) prob[k * a.N + i] /= divisor;
  }
};

// prob = 0.6 own + 0.4 mean over the neighbour list, read from the copy.
struct SmoothProbMatrix {
  using Shared = NoShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 1;
  QM_HOST_DEVICE static void phase(int, const Lane& l, Shared&, Regs&, const KernelArgs& a) {
    const long long k = l.bx;
    if (k >= a.K) return;
    long long first, last;
    chunk_range(l.by, l.gy, a.N, first, last);
    const float* row = a.copy + k * a.N;
    for (long long i = first + l.t; i < last; i += kBlockLanes) {
      const int n = a.labelset->counts[i];
      if (n < 1) continue;
      const int* list = a.labelset->neighbours + i * kNeighbourSlots;
      float s = 0.0f;
      for (int j = 0; j < n; ++j) s += row[list[j] - 1];
      a.clusters->prob[k * a.N + i] =
          static_cast<float>(0.6 * static_cast<double>(row[i]) + (0.4 * static_cast<double>(s)) / n);
    }
  }
};

struct TwoSums {
  float w[kBlockLanes];
  float s[kBlockLanes];
  float mean[3];
};
struct TwoHeld {
  float w, s;
};

// mean[k][d] = sum(prob x_d) / sum(prob), one block per (component, axis).
struct MstepMeans {
  using Shared = TwoSums;
  using Regs = TwoHeld;
  static constexpr int kPhases = 2 + kButterflyPhases;
  QM_HOST_DEVICE static void phase(int p, const Lane& l, Shared& sh, Regs& r, const KernelArgs& a) {
    const long long k = l.bx;
    const int d = l.by;
    if (k >= a.K || d >= a.D) return;
    const float* prob = a.clusters->prob + k * a.N;
    if (p == 0) {
      float w = 0.0f, s = 0.0f;
      for (long long i = l.t; i < a.N; i += kBlockLanes) {
        w += prob[i];
        s += prob[i] * static_cast<float>(a.points[i * 3 + d]);
      }
      sh.w[l.t] = w;
      sh.s[l.t] = s;
    } else if (p <= kButterflyPhases) {
      butterfly(p - 1, l.t, sh.w, r.w);
      butterfly(p - 1, l.t, sh.s, r.s);
    } else if (l.t == 0) {
      a.clusters->means[k * a.D + d] = sh.s[0] / sh.w[0];
    }
  }
};

// Covariance entry (a, b) around the new means, plus 1 on the diagonal.
struct MstepSigma {
  using Shared = TwoSums;
  using Regs = TwoHeld;
  static constexpr int kPhases = 3 + kButterflyPhases;
  QM_HOST_DEVICE static void entry_pair(int row, int& ea, int& eb) {
    ea = row < 1 ? 0 : row < 3 ? 1 : 2;
    eb = row - ea * (ea + 1) / 2;
  }
  QM_HOST_DEVICE static void phase(int p, const Lane& l, Shared& sh, Regs& r, const KernelArgs& a) {
    const long long k = l.bx;
    if (k >= a.K || l.by >= a.D * (a.D + 1) / 2) return;
    int ea, eb;
    entry_pair(l.by, ea, eb);
    const float* prob = a.clusters->prob + k * a.N;
    if (p == 0) {
      if (l.t < 3) sh.mean[l.t] = a.clusters->means[k * 3 + l.t];
    } else if (p == 1) {
      float w = 0.0f, s = 0.0f;
      for (long long i = l.t; i < a.N; i += kBlockLanes) {
        const float da = static_cast<float>(a.points[i * 3 + ea]) - sh.mean[ea];
        const float db = static_cast<float>(a.points[i * 3 + eb]) - sh.mean[eb];
        s += (da * db) * prob[i];
        w += prob[i];
      }
      sh.w[l.t] = w;
      sh.s[l.t] = s;
    } else if (p <= 1 + kButterflyPhases) {
      butterfly(p - 2, l.t, sh.w, r.w);
      butterfly(p - 2, l.t, sh.s, r.s);
    } else if (l.t == 0) {
      float* sigma = a.clusters->sigma + k * 9;
      const float v = sh.s[0] / sh.w[0];
      sigma[ea * 3 + eb] = v;
      sigma[eb * 3 + ea] = v;
      if (ea == eb) sigma[ea * 3 + eb] += 1.0f;
    }
  }
};

// Regularises each covariance (one thread per component) with the rule the
// CPU mixture uses.
struct ProcessVarianceMatrix {
  using Shared = NoShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 1;
  QM_HOST_DEVICE static void phase(int, const Lane& l, Shared&, Regs&, const KernelArgs& a) {
    const long long k = static_cast<long long>(l.bx) * kBlockLanes + l.t;
    if (k >= a.K) return;
    regularise_covariance<float>(a.sigma + k * 9);
  }
};

struct EstepShared {
  float w[kBlockLanes];
  float mean[3];
  float sigma[9];
};
struct OneHeld {
  float w;
};

// E-step of one component: (w / N) / sqrt(det sigma) * exp(-0.5 d^T inv d),
// w being the component's responsibility sum before this step.
struct InitProbMatrix2 {
  using Shared = EstepShared;
  using Regs = OneHeld;
  static constexpr int kPhases = 2 + kButterflyPhases;
  QM_HOST_DEVICE static void phase(int p, const Lane& l, Shared& sh, Regs& r, const KernelArgs& a) {
    const long long k = l.bx;
    if (k >= a.K) return;
    float* prob = a.clusters->prob + k * a.N;
    if (p == 0) {
      load_mean_sigma(l.t, *a.clusters, k, sh.mean, sh.sigma);
      float w = 0.0f;
      for (long long i = l.t; i < a.N; i += kBlockLanes) w += prob[i];
      sh.w[l.t] = w;
    } else if (p <= kButterflyPhases) {
      butterfly(p - 1, l.t, sh.w, r.w);
    } else {
      const float det = determinant_3x3(sh.sigma);
      const float c = (sh.w[0] / static_cast<float>(a.N)) / sqrtf(det);
      const float* inv = a.inverses + k * 9;
      for (long long i = l.t; i < a.N; i += kBlockLanes) {
        const float q = centred_quadratic_form(inv, a.points + i * 3, sh.mean);
        prob[i] = static_cast<float>(exp(-0.5 * static_cast<double>(q)) * static_cast<double>(c));
      }
    }
  }
};

struct ColmaxShared {
  float value[kBlockLanes];
  int index[kBlockLanes];
};

// labels[i] = component of point i's largest responsibility; equal maxima go
// to the lowest lane.
struct MaxMatrixColmax {
  using Shared = ColmaxShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 2;
  QM_HOST_DEVICE static void phase(int p, const Lane& l, Shared& sh, Regs&, const KernelArgs& a) {
    const long long i = l.bx;
    if (i >= a.N) return;
    if (p == 0) {
      float best = -1000.0f;
      int index = -1;
      for (long long k = l.t; k < a.K; k += kBlockLanes) {
        const float v = a.clusters->prob[k * a.N + i];
        if (v > best) {
          best = v;
          index = static_cast<int>(k);
        }
      }
      sh.value[l.t] = best;
      sh.index[l.t] = index;
    } else if (l.t == 0) {
      double best = -1000.0;
      int label = 0;
      for (int t = 0; t < kBlockLanes; ++t)
        if (static_cast<double>(sh.value[t]) > best) {
          best = sh.value[t];
          label = sh.index[t];
        }
      a.labels[i] = label;
    }
  }
};

struct CountShared {
  int count[kBlockLanes];
};

// keep[k] = 1 and one increment of the counter for every component with at
// least 26 labelled points.
struct ClusternumCount {
  using Shared = CountShared;
  using Regs = NoRegs;
  static constexpr int kPhases = 3;
  QM_HOST_DEVICE static void phase(int p, const Lane& l, Shared& sh, Regs&, const KernelArgs& a) {
    const int k = l.bx;
    if (k >= a.K) return;
    if (p == 0) {
      sh.count[l.t] = 0;
    } else if (p == 1) {
      int n = 0;
      for (long long i = l.t; i < a.N; i += kBlockLanes)
        if (a.labels[i] == k) ++n;
      sh.count[l.t] = n;
    } else if (l.t == 0) {
      int total = 0;
      for (int t = 0; t < kBlockLanes; ++t) total += sh.count[t];
      if (total >= 26) {
        a.keep[k] = 1;
        atomic_add(a.counter, 1);
      }
    }
  }
};

}  // namespace gpu_kernels

// Which kernel each KernelId launches, X(id, kernel) in KernelId order; the
// CUDA entry points are named after the ids.
#define QM_FOR_EACH_KERNEL(X)                      \
  X(init_Probass, InitProbass)                     \
  X(init_SigmaMean, InitSigmaMean)                 \
  X(init_ProbMatrix, InitProbMatrix)               \
  X(normalize_ProbMatrix_init2, NormalizeProbMatrix) \
  X(smoothProMatrix, SmoothProbMatrix)             \
  X(normalize_ProbMatrix2, NormalizeProbMatrix)    \
  X(mstep_means_iter1, MstepMeans)                 \
  X(mstep_sigma_iter1, MstepSigma)                 \
  X(process_variance_matrix, ProcessVarianceMatrix) \
  X(init_ProbMatrix2, InitProbMatrix2)             \
  X(maxMatrix_colmax, MaxMatrixColmax)             \
  X(clusternum_count, ClusternumCount)
