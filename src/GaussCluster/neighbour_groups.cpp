#include "GaussCluster/neighbour_groups.h"

namespace {

const std::vector<int> kNoList;

}  // namespace

NeighbourGrouping::NeighbourGrouping(const VoxelList& points, const NeighbourLists& lists)
    : m_points(points), m_lists(lists), m_sorted(points.size(), 1) {
  const int64_t n = static_cast<int64_t>(points.size());
  for (int64_t i = 0; i < n && i < static_cast<int64_t>(lists.size()); ++i) {
    int32_t last = -1;
    for (const int j : lists[i]) {
      if (j < 1 || j > n) continue;
      if (last >= 0 && !before(last, j - 1)) {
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
  return a < b;
}

int NeighbourGrouping::group_size(int64_t first, int64_t end) const {
  if (!m_sorted[static_cast<size_t>(first)]) return 1;
  int count = 1;
  while (count < lanes::kLanes && first + count < end) {
    const int64_t i = first + count;
    const Eigen::Vector3i& p = m_points[static_cast<size_t>(i - 1)];
    const Eigen::Vector3i& q = m_points[static_cast<size_t>(i)];
    if (!m_sorted[static_cast<size_t>(i)] || q.x() != p.x() + 1 || q.y() != p.y() || q.z() != p.z()) break;
    ++count;
  }
  return count;
}

void NeighbourGrouping::merge(int64_t first, int count, MergedNeighbours& out) const {
  const int64_t n = static_cast<int64_t>(m_points.size());
  out.columns.clear();
  out.takers.clear();
  const std::vector<int>* list[lanes::kLanes];
  size_t at[lanes::kLanes] = {0, 0, 0, 0};
  for (int p = 0; p < lanes::kLanes; ++p) {
    const int64_t i = first + p;
    list[p] = p < count && i < static_cast<int64_t>(m_lists.size()) ? &m_lists[static_cast<size_t>(i)] : &kNoList;
    int used = 0;
    for (const int j : *list[p]) used += (j >= 1 && j <= n) ? 1 : 0;
    out.used[p] = used;
  }
  // The next entry of list p that names a point, or -1.
  const auto head = [&](int p) -> int32_t {
    const std::vector<int>& l = *list[p];
    while (at[p] < l.size() && (l[at[p]] < 1 || l[at[p]] > n)) ++at[p];
    return at[p] < l.size() ? l[at[p]] - 1 : -1;
  };
  if (count == 1) {  // any list, as it stands
    for (int32_t j = head(0); j >= 0; ++at[0], j = head(0)) {
      out.columns.push_back(j);
      out.takers.push_back(1);
    }
    return;
  }
  for (;;) {
    int32_t next = -1;
    for (int p = 0; p < count; ++p) {
      const int32_t j = head(p);
      if (j >= 0 && (next < 0 || before(j, next))) next = j;
    }
    if (next < 0) return;
    uint8_t takers = 0;
    for (int p = 0; p < count; ++p)
      if (head(p) == next) {
        takers |= uint8_t(1u << p);
        ++at[p];
      }
    out.columns.push_back(next);
    out.takers.push_back(takers);
  }
}
