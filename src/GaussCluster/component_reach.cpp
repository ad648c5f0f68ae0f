/*
 * Finds which Gaussian components can be non-zero near which points, so that the others can be
 * left out. bounded_reach turns a component into a box and a distance bound, and the ReachGrid
 * constructor sorts the points into cells and numbers the occupied ones as slots. build then
 * stores the reaches and makes each slot's component list, row by row. The tests err towards
 * keeping a component, so a list may name one that is zero at all of its points.
 */
#include "GaussCluster/component_reach.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "GaussCluster/parallel_items.h"

namespace {

// exp(-q / 2) is +0 in double for q > 1492.
constexpr double kZeroBeyond = 1492.0;
// Relative margin on every bound: rounding in q is many orders smaller.
constexpr double kMargin = 1.01;
// Grids larger than this many cells get coarser cells.
constexpr int64_t kMaxCells = int64_t(1) << 24;

bool finite(const double* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

}  // namespace

ComponentReach bounded_reach(const Eigen::Vector3d& mean, const Eigen::Matrix3d& cov,
                             const Eigen::Matrix3d& inverse, const double form[6]) {
  ComponentReach r;
  // The kind becomes kBounded only at the very end, so each early return leaves a component that
  // is kept in every cell.
  r.kind = ComponentReach::kEverywhere;
  for (int a = 0; a < 3; ++a) r.mean[a] = mean(a);
  for (int f = 0; f < 6; ++f) r.form[f] = form[f];
  if (!finite(mean.data(), 3) || !finite(cov.data(), 9) || !finite(inverse.data(), 9) || !finite(form, 6))
    return r;
  // The radius is about 39.01 standard deviations. A variance of 4 along an axis then gives a half
  // extent of about 78.8; a negative variance is taken as 0 to keep the root real.
  r.radius = std::sqrt(kZeroBeyond) * kMargin;
  // The box around {d : d^T C^-1 d <= r^2} has half extents r sqrt(C_aa).
  for (int a = 0; a < 3; ++a) r.half[a] = r.radius * std::sqrt(std::max(cov(a, a), 0.0)) * kMargin + 1e-6;
  // sqrt(q(p)) >= sqrt(q(c)) - |p - c| sqrt(lambda_max(C^-1)), and the
  // Frobenius norm bounds the largest eigenvalue.
  r.spread = std::sqrt(inverse.norm()) * kMargin;
  // Finite entries can still overflow in the norm, so the derived bounds are checked as well.
  if (!std::isfinite(r.spread) || !finite(r.half, 3)) return r;
  r.kind = ComponentReach::kBounded;
  return r;
}

ReachGrid::ReachGrid(const VoxelList& points) {
  if (points.empty()) return;
  int hi[3];
  for (int a = 0; a < 3; ++a) m_lo[a] = hi[a] = points[0](a);
  for (const Eigen::Vector3i& p : points)
    for (int a = 0; a < 3; ++a) {
      m_lo[a] = std::min(m_lo[a], p(a));
      hi[a] = std::max(hi[a], p(a));
    }
  // Also sets m_size for the current m_cell, so the last call in the loop below leaves the two in
  // step. Coordinates 0 to 1000 on each axis give 501^3 cells at size 2, which is too many, and
  // 251^3 = 15,813,251 at size 4, which fits.
  const auto cells = [&] {
    int64_t total = 1;
    for (int a = 0; a < 3; ++a) {
      m_size[a] = static_cast<int>((int64_t(hi[a]) - m_lo[a]) / m_cell + 1);
      total *= m_size[a];
    }
    return total;
  };
  while (cells() > kMaxCells) m_cell *= 2;
  // Farthest a voxel can lie from the centre of its cell. Voxels are whole numbers, so a cell of
  // size 4 spans 3 between its outer ones: 3 * sqrt(3) / 2 = 2.6 before the margins.
  m_delta = (m_cell - 1) * std::sqrt(3.0) / 2.0 * kMargin + 1e-6;

  // Slots are numbered in cell order, so that the slots of one row of cells
  // are consecutive and each row's lists can be counted and placed alone.
  m_slotOfCell.assign(static_cast<size_t>(cells()), -1);
  m_slotOfPoint.resize(points.size());
  std::vector<int64_t> cellOfPoint(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const int cx = int((int64_t(points[i].x()) - m_lo[0]) / m_cell);
    const int cy = int((int64_t(points[i].y()) - m_lo[1]) / m_cell);
    const int cz = int((int64_t(points[i].z()) - m_lo[2]) / m_cell);
    cellOfPoint[i] = (int64_t(cz) * m_size[1] + cy) * m_size[0] + cx;
    // 0 only marks the cell as occupied here; the row loop below replaces it by the slot number,
    // and empty cells stay -1.
    m_slotOfCell[static_cast<size_t>(cellOfPoint[i])] = 0;
  }
  const int64_t rows = int64_t(m_size[1]) * m_size[2];
  int32_t slots = 0;
  for (int64_t row = 0; row < rows; ++row) {
    const int32_t first = slots;
    int32_t* cells = m_slotOfCell.data() + row * m_size[0];
    for (int cx = 0; cx < m_size[0]; ++cx)
      if (cells[cx] == 0) cells[cx] = slots++;
    if (slots > first) {
      m_occupiedRows.push_back(static_cast<int32_t>(row));
      m_rowSlots.push_back(first);
    }
  }
  // The closing entry lets row i own slots m_rowSlots[i] up to m_rowSlots[i + 1], the last row
  // included. Rows with 2, 0 and 3 occupied cells give m_occupiedRows {0, 2} and m_rowSlots {0, 2,
  // 5}.
  m_rowSlots.push_back(slots);
  m_slotPoints.assign(static_cast<size_t>(slots), 0);
  for (size_t i = 0; i < points.size(); ++i) {
    m_slotOfPoint[i] = m_slotOfCell[static_cast<size_t>(cellOfPoint[i])];
    ++m_slotPoints[m_slotOfPoint[i]];
  }
  m_slotLists.assign(m_slotPoints.size(), nullptr);
  m_slotCounts.assign(m_slotPoints.size(), 0);
  m_rowLists.resize(m_occupiedRows.size());
}

ReachGrid::CellRange ReachGrid::cell_range(const ComponentReach& r) const {
  CellRange range;
  for (int a = 0; a < 3; ++a) {
    if (r.kind == ComponentReach::kEverywhere) {
      range.lo[a] = 0;
      range.hi[a] = m_size[a] - 1;
      continue;
    }
    const double lo = std::floor((r.mean[a] - r.half[a] - m_lo[a]) / m_cell);
    const double hi = std::floor((r.mean[a] + r.half[a] - m_lo[a]) / m_cell);
    // Clamping happens in double because a far bound may not fit an int. The limits differ so that
    // a box outside the grid gives lo > hi: with 10 cells of size 4 from 0, mean 100 and half 3
    // give lo 10 and hi 9, while mean 10 gives cells 1 to 3.
    range.lo[a] = static_cast<int>(std::clamp(lo, 0.0, double(m_size[a])));
    range.hi[a] = static_cast<int>(std::clamp(hi, -1.0, double(m_size[a] - 1)));
  }
  if (r.kind == ComponentReach::kNowhere) range.hi[0] = range.lo[0] - 1;
  return range;
}

bool ReachGrid::reaches_cell(const ComponentReach& r, int cx, int cy, int cz) const {
  if (r.kind == ComponentReach::kEverywhere) return true;
  // Centre of the cell's voxels, not of its cube: voxels 0 to 3 have their centre at 1.5.
  const double half = (m_cell - 1) / 2.0;
  const double dx = m_lo[0] + double(cx) * m_cell + half - r.mean[0];
  const double dy = m_lo[1] + double(cy) * m_cell + half - r.mean[1];
  const double dz = m_lo[2] + double(cz) * m_cell + half - r.mean[2];
  const double* f = r.form;
  // Each cross term is added once, so f[1], f[2] and f[4] must hold both symmetric halves.
  const double q = f[0] * dx * dx + f[1] * dx * dy + f[2] * dx * dz + f[3] * dy * dy + f[4] * dy * dz +
                   f[5] * dz * dz;
  const double limit = r.radius + m_delta * r.spread;
  // If the centre is farther than the radius plus the most that q's root can drop within the cell,
  // no voxel in it is reached. The negated test keeps the component when q is NaN.
  return !(q > limit * limit);
}

void ReachGrid::build(const std::vector<ComponentReach>& reach, bool threads) {
  start_build(reach.size());
  for (size_t c = 0; c < reach.size(); ++c) set_reach(c, reach[c]);
  // Rows can run in parallel because each writes only its own list and its own slots. All reaches
  // must be set first, since every row reads m_ranges.
  parallel_items(row_items(), threads, [&](int64_t item) { build_row(reach, item); });
}

void ReachGrid::start_build(size_t components) {
  const int64_t rows = row_items();
  m_ranges.resize(components);
  // Each occupied row of cells makes the lists of its own slots, in one pass;
  // the rows whose lists were longest last time go first.
  m_order.resize(static_cast<size_t>(rows));
  for (int64_t item = 0; item < rows; ++item) m_order[item] = static_cast<int32_t>(item);
  // Before the first build all lists are empty, and the stable sort leaves the rows in grid order.
  // Long rows go first so that threads do not end up waiting for one started last.
  std::stable_sort(m_order.begin(), m_order.end(), [&](int32_t a, int32_t b) {
    return m_rowLists[static_cast<size_t>(a)].size() > m_rowLists[static_cast<size_t>(b)].size();
  });
}

// next is a place in m_order, not a row number.
void ReachGrid::build_row(const std::vector<ComponentReach>& reach, int64_t next) {
  const int64_t item = m_order[static_cast<size_t>(next)];
  const int32_t row = m_occupiedRows[static_cast<size_t>(item)];
  const int cz = row / m_size[1], cy = row % m_size[1];
  const int32_t* cells = m_slotOfCell.data() + int64_t(row) * m_size[0];
  const int32_t firstSlot = m_rowSlots[item], endSlot = m_rowSlots[item + 1];
  // (slot, component) pairs in component order.
  std::vector<std::pair<int32_t, int32_t>> pairs;
  for (size_t c = 0; c < reach.size(); ++c) {
    const CellRange& g = m_ranges[c];
    if (cz < g.lo[2] || cz > g.hi[2] || cy < g.lo[1] || cy > g.hi[1]) continue;
    for (int cx = g.lo[0]; cx <= g.hi[0]; ++cx)
      if (cells[cx] >= 0 && reaches_cell(reach[c], cx, cy, cz)) pairs.emplace_back(cells[cx], static_cast<int32_t>(c));
  }
  std::vector<int32_t>& lists = m_rowLists[static_cast<size_t>(item)];
  // Keep the room of a larger earlier build unless it is far too large.
  if (pairs.size() < lists.capacity() / 4) std::vector<int32_t>().swap(lists);
  lists.resize(pairs.size());
  // Counting sort by slot; the counts sit one place up, so the running sum yields start positions.
  // Pairs (5,0), (6,0), (5,2) with firstSlot 5 give {0, 2, 1}, then {0, 2, 3}: slot 5 starts at 0
  // with 2 entries, slot 6 at 2 with 1.
  std::vector<int64_t> cursor(static_cast<size_t>(endSlot - firstSlot) + 1, 0);
  for (const auto& p : pairs) ++cursor[static_cast<size_t>(p.first - firstSlot) + 1];
  for (size_t s = 1; s < cursor.size(); ++s) cursor[s] += cursor[s - 1];
  // Must come before the placing loop, which moves the cursors. The stored pointers hold until
  // this row's list is next resized.
  for (int32_t slot = firstSlot; slot < endSlot; ++slot) {
    const int64_t at = cursor[static_cast<size_t>(slot - firstSlot)];
    m_slotLists[static_cast<size_t>(slot)] = lists.data() + at;
    m_slotCounts[static_cast<size_t>(slot)] = cursor[static_cast<size_t>(slot - firstSlot) + 1] - at;
  }
  // Pairs are placed in the order found, so each slot's components stay ascending; the example
  // gives {0, 2, 0}.
  for (const auto& p : pairs) lists[static_cast<size_t>(cursor[static_cast<size_t>(p.first - firstSlot)]++)] = p.second;
}

// Counts point-component pairs without building lists: a component reaching a cell of 5 points
// adds 5. It takes its ranges from cell_range, so start_build need not have run.
int64_t ReachGrid::count_entries(const std::vector<ComponentReach>& reach, int64_t limit) const {
  int64_t total = 0;
  for (const ComponentReach& r : reach) {
    const CellRange g = cell_range(r);
    for (int cz = g.lo[2]; cz <= g.hi[2]; ++cz)
      for (int cy = g.lo[1]; cy <= g.hi[1]; ++cy) {
        const int32_t* cells = m_slotOfCell.data() + (int64_t(cz) * m_size[1] + cy) * m_size[0];
        for (int cx = g.lo[0]; cx <= g.hi[0]; ++cx)
          if (cells[cx] >= 0 && reaches_cell(r, cx, cy, cz)) {
            total += m_slotPoints[cells[cx]];
            // A result above limit is a partial count, good only for telling that the limit was
            // passed.
            if (total > limit) return total;
          }
      }
  }
  return total;
}
