// The CPU mixture as it was first built, on two dense components x points
// matrices: the reference whose shapes (and so whose cluster-point files) the
// sparse mixture must reproduce bit for bit. Kept as it stood, except that
// its buffers are explicitly 16-byte aligned: the bits of its column sums
// depend on that alignment (glibc gives it; a sanitizer's allocator need not).

#include "GaussCluster/dense_reference_mixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>

#include <Eigen/Dense>

#include "GaussCluster/covariance_regularisation.h"
#include "GaussCluster/gauss_multi_thread.h"

namespace {

struct FreeDeleter {
  void operator()(double* p) const { std::free(p); }
};
using AlignedBuffer = std::unique_ptr<double, FreeDeleter>;

AlignedBuffer aligned_buffer(size_t entries) {
  const size_t bytes = std::max<size_t>(16, (entries * sizeof(double) + 15) / 16 * 16);
  void* p = std::aligned_alloc(16, bytes);
  if (p == nullptr) throw std::bad_alloc();
  return AlignedBuffer(static_cast<double*>(p));
}


constexpr int kIterations = 50;
constexpr double kNormFloor = 1e-4;
constexpr int kKeepCount = 25;       // a component needs more labelled points than this
constexpr Eigen::Index kPointChunk = 1024;  // points per partial sum of the M-step
// exp of anything below this is +0 in double; skipping libm's slow underflow
// path changes no value.
constexpr double kExpUnderflow = -746.0;
// Below this much work per loop the thread start-up costs more than it saves;
// small images then run on the calling thread (with the same result).
constexpr Eigen::Index kParallelWork = 1 << 15;

inline bool worth_threads(Eigen::Index n, Eigen::Index k) { return n * std::max<Eigen::Index>(k, 1) >= kParallelWork; }

// R and its smoothing copy are views of two buffers of the start size, so
// that pruning only re-views them: a fresh K x N matrix in every iteration
// that drops a component cost more time in page faults than the copy itself.
using MatrixView = Eigen::Map<Eigen::MatrixXd>;

void review(MatrixView& view, double* data, Eigen::Index rows, Eigen::Index cols) {
  new (&view) MatrixView(data, rows, cols);
}

void normalise_column(double* column, Eigen::Index k) {
  const double sum = Eigen::Map<const Eigen::VectorXd>(column, k).sum();
  const double divisor = std::max(sum, kNormFloor);
  for (Eigen::Index r = 0; r < k; ++r) column[r] /= divisor;
}

void normalise_columns(MatrixView& r) {
  const Eigen::Index n = r.cols(), k = r.rows();
#pragma omp parallel for schedule(static) if (worth_threads(n, k))
  for (Eigen::Index i = 0; i < n; ++i) normalise_column(r.col(i).data(), k);
}

// Row of the column's maximum, the first on ties.
int best_row(const double* column, Eigen::Index k) {
  int best = 0;
  for (Eigen::Index r = 1; r < k; ++r)
    if (column[r] > column[best]) best = static_cast<int>(r);
  return best;
}

// The stretches of each column of R that hold a nonzero value, as half-open
// row ranges; stretches fewer than kRunGap rows apart are joined. Most of R is
// exactly 0 (far components underflow), and adding a zero to a sum that
// starts at +0 changes nothing, so the smoothing reads only these stretches
// of its neighbours' columns and still gets every sum bit for bit.
constexpr Eigen::Index kRunGap = 4;

struct ColumnRuns {
  std::vector<int64_t> offsets;  // runs of column j: [offsets[j], offsets[j + 1])
  std::vector<std::array<int, 2>> runs;
};

// Calls emit(first, end) for each stretch of the column, in row order.
template <typename Emit>
void for_each_run(const double* column, Eigen::Index k, Emit emit) {
  Eigen::Index first = -1, end = 0;
  for (Eigen::Index r = 0; r < k; ++r) {
    if (column[r] == 0.0) continue;
    if (first >= 0 && r - end >= kRunGap) {
      emit(first, end);
      first = -1;
    }
    if (first < 0) first = r;
    end = r + 1;
  }
  if (first >= 0) emit(first, end);
}

void find_runs(const MatrixView& in, bool threads, ColumnRuns& runs) {
  const Eigen::Index n = in.cols(), k = in.rows();
  runs.offsets.assign(static_cast<size_t>(n) + 1, 0);
#pragma omp parallel for schedule(static) if (threads)
  for (Eigen::Index j = 0; j < n; ++j) {
    int64_t count = 0;
    for_each_run(in.col(j).data(), k, [&](Eigen::Index, Eigen::Index) { ++count; });
    runs.offsets[j + 1] = count;
  }
  for (Eigen::Index j = 0; j < n; ++j) runs.offsets[j + 1] += runs.offsets[j];
  runs.runs.resize(static_cast<size_t>(runs.offsets[n]));
#pragma omp parallel for schedule(static) if (threads)
  for (Eigen::Index j = 0; j < n; ++j) {
    std::array<int, 2>* out = runs.runs.data() + runs.offsets[j];
    for_each_run(in.col(j).data(), k, [&](Eigen::Index first, Eigen::Index end) {
      *out++ = {static_cast<int>(first), static_cast<int>(end)};
    });
  }
}

// out(k, i) = own * in(k, i) + (shared / |L_i|) * sum over L_i of in(k, j - 1);
// a point without a list keeps its column. Columns are then normalised and,
// with `labels`, labelled while they are still in cache. Each entry is summed
// in list order.
void smooth(const MatrixView& in, MatrixView& out, const NeighbourLists& lists, double own,
            double shared, std::vector<int>* labels = nullptr) {
  const Eigen::Index n = in.cols(), k = in.rows();
  const bool threads = worth_threads(n, k);
  ColumnRuns runs;
  find_runs(in, threads, runs);
  if (labels != nullptr) labels->assign(static_cast<size_t>(n), 0);
#pragma omp parallel for schedule(static) if (threads)
  for (Eigen::Index i = 0; i < n; ++i) {
    double* target = out.col(i).data();
    const Eigen::Map<const Eigen::VectorXd> self(in.col(i).data(), k);
    Eigen::Map<Eigen::VectorXd> sum(target, k);
    const std::vector<int>* list = static_cast<size_t>(i) < lists.size() ? &lists[i] : nullptr;
    int used = 0;
    if (list != nullptr) {
      sum.setZero();
      for (const int j : *list) {
        if (j < 1 || j > n) continue;  // not a point of this run
        const double* source = in.col(j - 1).data();
        for (int64_t q = runs.offsets[j - 1]; q < runs.offsets[j]; ++q) {
          const int first = runs.runs[q][0], end = runs.runs[q][1];
          for (int r = first; r < end; ++r) target[r] += source[r];
        }
        ++used;
      }
    }
    if (used == 0)
      sum = self;
    else
      sum = own * self + (shared / used) * sum;
    normalise_column(target, k);
    if (labels != nullptr) (*labels)[i] = best_row(target, k);
  }
}

void compute_labels(const MatrixView& r, std::vector<int>& labels) {
  const Eigen::Index n = r.cols(), k = r.rows();
  labels.assign(static_cast<size_t>(n), 0);
  if (k == 0) return;
#pragma omp parallel for schedule(static) if (worth_threads(n, k))
  for (Eigen::Index i = 0; i < n; ++i) labels[i] = best_row(r.col(i).data(), k);
}

struct Component {
  Eigen::Vector3d mean;
  Eigen::Matrix3d cov;
};

// Per-component sums over all points, `rows` rows of K of them: each chunk of
// points sums into its own block of `partial` (6 rows of K per chunk), then
// the blocks are added into `total` in chunk order, so the sums do not depend
// on the thread count. add(column of r, x, y, z, block) adds one point.
template <typename AddPoint>
void chunked_sums(const MatrixView& r, const Eigen::Matrix3Xd& x, Eigen::Index rows, bool threads,
                  std::vector<double>& partial, double* total, AddPoint add) {
  const Eigen::Index n = r.cols(), k = r.rows();
  const Eigen::Index chunks = (n + kPointChunk - 1) / kPointChunk;
#pragma omp parallel for schedule(static) if (threads)
  for (Eigen::Index c = 0; c < chunks; ++c) {
    double* block = &partial[static_cast<size_t>(c * 6 * k)];
    std::fill(block, block + rows * k, 0.0);
    const Eigen::Index end = std::min(n, (c + 1) * kPointChunk);
    for (Eigen::Index i = c * kPointChunk; i < end; ++i) add(r.col(i).data(), x(0, i), x(1, i), x(2, i), block);
  }
  for (Eigen::Index c = 0; c < chunks; ++c)
    for (Eigen::Index j = 0; j < rows * k; ++j) total[j] += partial[static_cast<size_t>(c * 6 * k + j)];
}

// Soft counts, means and regularised covariances. The points are cut into
// chunks of a fixed size (not one per thread), each chunk sums over its points
// for every component, and the chunk sums are added in chunk order: columns
// are read contiguously and the sums do not depend on the thread count.
void m_step(const MatrixView& r, const Eigen::Matrix3Xd& x, std::vector<Component>& comps,
            std::vector<double>& counts) {
  const Eigen::Index n = r.cols(), k = r.rows();
  if (k == 0) return;
  const Eigen::Index chunks = (n + kPointChunk - 1) / kPointChunk;
  const bool threads = worth_threads(n, k);
  // Per chunk: 4 rows of K (weight, weighted x, y, z), then 6 rows of K (scatter).
  std::vector<double> partial(static_cast<size_t>(chunks * 6 * k));
  std::vector<double> total(static_cast<size_t>(10 * k), 0.0);

  const auto add_weighted = [k](const double* col, double px, double py, double pz, double* w) {
    double* sx = w + k;
    double* sy = sx + k;
    double* sz = sy + k;
    for (Eigen::Index j = 0; j < k; ++j) {
      const double v = col[j];
      w[j] += v;
      sx[j] += v * px;
      sy[j] += v * py;
      sz[j] += v * pz;
    }
  };
  chunked_sums(r, x, 4, threads, partial, total.data(), add_weighted);
  const double* w = total.data();
  std::vector<double> mean(static_cast<size_t>(3 * k));
  for (Eigen::Index j = 0; j < k; ++j) {
    counts[j] = w[j];
    for (int a = 0; a < 3; ++a) mean[a * k + j] = total[(1 + a) * k + j] / w[j];
  }

  const double* mx = mean.data();
  const double* my = mx + k;
  const double* mz = my + k;
  double* scatter = total.data() + 4 * k;
  const auto add_scatter = [=](const double* col, double px, double py, double pz, double* q) {
    double* qxx = q;
    double* qxy = q + k;
    double* qxz = q + 2 * k;
    double* qyy = q + 3 * k;
    double* qyz = q + 4 * k;
    double* qzz = q + 5 * k;
    for (Eigen::Index j = 0; j < k; ++j) {
      const double v = col[j];
      const double dx = px - mx[j], dy = py - my[j], dz = pz - mz[j];
      qxx[j] += v * dx * dx;
      qxy[j] += v * dx * dy;
      qxz[j] += v * dx * dz;
      qyy[j] += v * dy * dy;
      qyz[j] += v * dy * dz;
      qzz[j] += v * dz * dz;
    }
  };
  chunked_sums(r, x, 6, threads, partial, scatter, add_scatter);

#pragma omp parallel for schedule(static) if (threads)
  for (Eigen::Index j = 0; j < k; ++j) {
    // A component without any weight keeps its last mean and covariance; its
    // weight of 0 then gives it no responsibility (instead of NaN everywhere).
    if (!(w[j] > 0.0)) continue;
    const double xx = scatter[j] / w[j], xy = scatter[k + j] / w[j], xz = scatter[2 * k + j] / w[j];
    const double yy = scatter[3 * k + j] / w[j], yz = scatter[4 * k + j] / w[j];
    const double zz = scatter[5 * k + j] / w[j];
    double m[9] = {xx + 1.0, xy, xz, xy, yy + 1.0, yz, xz, yz, zz + 1.0};
    regularise_covariance(m);
    Component& comp = comps[j];
    comp.mean = Eigen::Vector3d(mx[j], my[j], mz[j]);
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) comp.cov(a, b) = m[a * 3 + b];
  }
}

// R(k, i) = w_k / sqrt(det C_k) * exp(-0.5 d^T C_k^-1 d), then normalised.
void e_step(MatrixView& r, const Eigen::Matrix3Xd& x, const std::vector<Component>& comps,
            const std::vector<double>& weights) {
  const Eigen::Index n = r.cols(), k = r.rows();
  // Per component: the inverse's six distinct entries, the mean and the factor.
  std::vector<double> table(static_cast<size_t>(k) * 10);
  for (Eigen::Index c = 0; c < k; ++c) {
    const Eigen::Matrix3d inv = comps[c].cov.inverse();
    const double det = comps[c].cov.determinant();
    double* t = &table[static_cast<size_t>(c) * 10];
    t[0] = inv(0, 0);
    t[1] = inv(0, 1) + inv(1, 0);
    t[2] = inv(0, 2) + inv(2, 0);
    t[3] = inv(1, 1);
    t[4] = inv(1, 2) + inv(2, 1);
    t[5] = inv(2, 2);
    t[6] = comps[c].mean.x();
    t[7] = comps[c].mean.y();
    t[8] = comps[c].mean.z();
    t[9] = weights[c] > 0.0 ? weights[c] / std::sqrt(det) : 0.0;
  }
#pragma omp parallel for schedule(static) if (worth_threads(n, k))
  for (Eigen::Index i = 0; i < n; ++i) {
    double* col = r.col(i).data();
    const double px = x(0, i), py = x(1, i), pz = x(2, i);
    for (Eigen::Index c = 0; c < k; ++c) {
      const double* t = &table[static_cast<size_t>(c) * 10];
      const double dx = px - t[6], dy = py - t[7], dz = pz - t[8];
      const double q = t[0] * dx * dx + t[1] * dx * dy + t[2] * dx * dz + t[3] * dy * dy +
                       t[4] * dy * dz + t[5] * dz * dz;
      const double arg = -0.5 * q;
      col[c] = arg < kExpUnderflow ? 0.0 : t[9] * std::exp(arg);
    }
    normalise_column(col, k);
  }
}

}  // namespace

bool run_dense_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
                       ShapeList& shapes) {
  if (points.empty() || seeds.empty() || lists.empty()) return false;
  const Eigen::Index n = static_cast<Eigen::Index>(points.size());
  Eigen::Index k = static_cast<Eigen::Index>(seeds.size());

  // 1. Start: identity covariances at the seeds, so q is the squared distance.
  const std::clock_t initStart = std::clock();
  Eigen::Matrix3Xd x(3, n);
#pragma omp parallel for schedule(static) if (worth_threads(n, 1))
  for (Eigen::Index i = 0; i < n; ++i) x.col(i) = points[i].cast<double>();

  std::vector<Component> comps(static_cast<size_t>(k));
  for (Eigen::Index c = 0; c < k; ++c) {
    comps[c].mean = seeds[c].cast<double>();
    comps[c].cov.setIdentity();
  }
  const size_t entries = static_cast<size_t>(k) * static_cast<size_t>(n);
  AlignedBuffer rBuffer = aligned_buffer(entries);
  AlignedBuffer workBuffer = aligned_buffer(entries);
  MatrixView r(rBuffer.get(), k, n);
  MatrixView work(workBuffer.get(), k, n);
  // Swaps the roles of R and its copy (both k x n).
  const auto swap_views = [&] {
    rBuffer.swap(workBuffer);
    review(r, rBuffer.get(), k, n);
    review(work, workBuffer.get(), k, n);
  };
#pragma omp parallel for schedule(static) if (worth_threads(n, k))
  for (Eigen::Index i = 0; i < n; ++i) {
    double* col = r.col(i).data();
    for (Eigen::Index c = 0; c < k; ++c) {
      const double arg = -0.5 * (x.col(i) - comps[c].mean).squaredNorm();
      col[c] = arg < kExpUnderflow ? 0.0 : std::exp(arg);
    }
    normalise_column(col, k);
  }
  smooth(r, work, lists, 0.6, 0.4);
  swap_views();
  std::cout << "init use time: " << (std::clock() - initStart) << std::endl;
  std::cout << "the frist circle: " << std::endl;

  // 2. Fixed iterations; they go on even when every component was pruned.
  const std::clock_t iterStart = std::clock();
  std::vector<double> counts(static_cast<size_t>(k)), weights(static_cast<size_t>(k));
  std::vector<int> labels;
  for (int iter = 0; iter < kIterations; ++iter) {
    m_step(r, x, comps, counts);
    for (Eigen::Index c = 0; c < k; ++c) weights[c] = counts[c] / static_cast<double>(n);
    e_step(r, x, comps, weights);
    smooth(r, work, lists, 0.8, 0.2, &labels);
    swap_views();

    std::vector<int> perLabel(static_cast<size_t>(k), 0);
    for (const int l : labels)
      if (l < k) ++perLabel[l];
    std::vector<Eigen::Index> kept;
    for (Eigen::Index c = 0; c < k; ++c)
      if (perLabel[c] > kKeepCount) kept.push_back(c);
    if (static_cast<Eigen::Index>(kept.size()) < k) {
      const Eigen::Index kk = static_cast<Eigen::Index>(kept.size());
      review(work, workBuffer.get(), kk, n);
#pragma omp parallel for schedule(static) if (worth_threads(n, kk))
      for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index c = 0; c < kk; ++c) work(c, i) = r(kept[c], i);
      k = kk;
      swap_views();
      normalise_columns(r);
      std::vector<Component> keptComps;
      keptComps.reserve(kept.size());
      for (const Eigen::Index c : kept) keptComps.push_back(comps[c]);
      comps.swap(keptComps);
      counts.resize(static_cast<size_t>(k));
      weights.resize(static_cast<size_t>(k));
    }
    std::cout << "num:" << k << std::endl;
  }
  review(work, nullptr, 0, 0);
  workBuffer.reset();
  std::cout << "use time:" << (std::clock() - iterStart) << std::endl;
  compute_labels(r, labels);

  // 4. Small stray pieces go to their second-best component (labels of step 3).
  Volume<unsigned char> relabelMask;
  move_small_pieces(points, labels, r, relabelMask);

  // 5. Shapes from the recomputed labels.
  compute_labels(r, labels);
  Volume<unsigned char> shapeMask;
  append_shapes(points, labels, static_cast<int>(k), shapeMask, shapes);
  return true;
}
