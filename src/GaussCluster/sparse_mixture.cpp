#include "GaussCluster/sparse_mixture.h"

#include <omp.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <cmath>
#include <ctime>
#include <iostream>
#include <memory>
#include <new>
#include <thread>

#include <Eigen/Dense>

#include "GaussCluster/component_reach.h"
#include "GaussCluster/covariance_regularisation.h"
#include "GaussCluster/dense_order_sum.h"
#include "GaussCluster/gauss_multi_thread.h"
#include "GaussCluster/mixture_lane_loops.h"
#include "GaussCluster/neighbour_groups.h"
#include "GaussCluster/parallel_items.h"
#include "GaussCluster/sparse_responsibilities.h"

// Each loop item writes its own columns or components and sums in a fixed
// order inside itself, so the result does not depend on the number of
// threads. Allocation failures inside the loops reach the caller (see
// parallel_items.h).

namespace {

constexpr int kIterations = 50;
constexpr double kNormFloor = 1e-4;
constexpr int kKeepCount = 25;  // a component needs more labelled points than this
// Points per partial sum of the M-step: the sums are fixed to this chunking.
constexpr int64_t kPointChunk = 1024;
using mixture_lanes::kExpUnderflow;
// Below this much work per loop the thread start-up costs more than it saves.
constexpr int64_t kParallelWork = 1 << 15;

inline bool worth_threads(int64_t n, int64_t k) { return n * std::max<int64_t>(k, 1) >= kParallelWork; }

// The dense columns this is bit-identical to sat in a 16-byte aligned k x N
// buffer: column i started 8 bytes past a boundary when i * k is odd.
inline int parity(int64_t i, int64_t k) { return static_cast<int>((i * k) & 1); }

struct Component {
  Eigen::Vector3d mean;
  Eigen::Matrix3d cov;
};

template <typename Row>
void normalise(const Row* rows, double* values, int64_t count, int64_t k, int par) {
  const double sum = dense_order_sum(rows, values, count, k, par);
  mixture_lanes::divide(values, values, count, std::max(sum, kNormFloor));
}

// Normalises a column made in scratch straight into the writer; with `label`,
// also the row of its largest quotient, the first on ties (0 when every
// quotient is 0), as best_row would find it in the stored column.
template <typename Row>
void normalise_into(typename SparseResponsibilities<Row>::BlockWriter& writer, const Row* rows,
                    const double* values, int64_t count, double sum, int* label = nullptr) {
  const double divisor = std::max(sum, kNormFloor);
  Row* outRows = writer.next_rows(count);
  double* outValues = writer.next_values();
  std::copy(rows, rows + count, outRows);
  bool zeros;
  if (label != nullptr) {
    int64_t best = -1;
    zeros = mixture_lanes::divide_with_best(values, outValues, count, divisor, best);
    *label = best < 0 ? 0 : static_cast<int>(rows[best]);
  } else {
    zeros = mixture_lanes::divide(values, outValues, count, divisor);
  }
  writer.end_column(count, zeros);
}

// Row of the column's maximum, the first on ties (absent rows hold 0).
template <typename Row>
int best_row(const Row* rows, const double* values, int64_t count) {
  int best = 0;
  double bestValue = 0.0;
  int64_t q = 0;
  if (count > 0 && rows[0] == 0) bestValue = values[q++];
  for (; q < count; ++q)
    if (values[q] > bestValue) {
      best = static_cast<int>(rows[q]);
      bestValue = values[q];
    }
  return best;
}

template <typename Row>
struct Scratch {
  std::vector<Row> rows;
  std::vector<double> values;

  // Room for a column of k rows.
  void fit(int64_t k) {
    if (static_cast<int64_t>(rows.size()) >= k) return;
    rows.resize(static_cast<size_t>(k));
    values.resize(static_cast<size_t>(k));
  }
  mixture_lanes::LaneScratch<Row> lanes;
  typename SparseResponsibilities<Row>::BlockWriter writer;
};

template <typename Row>
class Mixture {
public:
  using Columns = SparseResponsibilities<Row>;

  Mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists)
      : m_points(points), m_lists(lists), m_n(static_cast<int64_t>(points.size())),
        m_k(static_cast<int64_t>(seeds.size())), m_budget(budget_limit()), m_grid(points), m_groups(points, lists),
        m_r(m_budget),
        m_work(m_budget), m_scratch(static_cast<size_t>(std::max(1, omp_get_max_threads()))) {
    m_x.resize(3, m_n);
    for (int64_t i = 0; i < m_n; ++i) m_x.col(i) = points[static_cast<size_t>(i)].cast<double>();
    m_comps.resize(static_cast<size_t>(m_k));
    for (int64_t c = 0; c < m_k; ++c) {
      m_comps[c].mean = seeds[static_cast<size_t>(c)].cast<double>();
      m_comps[c].cov.setIdentity();
    }
  }

  void run(ShapeList& shapes, SparseMixtureStats& stats) {
    find_last_uses();
    // 1. Start: identity covariances at the seeds.
    const std::clock_t initStart = std::clock();
    double mark = omp_get_wtime();
    // Adds the wall time since the last mark to `phase`.
    const auto lap = [&mark](double& phase) {
      const double now = omp_get_wtime();
      phase += now - mark;
      mark = now;
    };
    std::vector<ComponentReach> reach(static_cast<size_t>(m_k));
    const double identityForm[6] = {1, 0, 0, 1, 0, 1};
    for (int64_t c = 0; c < m_k; ++c)
      reach[c] = bounded_reach(m_comps[c].mean, m_comps[c].cov, m_comps[c].cov, identityForm);
    refuse_start_beyond_memory(reach);
    m_grid.build(reach, threads());
    ++m_gridBuilds;
    start_responsibilities();
    smooth(0.6, 0.4, nullptr, false);
    lap(stats.startSeconds);
    std::cout << "init use time: " << (std::clock() - initStart) << std::endl;
    std::cout << "the frist circle: " << std::endl;

    // 2. Fixed iterations; they go on even when every component was pruned.
    const std::clock_t iterStart = std::clock();
    std::vector<double> counts(static_cast<size_t>(m_k)), weights(static_cast<size_t>(m_k));
    std::vector<int> labels;
    for (int iter = 0; iter < kIterations; ++iter) {
      const double gridSeconds = m_step(counts, weights);
      lap(stats.mStepSeconds);
      // The grid is the E-step's, though the M-step's loop makes it.
      stats.mStepSeconds -= gridSeconds;
      stats.eStepSeconds += gridSeconds;
      prepare_densities();
      lap(stats.eStepSeconds);
      smooth(0.8, 0.2, &labels, true);
      lap(stats.smoothingSeconds);
      prune(labels);
      lap(stats.pruningSeconds);
      counts.resize(static_cast<size_t>(m_k));
      weights.resize(static_cast<size_t>(m_k));
      std::cout << "num:" << m_k << std::endl;
    }
    apply_pruning();
    lap(stats.pruningSeconds);
    std::cout << "use time:" << (std::clock() - iterStart) << std::endl;
    stats.finalNonzeros = m_r.nonzeros();
    stats.peakBytes = m_budget.peak();
    compute_labels(labels);

    // 4. Small stray pieces go to their second-best component (labels of step 3).
    Volume<unsigned char> relabelMask;
    Eigen::VectorXd dense;
    for_each_small_piece_point(m_points, labels, static_cast<int>(m_k), relabelMask, [&](int i) {
      const typename Columns::Column col = m_r.column(i);
      dense.setZero(m_k);
      for (int64_t q = 0; q < col.size; ++q) dense[col.rows[q]] = col.values[q];
      move_to_second_best(dense.data(), m_k);
      // Best and second-best are both above 0.01, so both are stored.
      for (int64_t q = 0; q < col.size; ++q) col.values[q] = dense[col.rows[q]];
    });

    // 5. Shapes from the recomputed labels.
    compute_labels(labels);
    Volume<unsigned char> shapeMask;
    append_shapes(m_points, labels, static_cast<int>(m_k), shapeMask, shapes);
    lap(stats.endSeconds);
    stats.densitySeconds = m_densityTicks / 1e9;
    stats.eStepCandidates = m_candidates;
    stats.eStepEntries = m_entries;
    stats.smoothingReads = m_neighbourReads;
  }

private:
  static int64_t budget_limit() {
    const int64_t physical = physical_memory_bytes();
    return physical > 0 ? physical : INT64_MAX;
  }

  bool threads() const { return worth_threads(m_n, m_k); }
  Scratch<Row>& scratch() { return m_scratch[static_cast<size_t>(omp_get_thread_num())]; }

  // The start's responsibilities and their smoothed copy must fit, or nothing
  // of the run is worth starting.
  void refuse_start_beyond_memory(const std::vector<ComponentReach>& reach) const {
    const int64_t perEntry = 2 * static_cast<int64_t>(sizeof(Row) + sizeof(double));
    const int64_t limit = m_budget.limit() / perEntry;
    if (m_grid.count_entries(reach, limit) > limit) throw std::bad_alloc();
  }

  // R from the components that can reach each point: value(c, i, v) sets
  // the entry of component c at point i, or is false when it is 0. Columns are
  // normalised.
  template <typename Value>
  void evaluate_reachable(Value value) {
    m_r.reset(m_k, m_n);
    parallel_items(m_r.block_count(), threads(), [&](int64_t b) {
      Scratch<Row>& s = scratch();
      s.fit(m_k);
      Row* rows = s.rows.data();
      double* values = s.values.data();
      s.writer.begin();
      int64_t tried = 0, found = 0;
      for (int64_t i = m_r.block_begin(b); i < m_r.block_end(b); ++i) {
        int64_t count = 0;
        const int32_t* cands = m_grid.candidates(i, count);
        int64_t kept = 0;
        for (int64_t q = 0; q < count; ++q) {
          if (!value(cands[q], i, values[kept])) continue;
          rows[kept++] = static_cast<Row>(cands[q]);
        }
        tried += count;
        found += kept;
        normalise(rows, values, kept, m_k, parity(i, m_k));
        s.writer.add_column(rows, values, kept);
      }
      s.writer.store(m_r, b);
      m_candidates += tried;
      m_entries += found;
    });
  }

  void start_responsibilities() {
    evaluate_reachable([&](int32_t c, int64_t i, double& v) {
      const double arg = -0.5 * (m_x.col(i) - m_comps[c].mean).squaredNorm();
      if (arg < kExpUnderflow) return false;
      v = std::exp(arg);
      return true;
    });
  }

  // Which smoothed block reads which columns is fixed by the lists, so the
  // smoothing can release each block of its input as soon as every block
  // that reads it is made: the two copies then never coexist in full.
  void find_last_uses() {
    const int64_t blocks = (m_n + Columns::kBlockColumns - 1) / Columns::kBlockColumns;
    m_lastUse.resize(static_cast<size_t>(blocks));
    m_reads.assign(static_cast<size_t>(blocks), {0, 0});
    for (int64_t b = 0; b < blocks; ++b) m_lastUse[b] = m_reads[b][0] = m_reads[b][1] = b;  // its own columns
    for (int64_t i = 0; i < m_n && i < static_cast<int64_t>(m_lists.size()); ++i) {
      const int64_t b = i / Columns::kBlockColumns;
      for (const int j : m_lists[i])
        if (j >= 1 && j <= m_n) {
          const int64_t source = (j - 1) / Columns::kBlockColumns;
          int64_t& last = m_lastUse[source];
          last = std::max(last, b);
          m_reads[b][0] = std::min(m_reads[b][0], source);
          m_reads[b][1] = std::max(m_reads[b][1], source);
        }
    }
    m_blockState.reset(new std::atomic<int>[static_cast<size_t>(blocks)]());
    m_releaseOrder.resize(static_cast<size_t>(blocks));
    for (int64_t b = 0; b < blocks; ++b) m_releaseOrder[b] = b;
    std::stable_sort(m_releaseOrder.begin(), m_releaseOrder.end(),
                     [&](int64_t a, int64_t b) { return m_lastUse[a] < m_lastUse[b]; });
  }

  // out(k, i) = own * in(k, i) + (shared / |L_i|) * sum over L_i of in(k, j - 1);
  // a point without a list keeps its column. Each entry is summed in list
  // order, then the column is normalised and, with `labels`, labelled. With
  // `densities` the input blocks are the E-step's, made as the first block
  // that reads them needs them: each is read while it is still in cache.
  void smooth(double own, double shared, std::vector<int>* labels, bool densities) {
    m_work.reset(m_k, m_n);
    if (labels != nullptr) labels->assign(static_cast<size_t>(m_n), 0);
    // Blocks below `made` are all made; input blocks last read below it go.
    std::vector<char> done(static_cast<size_t>(m_work.block_count()), 0);
    int64_t made = 0;
    size_t released = 0;
    parallel_items(m_work.block_count(), threads(), [&](int64_t b) {
      if (densities) make_density_blocks(m_reads[b][0], m_reads[b][1]);
      Scratch<Row>& s = scratch();
      mixture_lanes::LaneScratch<Row>& ls = s.lanes;
      ls.fit(m_k);
      s.writer.begin();
      int64_t reads = 0;
      const int64_t end = m_work.block_end(b);
      for (int64_t first = m_work.block_begin(b); first < end;) {
        // Up to four points at once, each neighbour column read once for all.
        const int count = m_groups.group_size(first, end);
        m_groups.merge(first, count, ls.merged);
        int64_t lo = m_k, hi = 0;
        reads += mixture_lanes::add_neighbours(m_r, ls.merged, ls.acc, lo, hi);
        alignas(32) double ownFactor[mixture_lanes::kLanes] = {0, 0, 0, 0};
        alignas(32) double eachFactor[mixture_lanes::kLanes] = {0, 0, 0, 0};
        for (int p = 0; p < mixture_lanes::kLanes; ++p) {
          ls.count[p] = 0;
          if (p >= count) continue;
          const typename Columns::Column self = m_r.column(first + p);
          for (int64_t q = 0; q < self.size; ++q) ls.own[int64_t(self.rows[q]) * mixture_lanes::kLanes + p] = self.values[q];
          if (self.size > 0) {
            lo = std::min<int64_t>(lo, self.rows[0]);
            hi = std::max<int64_t>(hi, int64_t(self.rows[self.size - 1]) + 1);
          }
          // A point without neighbours keeps its column: 1 * own + 0 * (+0).
          const int used = ls.merged.used[p];
          ownFactor[p] = used == 0 ? 1.0 : own;
          eachFactor[p] = used == 0 ? 0.0 : shared / used;
        }
        mark_candidate_rows(ls, first, count);
        int parities[mixture_lanes::kLanes];
        for (int p = 0; p < mixture_lanes::kLanes; ++p) parities[p] = parity(first + p, m_k);
        ls.sums.begin(m_k, parities);
        mixture_lanes::combine(ls, lo, hi, ownFactor, eachFactor);
        for (int p = 0; p < count; ++p) {
          const int64_t i = first + p;
          normalise_into<Row>(s.writer, ls.rows[p], ls.values[p], ls.count[p], ls.sums.sum(p),
                              labels != nullptr ? &(*labels)[i] : nullptr);
        }
        first += count;
      }
      s.writer.store(m_work, b);
      m_neighbourReads += reads;
      // Which input blocks are done with is decided under the lock; they are
      // freed outside it.
      size_t from = 0, to = 0;
#pragma omp critical(quillmoss_smoothing_release)
      {
        done[static_cast<size_t>(b)] = 1;
        while (made < m_work.block_count() && done[static_cast<size_t>(made)]) ++made;
        from = released;
        while (released < m_releaseOrder.size() && m_lastUse[m_releaseOrder[released]] < made) ++released;
        to = released;
      }
      for (size_t r = from; r < to; ++r) m_r.release_block(m_releaseOrder[r]);
    });
    m_r.swap(m_work);
    m_work.clear();
  }

  // Every entry of the smoothing's input at a point is one of the candidates
  // of the point's grid cell (the grid that made the input), so the group's
  // sums can only hold the candidates of its neighbours' cells: their rows
  // are marked, for the combine to visit those alone instead of all rows.
  void mark_candidate_rows(mixture_lanes::LaneScratch<Row>& ls, int64_t first, int count) const {
    int32_t cells[32];
    int found = 0;
    const auto add = [&](int64_t i) {
      const int32_t slot = m_grid.slot(i);
      for (int c = 0; c < found; ++c)
        if (cells[c] == slot) return true;
      if (found == 32) return false;
      cells[found++] = slot;
      return true;
    };
    bool fits = true;
    for (int p = 0; p < count; ++p) fits = fits && add(first + p);
    for (const int32_t j : ls.merged.columns) fits = fits && add(j);
    std::sort(cells, cells + found);
    if (fits && ls.cellsGrid == m_gridBuilds && ls.cells.size() == size_t(found) &&
        std::equal(cells, cells + found, ls.cells.begin()))
      return;
    ls.cellsGrid = m_gridBuilds;
    std::fill(ls.rowBits.begin() + ls.bitsLo, ls.rowBits.begin() + ls.bitsHi, 0);
    ls.cells.assign(cells, cells + found);
    if (!fits) {  // not worth sorting out: every row
      ls.cells.clear();
      ls.bitsLo = 0;
      ls.bitsHi = (m_k + 63) / 64;
      std::fill(ls.rowBits.begin(), ls.rowBits.begin() + ls.bitsHi, ~uint64_t(0));
      return;
    }
    int64_t lo = m_k, hi = 0;
    for (int c = 0; c < found; ++c) {
      int64_t n = 0;
      const int32_t* rows = m_grid.slot_candidates(cells[c], n);
      for (int64_t q = 0; q < n; ++q) ls.rowBits[rows[q] >> 6] |= uint64_t(1) << (rows[q] & 63);
      if (n > 0) {
        lo = std::min<int64_t>(lo, rows[0] >> 6);
        hi = std::max<int64_t>(hi, (rows[n - 1] >> 6) + 1);
      }
    }
    ls.bitsLo = std::min(lo, hi);
    ls.bitsHi = hi;
  }

  void compute_labels(std::vector<int>& labels) const {
    labels.assign(static_cast<size_t>(m_n), 0);
    if (m_k == 0) return;
#pragma omp parallel for schedule(static) if (threads())
    for (int64_t i = 0; i < m_n; ++i) {
      const typename Columns::Column col = m_r.column(i);
      labels[i] = best_row(col.rows, col.values, col.size);
    }
  }

  // The M-step's per-component sums over all points: each chunk of points
  // sums into its own block of `partial` (6 per component and chunk), adding
  // its columns in order; the blocks are added into the totals in chunk
  // order, each as soon as every chunk before it is in.
  struct ChunkTotals {
    std::vector<char> done;
    int64_t added = 0;
    // Adds chunk c's block and every block now ready in order; true when the
    // last one went in.
    bool add(int64_t c, int64_t per, int64_t k, const double* partial, double* total) {
      bool complete = false;
#pragma omp critical(quillmoss_chunk_totals)
      {
        done[static_cast<size_t>(c)] = 1;
        const int64_t chunks = static_cast<int64_t>(done.size());
        for (; added < chunks && done[static_cast<size_t>(added)]; ++added) {
          const double* ready = partial + added * 6 * k;
          for (int64_t j = 0; j < per * k; ++j) total[j] += ready[j];
        }
        complete = added == chunks;
      }
      return complete;
    }
  };

  // Soft counts, weights, means and regularised covariances, and from them
  // the E-step's table, each component's reach and the reach grid. The two
  // passes over R, the per-component step and the grid run as one parallel
  // loop, each item of a later stage waiting until the one before is done:
  // one start of the threads instead of four, which a busy machine makes
  // costly. Returns the seconds from the grid's start to its end.
  double m_step(std::vector<double>& counts, std::vector<double>& weights) {
    const int64_t k = m_k;
    m_forms.assign(static_cast<size_t>(k) * mixture_lanes::kFormStride, 0.0);
    m_reach.resize(static_cast<size_t>(k));
    ++m_gridBuilds;
    if (k == 0) {
      const double start = omp_get_wtime();
      m_grid.build(m_reach, threads());
      return omp_get_wtime() - start;
    }
    const int64_t chunks = (m_n + kPointChunk - 1) / kPointChunk;
    const double* coords = m_x.data();
    // Left unset: each chunk clears its own block, on its own thread.
    const std::unique_ptr<double[]> partial(new double[static_cast<size_t>(chunks * 6 * k)]);
    // Per component: weight, weighted x, y, z; then xx, xy, xz, yy, yz, zz.
    std::vector<double> weighted(static_cast<size_t>(4 * k), 0.0), scatter(static_cast<size_t>(6 * k), 0.0);
    std::vector<double> w(static_cast<size_t>(k)), mean(static_cast<size_t>(3 * k));
    std::vector<double> meanTerms(static_cast<size_t>(12 * k));
    ChunkTotals first{std::vector<char>(static_cast<size_t>(chunks), 0)};
    ChunkTotals second{std::vector<char>(static_cast<size_t>(chunks), 0)};
    // Largest chunks first, so that no thread is left with a large one at the
    // end while the others wait; the totals keep the chunk order.
    std::vector<int64_t> order(static_cast<size_t>(chunks)), size(static_cast<size_t>(chunks), 0);
    for (int64_t c = 0; c < chunks; ++c) {
      order[c] = c;
      for (int64_t b = c * kPointChunk / Columns::kBlockColumns;
           b * Columns::kBlockColumns < std::min(m_n, (c + 1) * kPointChunk); ++b)
        size[c] += m_r.block_entries(b);
    }
    std::stable_sort(order.begin(), order.end(), [&](int64_t a, int64_t b) { return size[a] > size[b]; });
    constexpr int64_t kComponentBatch = 32;
    const int64_t batches = (k + kComponentBatch - 1) / kComponentBatch;
    m_grid.start_build(static_cast<size_t>(k));
    const int64_t gridItems = m_grid.row_items();
    // 0: first pass running, 1: its totals in, 2: the second pass's too,
    // 3: every component's reach made.
    std::atomic<int> stage{0};
    std::atomic<int64_t> batchesDone{0};
    double gridStart = 0.0;
    std::atomic<bool> failed{false};
    const auto wait_for = [&](int wanted) {
      while (stage.load(std::memory_order_acquire) < wanted) {
        if (failed.load(std::memory_order_relaxed)) return false;
        std::this_thread::yield();
      }
      return true;
    };
    // A pending pruning is applied here, chunk by chunk, as the first pass
    // reads the columns (a chunk is whole blocks).
    static_assert(kPointChunk % Columns::kBlockColumns == 0, "a chunk holds whole blocks");
    const bool pruning = !m_pendingRemap.empty();

    // Every chunk of the first pass is in: the means, for the second.
    const auto first_done = [&]() {
      for (int64_t j = 0; j < k; ++j) {
        w[j] = weighted[4 * j];
        counts[j] = w[j];
        for (int a = 0; a < 3; ++a) mean[3 * j + a] = weighted[4 * j + 1 + a] / w[j];
        mixture_lanes::scatter_means(mean[3 * j], mean[3 * j + 1], mean[3 * j + 2], &meanTerms[12 * j]);
      }
      stage.store(1, std::memory_order_release);
    };
    const auto second_done = [&]() {
      for (int64_t j = 0; j < k; ++j) weights[j] = counts[j] / static_cast<double>(m_n);
      stage.store(2, std::memory_order_release);
    };
    if (chunks == 0) {  // no points: nothing to wait for
      first_done();
      second_done();
    }
    const auto first_pass = [&](int64_t c) {
      double* block = partial.get() + c * 6 * k;
      std::fill(block, block + 4 * k, 0.0);
      const int64_t begin = c * kPointChunk, end = std::min(m_n, (c + 1) * kPointChunk);
      if (pruning) {
        // Each column renumbered, normalised and summed while in cache.
        for (int64_t b = begin / Columns::kBlockColumns; b * Columns::kBlockColumns < end; ++b)
          m_r.remap_block(
              b, [&](Row row) { return m_pendingRemap[row]; },
              [&](int64_t i, const typename Columns::Column& col) {
                normalise(col.rows, col.values, col.size, k, parity(i, k));
                mixture_lanes::weighted_sums(col.rows, col.values, col.size, coords + 3 * i, block);
              });
      } else {
        for (int64_t i = begin; i < end; ++i) {
          const typename Columns::Column col = m_r.column(i);
          mixture_lanes::weighted_sums(col.rows, col.values, col.size, coords + 3 * i, block);
        }
      }
      if (first.add(c, 4, k, partial.get(), weighted.data())) first_done();
    };
    // The last reading of R (the E-step makes a new one): each chunk's blocks
    // go as soon as they are read.
    const auto second_pass = [&](int64_t c) {
      if (!wait_for(1)) return;
      double* block = partial.get() + c * 6 * k;
      std::fill(block, block + 6 * k, 0.0);
      const int64_t begin = c * kPointChunk, end = std::min(m_n, (c + 1) * kPointChunk);
      for (int64_t i = begin; i < end; ++i) {
        const typename Columns::Column col = m_r.column(i);
        mixture_lanes::scatter_sums(col.rows, col.values, col.size, coords + 3 * i, meanTerms.data(), block);
      }
      for (int64_t b = begin / Columns::kBlockColumns; b * Columns::kBlockColumns < end; ++b) m_r.release_block(b);
      if (second.add(c, 6, k, partial.get(), scatter.data())) second_done();
    };
    const auto finish_components = [&](int64_t batch) {
      if (!wait_for(2)) return;
      for (int64_t j = batch * kComponentBatch; j < std::min(k, (batch + 1) * kComponentBatch); ++j) {
        // A component without any weight keeps its last mean and covariance; its
        // weight of 0 then gives it no responsibility (instead of NaN everywhere).
        if (w[j] > 0.0) {
          const double* q = &scatter[6 * j];
          const double xx = q[0] / w[j], xy = q[1] / w[j], xz = q[2] / w[j];
          const double yy = q[3] / w[j], yz = q[4] / w[j], zz = q[5] / w[j];
          double m[9] = {xx + 1.0, xy, xz, xy, yy + 1.0, yz, xz, yz, zz + 1.0};
          regularise_covariance(m);
          Component& comp = m_comps[j];
          comp.mean = Eigen::Vector3d(mean[3 * j], mean[3 * j + 1], mean[3 * j + 2]);
          for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) comp.cov(a, b) = m[a * 3 + b];
        }
        density_form(j, weights[j]);
        m_grid.set_reach(static_cast<size_t>(j), m_reach[static_cast<size_t>(j)]);
      }
      if (batchesDone.fetch_add(1, std::memory_order_acq_rel) + 1 < batches) return;
      gridStart = omp_get_wtime();
      stage.store(3, std::memory_order_release);
    };
    const auto grid_row = [&](int64_t item) {
      if (wait_for(3)) m_grid.build_row(m_reach, item);
    };
    // Items are taken in order (from `next`, whatever order the loop hands
    // out its own), so every item a waiting one needs is already being done
    // by a thread that does not wait for it.
    std::atomic<int64_t> next{0};
    parallel_items(2 * chunks + batches + gridItems, threads(), [&](int64_t) {
      const int64_t item = next.fetch_add(1, std::memory_order_relaxed);
      try {
        if (item < chunks)
          first_pass(order[static_cast<size_t>(item)]);
        else if (item < 2 * chunks)
          second_pass(order[static_cast<size_t>(item - chunks)]);
        else if (item < 2 * chunks + batches)
          finish_components(item - 2 * chunks);
        else
          grid_row(item - 2 * chunks - batches);
      } catch (...) {
        failed.store(true, std::memory_order_relaxed);
        throw;
      }
    });
    if (pruning) {
      m_r.set_rows(k);
      m_pendingRemap.clear();
    }
    return omp_get_wtime() - gridStart;
  }

  // Component j's row of the E-step's table (the inverse's six distinct
  // entries, the mean and the factor w / sqrt(det C)) and its reach.
  void density_form(int64_t j, double weight) {
    const Component& comp = m_comps[j];
    const Eigen::Matrix3d inv = comp.cov.inverse();
    const double det = comp.cov.determinant();
    double* t = &m_forms[static_cast<size_t>(j) * mixture_lanes::kFormStride];
    t[0] = inv(0, 0);
    t[1] = inv(0, 1) + inv(1, 0);
    t[2] = inv(0, 2) + inv(2, 0);
    t[3] = inv(1, 1);
    t[4] = inv(1, 2) + inv(2, 1);
    t[5] = inv(2, 2);
    t[6] = comp.mean.x();
    t[7] = comp.mean.y();
    t[8] = comp.mean.z();
    t[9] = weight > 0.0 ? weight / std::sqrt(det) : 0.0;
    ComponentReach& reach = m_reach[static_cast<size_t>(j)];
    reach = bounded_reach(comp.mean, comp.cov, inv, t);
    // No weight: 0 * exp(finite) is 0 at every point.
    if (t[9] == 0.0 && reach.kind == ComponentReach::kBounded) reach.kind = ComponentReach::kNowhere;
  }

  // R(k, i) = w_k / sqrt(det C_k) * exp(-0.5 d^T C_k^-1 d), then normalised;
  // only the components that can reach a point are evaluated for it (the
  // M-step made the reach grid). The blocks are made by the smoothing.
  void prepare_densities() {
    m_r.clear();  // the E-step reads no responsibility
    m_pendingRemap.clear();
    m_r.reset(m_k, m_n);
    for (int64_t b = 0; b < m_r.block_count(); ++b) m_blockState[b].store(0, std::memory_order_relaxed);
  }

  // Blocks first..last of the E-step made. Each block is made by the first
  // thread that claims it: this one makes every block nobody has claimed yet,
  // and as many blocks beyond as there are other threads, so that the
  // smoothing blocks taken next find theirs made instead of waiting for them;
  // then it waits for those that others are making, making blocks further on
  // meanwhile. A failed block fails every thread that needs it.
  void make_density_blocks(int64_t first, int64_t last) {
    const int64_t blocks = m_r.block_count();
    for (int64_t b = first; b <= last; ++b) claim_density_block(b);
    const int64_t others = omp_get_num_threads() - 1;  // the team running the smoothing
    int64_t ahead = last + 1;
    for (; ahead < std::min(blocks, last + 1 + others); ++ahead) claim_density_block(ahead);
    constexpr int64_t kWaitAhead = 4;  // more blocks made while waiting, at most
    const int64_t end = std::min(blocks, ahead + kWaitAhead);
    for (int64_t b = first; b <= last; ++b) {
      int seen;
      while ((seen = m_blockState[b].load(std::memory_order_acquire)) == 1)
        if (ahead < end)
          claim_density_block(ahead++);
        else
          std::this_thread::yield();
      if (seen == 3) throw std::bad_alloc();
    }
  }

  // Makes block b unless another thread has claimed it.
  void claim_density_block(int64_t b) {
    std::atomic<int>& state = m_blockState[b];
    int seen = state.load(std::memory_order_acquire);
    if (seen != 0 || !state.compare_exchange_strong(seen, 1, std::memory_order_acq_rel)) return;
    try {
      make_density_block(b);
    } catch (...) {
      state.store(3, std::memory_order_release);
      throw;
    }
    state.store(2, std::memory_order_release);
  }

  void make_density_block(int64_t b) {
    const auto start = std::chrono::steady_clock::now();
    Scratch<Row>& s = scratch();
    mixture_lanes::LaneScratch<Row>& ls = s.lanes;
    ls.fit(m_k);
    typename Columns::BlockWriter& writer = s.writer;  // free: made before a smoothing block begins
    writer.begin();
    int64_t tried = 0, found = 0;
    const int64_t end = m_r.block_end(b);
    for (int64_t first = m_r.block_begin(b); first < end;) {
      // Up to four points of one grid cell share their candidates.
      const int32_t slot = m_grid.slot(first);
      int count = 1;
      while (count < mixture_lanes::kLanes && first + count < end && m_grid.slot(first + count) == slot) ++count;
      alignas(32) double xs[mixture_lanes::kLanes], ys[mixture_lanes::kLanes], zs[mixture_lanes::kLanes];
      for (int p = 0; p < mixture_lanes::kLanes; ++p) {
        const int64_t i = first + std::min(p, count - 1);
        xs[p] = m_x(0, i);
        ys[p] = m_x(1, i);
        zs[p] = m_x(2, i);
        ls.count[p] = 0;
      }
      int64_t candidates = 0;
      const int32_t* cands = m_grid.candidates(first, candidates);
      int parities[mixture_lanes::kLanes];
      for (int p = 0; p < mixture_lanes::kLanes; ++p) parities[p] = parity(first + p, m_k);
      ls.sums.begin(m_k, parities);
      mixture_lanes::densities(ls, cands, candidates, m_forms.data(), xs, ys, zs, count);
      tried += candidates * count;
      for (int p = 0; p < count; ++p) {
        found += ls.count[p];
        normalise_into<Row>(writer, ls.rows[p], ls.values[p], ls.count[p], ls.sums.sum(p));
      }
      first += count;
    }
    writer.store(m_r, b);
    m_candidates += tried;
    m_entries += found;
    m_densityTicks += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  }

  // Components labelled by 25 points or fewer are dropped; the rest keep
  // their order. R itself is pruned and renormalised by the next M-step's
  // first pass as it reads it (or by apply_pruning): one pass fewer.
  void prune(const std::vector<int>& labels) {
    std::vector<int> perLabel(static_cast<size_t>(m_k), 0);
    for (const int l : labels)
      if (l < m_k) ++perLabel[l];
    std::vector<int64_t> remap(static_cast<size_t>(m_k), -1);
    int64_t kk = 0;
    for (int64_t c = 0; c < m_k; ++c)
      if (perLabel[c] > kKeepCount) remap[c] = kk++;
    if (kk == m_k) return;
    m_pendingRemap.swap(remap);
    std::vector<Component> kept;
    kept.reserve(static_cast<size_t>(kk));
    for (int64_t c = 0; c < m_k; ++c)
      if (m_pendingRemap[c] >= 0) kept.push_back(m_comps[c]);
    m_comps.swap(kept);
    m_k = kk;
  }

  // R keeps only the kept rows, renumbered, and every column is normalised again.
  void apply_pruning() {
    if (m_pendingRemap.empty()) return;
    const int64_t kk = m_k;
    parallel_items(m_r.block_count(), threads(), [&](int64_t b) {
      m_r.remap_block(
          b, [&](Row row) { return m_pendingRemap[row]; },
          [&](int64_t i, const typename Columns::Column& col) { normalise(col.rows, col.values, col.size, kk, parity(i, kk)); });
    });
    m_r.set_rows(kk);
    m_pendingRemap.clear();
  }

  const VoxelList& m_points;
  const NeighbourLists& m_lists;
  const int64_t m_n;
  int64_t m_k;
  Eigen::Matrix3Xd m_x;
  std::vector<Component> m_comps;
  MemoryBudget m_budget;
  ReachGrid m_grid;
  int64_t m_gridBuilds = 0;  // builds of the grid so far
  NeighbourGrouping m_groups;
  Columns m_r;
  Columns m_work;
  std::vector<Scratch<Row>> m_scratch;
  std::vector<int64_t> m_lastUse;       // per block, the last block whose smoothing reads it
  std::vector<int64_t> m_releaseOrder;  // blocks by their last use
  std::vector<std::array<int64_t, 2>> m_reads;  // per block, the first and last block its smoothing reads
  // Per block of E-step densities: 0 not made, 1 being made, 2 made, 3 failed.
  std::unique_ptr<std::atomic<int>[]> m_blockState;
  std::vector<double> m_forms;  // the E-step's per-component table
  std::vector<ComponentReach> m_reach;  // where each component can be nonzero
  // A pruning not yet applied to R: old row -> new row or -1.
  std::vector<int64_t> m_pendingRemap;
  std::atomic<int64_t> m_candidates{0}, m_entries{0}, m_neighbourReads{0};  // work counts
  std::atomic<int64_t> m_densityTicks{0};  // nanoseconds in the E-step's blocks, all threads
};

}  // namespace

void run_sparse_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
                        ShapeList& shapes, SparseMixtureStats* stats) {
  SparseMixtureStats local;
  if (seeds.size() <= 65535) {
    Mixture<uint16_t>(points, seeds, lists).run(shapes, local);
  } else {
    Mixture<int32_t>(points, seeds, lists).run(shapes, local);
  }
  if (stats != nullptr) *stats = local;
}
