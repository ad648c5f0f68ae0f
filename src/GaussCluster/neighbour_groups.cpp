/*
 * Groups up to four points that follow each other along x and merges their neighbour lists, so
 * that a column several of them share is visited once. The constructor ranks the points by
 * position and marks the lists whose valid entries ascend in that rank. group_size extends a group
 * only over marked lists, and merge relies on this when it walks several lists in step, so its
 * count must come from group_size.
 */
#include "GaussCluster/neighbour_groups.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <numeric>

namespace {

// A named object, so that merge binds a reference to it and the pointers it takes stay valid after
// the loop.
const std::vector<int> kNoList;

}  // namespace

NeighbourGrouping::NeighbourGrouping(const VoxelList& points, const NeighbourLists& lists)
    : m_points(points), m_lists(lists), m_sorted(points.size(), 1) {
  const int64_t n = static_cast<int64_t>(points.size());
  // Each point's place in the order by position (then index), so that the
  // merge compares one int.
  std::vector<int32_t> order(points.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return before(a, b); });
  m_rank.resize(points.size());
  for (size_t r = 0; r < order.size(); ++r) m_rank[static_cast<size_t>(order[r])] = static_cast<int32_t>(r);
  for (int64_t i = 0; i < n && i < static_cast<int64_t>(lists.size()); ++i) {
    int32_t last = -1;
    for (const int j : lists[i]) {
      if (j < 1 || j > n) continue;
      // Equal ranks clear the mark too, so a list that repeats a neighbour in succession is
      // handled alone.
      if (last >= 0 && m_rank[last] >= m_rank[j - 1]) {
        m_sorted[i] = 0;
        break;
      }
      last = j - 1;
    }
  }
}

bool NeighbourGrouping::before(int32_t a, int32_t b) const {
  const Eigen::Vector3i& p = m_points[static_cast<size_t>(a)];
  const Eigen::Vector3i& q = m_points[static_cast<size_t>(b)];
  if (p.x() != q.x()) return p.x() < q.x();
  if (p.y() != q.y()) return p.y() < q.y();
  if (p.z() != q.z()) return p.z() < q.z();
  // The index breaks ties between points at one position, which keeps ranks distinct; merge takes
  // equal ranks to mean the same column.
  return a < b;
}

int NeighbourGrouping::group_size(int64_t first, int64_t end) const {
  if (!m_sorted[static_cast<size_t>(first)]) return 1;
  int count = 1;
  while (count < lanes::kLanes && first + count < end) {
    const int64_t i = first + count;
    const Eigen::Vector3i& p = m_points[static_cast<size_t>(i - 1)];
    const Eigen::Vector3i& q = m_points[static_cast<size_t>(i)];
    // Points at x = 4, 5, 7 with equal y and z give a group of 2.
    if (!m_sorted[static_cast<size_t>(i)] || q.x() != p.x() + 1 || q.y() != p.y() || q.z() != p.z()) break;
    ++count;
  }
  return count;
}

void NeighbourGrouping::merge(int64_t first, int count, MergedNeighbours& out) const {
  const int64_t n = static_cast<int64_t>(m_points.size());
  out.columns.clear();
  out.takers.clear();
  out.count = count;
  const int* at[lanes::kLanes];
  const int* end[lanes::kLanes];
  for (int p = 0; p < lanes::kLanes; ++p) {
    const int64_t i = first + p;
    const std::vector<int>& list =
        p < count && i < static_cast<int64_t>(m_lists.size()) ? m_lists[static_cast<size_t>(i)] : kNoList;
    at[p] = list.data();
    end[p] = list.data() + list.size();
    // Repeated entries count each time; lanes from count on get 0.
    int used = 0;
    for (const int j : list) used += (j >= 1 && j <= n) ? 1 : 0;
    out.used[p] = used;
  }
  // The next entry of list p that names a point (0-based), or -1.
  const auto head = [&](int p) -> int32_t {
    while (at[p] != end[p] && (*at[p] < 1 || *at[p] > n)) ++at[p];
    return at[p] != end[p] ? *at[p] - 1 : -1;
  };
  if (count == 1) {  // any list, as it stands
    for (int32_t j = head(0); j >= 0; ++at[0], j = head(0)) {
      out.columns.push_back(j);
      out.takers.push_back(1);
    }
    return;
  }
  // Above every rank, so an exhausted list never wins the minimum.
  constexpr int32_t kDone = INT32_MAX;
  int32_t headOf[lanes::kLanes], rankOf[lanes::kLanes];
  for (int p = 0; p < count; ++p) {
    headOf[p] = head(p);
    rankOf[p] = headOf[p] >= 0 ? m_rank[static_cast<size_t>(headOf[p])] : kDone;
  }
  // Each pass emits the lowest rank and advances every list holding it, so each point still meets
  // its neighbours in its own list's order. Ranks {2, 5} and {5, 9} give takers 1, 3, 2.
  for (;;) {
    int32_t best = rankOf[0];
    for (int p = 1; p < count; ++p) best = std::min(best, rankOf[p]);
    if (best == kDone) return;
    uint8_t takers = 0;
    int32_t column = -1;
    for (int p = 0; p < count; ++p)
      if (rankOf[p] == best) {  // ranks are distinct per point: the same column
        takers |= uint8_t(1u << p);
        column = headOf[p];
        ++at[p];
        headOf[p] = head(p);
        rankOf[p] = headOf[p] >= 0 ? m_rank[static_cast<size_t>(headOf[p])] : kDone;
      }
    out.columns.push_back(column);
    out.takers.push_back(takers);
  }
}
