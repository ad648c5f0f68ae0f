#include "dataobjects/tree_rebuild.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "dataobjects/curve_point_grid.h"

namespace {

using Topology = NaryTree<CurveNode>;
using TopologyNode = Topology::Node;

constexpr double kMergeJunctionDistance = 0.01;
constexpr double kDoubledPointTolerance = 0.1;

double Distance(const Point5D& a, const Point5D& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool Finite(const Point5D& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Whether every node after the first names a curve of its own.
bool NamesCurvesOneToOne(const Topology& topology, std::size_t curveCount) {
  std::vector<bool> named(curveCount, false);
  auto it = topology.Begin();
  if (it == topology.End()) return true;
  for (++it; it != topology.End(); ++it) {
    const std::uint64_t k = it->m_curveIndex;
    if (k >= curveCount || named[k]) return false;
    named[k] = true;
  }
  return true;
}

// The first child, in child order, of one node whose curve starts where the
// node's curve ends (as MergeCurveIntoParent chooses it). A few children are
// scanned; a node that gathers many, as one continued through a long run of
// forks does, has its children's first points looked up by unit cell.
class ContinuingChild {
public:
  // fronts: the first point of every curve, not finite for an empty one.
  ContinuingChild(const std::vector<Point5D>& fronts, TopologyNode* parent) : m_fronts(fronts), m_parent(parent) {}

  TopologyNode* Find(const Point5D& end) {
    if (!m_indexed) {
      std::size_t scanned = 0;
      TopologyNode* n = m_parent->firstChild;
      for (; n && scanned < kScanLimit; n = n->nextSibling, ++scanned) {
        if (Continues(n, end)) return n;
      }
      if (!n) return nullptr;
      Index();
    }
    if (!Finite(end)) return nullptr;
    std::int64_t xs[3], ys[3], zs[3];
    const int nx = CurvePointGrid::CellsOnAxis(end.x, kMergeJunctionDistance, xs);
    const int ny = CurvePointGrid::CellsOnAxis(end.y, kMergeJunctionDistance, ys);
    const int nz = CurvePointGrid::CellsOnAxis(end.z, kMergeJunctionDistance, zs);
    TopologyNode* best = nullptr;
    std::uint64_t bestOrder = 0;
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j)
        for (int k = 0; k < nz; ++k) {
          const auto cell = m_cells.find(Key(xs[i], ys[j], zs[k]));
          if (cell == m_cells.end()) continue;
          for (const auto& [order, node] : cell->second) {
            if ((!best || order < bestOrder) && Continues(node, end)) {
              best = node;
              bestOrder = order;
            }
          }
        }
    return best;
  }

  // `merged` leaves the children; its children, from `first` on, follow the last.
  void Merged(TopologyNode* merged, TopologyNode* first) {
    if (!m_indexed) return;
    const auto cell = m_cells.find(KeyOf(merged));
    if (cell != m_cells.end()) {
      auto& list = cell->second;
      list.erase(std::find_if(list.begin(), list.end(), [merged](const auto& e) { return e.second == merged; }));
    }
    for (TopologyNode* n = first; n; n = n->nextSibling) Add(n);
  }

private:
  static constexpr std::size_t kScanLimit = 32;

  bool Continues(const TopologyNode* n, const Point5D& end) const {
    return Distance(m_fronts[static_cast<std::size_t>(n->data.m_curveIndex)], end) < kMergeJunctionDistance;
  }

  static std::uint64_t Key(std::int64_t x, std::int64_t y, std::int64_t z) {
    // Cells far apart may share a key; the exact test sorts them out.
    return (static_cast<std::uint64_t>(x) & 0x1FFFFF) | (static_cast<std::uint64_t>(y) & 0x1FFFFF) << 21 |
           (static_cast<std::uint64_t>(z) & 0x1FFFFF) << 42;
  }

  std::uint64_t KeyOf(const TopologyNode* n) const {
    const Point5D& p = m_fronts[static_cast<std::size_t>(n->data.m_curveIndex)];
    return Key(CurvePointGrid::CellOf(p.x), CurvePointGrid::CellOf(p.y), CurvePointGrid::CellOf(p.z));
  }

  void Add(TopologyNode* n) {
    const std::uint64_t order = m_nextOrder++;
    // A child without a finite first point never continues anything.
    if (!Finite(m_fronts[static_cast<std::size_t>(n->data.m_curveIndex)])) return;
    m_cells[KeyOf(n)].emplace_back(order, n);
  }

  void Index() {
    m_indexed = true;
    for (TopologyNode* n = m_parent->firstChild; n; n = n->nextSibling) Add(n);
  }

  const std::vector<Point5D>& m_fronts;
  TopologyNode* m_parent;
  bool m_indexed = false;
  std::uint64_t m_nextOrder = 0;
  std::unordered_map<std::uint64_t, std::vector<std::pair<std::uint64_t, TopologyNode*>>> m_cells;
};

// Merging when every node names a curve of its own. A join changes only the
// joining node's curve end and children, never what decides a join earlier
// in pre-order; so one pre-order walk that joins at each node until nothing
// continues it does what restarting the walk after every join does. The
// joined curves are dropped and the nodes renumbered once, at the end.
int MergeAlongOneWalk(std::vector<TreeCurvePoints>& curves, Topology& topology) {
  int merges = 0;
  std::vector<bool> joined(curves.size(), false);
  // A join only lengthens a curve at its end: the first points stay, and the
  // tests read them from one compact list.
  constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
  std::vector<Point5D> fronts(curves.size(), Point5D{kNone, kNone, kNone, 0, 0});
  for (std::size_t c = 0; c < curves.size(); ++c)
    if (!curves[c].empty()) fronts[c] = curves[c].front();
  auto it = topology.Begin();
  if (it == topology.End()) return 0;
  for (++it; it != topology.End(); ++it) {
    TopologyNode* node = it.node();
    const std::size_t id = static_cast<std::size_t>(node->data.m_curveIndex);
    if (!node->firstChild || curves[id].empty()) continue;
    ContinuingChild children(fronts, node);
    while (TopologyNode* child = children.Find(curves[id].back())) {
      const std::size_t removed = static_cast<std::size_t>(child->data.m_curveIndex);
      curves[id].insert(curves[id].end(), curves[removed].begin(), curves[removed].end());
      TopologyNode* firstMoved = child->firstChild;
      topology.MoveChildren(node, child);
      children.Merged(child, firstMoved);
      topology.Erase(child);
      joined[removed] = true;
      ++merges;
    }
  }
  if (merges == 0) return 0;

  std::vector<std::uint64_t> newIndex(curves.size(), 0);
  std::size_t kept = 0;
  for (std::size_t c = 0; c < curves.size(); ++c) {
    if (joined[c]) continue;
    newIndex[c] = kept;
    if (kept != c) curves[kept] = std::move(curves[c]);
    ++kept;
  }
  curves.resize(kept);
  it = topology.Begin();
  for (++it; it != topology.End(); ++it) it->m_curveIndex = newIndex[static_cast<std::size_t>(it->m_curveIndex)];
  return merges;
}

void ClampPoints(std::vector<TreeCurvePoints>& curves, int a, int b, int c) {
  for (auto& curve : curves) {
    for (Point5D& p : curve) {
      if (a > 0 && b > 0 && c > 0) {
        p.x = std::clamp(p.x, 0.0, static_cast<double>(a));
        p.y = std::clamp(p.y, 0.0, static_cast<double>(b));
        p.z = std::clamp(p.z, 0.0, static_cast<double>(c));
      } else {
        if (p.x < 0) p.x = 0;
        if (p.y < 0) p.y = 0;
        if (p.z < 0) p.z = 0;
      }
    }
  }
}

}  // namespace

bool NeuronTree::MergeCurveIntoParent(std::size_t curveIndex) {
  auto it = m_topology.Begin();
  if (it == m_topology.End()) return false;
  for (++it; it != m_topology.End(); ++it) {
    if (it->m_curveIndex == curveIndex) break;
  }
  if (it == m_topology.End() || curveIndex >= m_curves.size()) return false;
  TopologyNode* parent = it.node();
  if (!parent->firstChild || m_curves[curveIndex].empty()) return false;
  const Point5D end = m_curves[curveIndex].back();

  TopologyNode* child = nullptr;
  for (TopologyNode* n = parent->firstChild; n; n = n->nextSibling) {
    const std::uint64_t ci = n->data.m_curveIndex;
    if (ci >= m_curves.size() || ci == curveIndex || m_curves[ci].empty()) continue;
    if (Distance(m_curves[ci].front(), end) < kMergeJunctionDistance) {
      child = n;
      break;
    }
  }
  if (!child) return false;

  const std::size_t removed = static_cast<std::size_t>(child->data.m_curveIndex);
  TreeCurvePoints& target = m_curves[curveIndex];
  target.insert(target.end(), m_curves[removed].begin(), m_curves[removed].end());
  m_curves.erase(m_curves.begin() + static_cast<long>(removed));
  m_topology.MoveChildren(parent, child);
  m_topology.Erase(child);
  DecreaseTreeIDs(removed);
  return true;
}

int NeuronTree::MergeCurves(int a, int b, int c, int mode) {
  int merges = 0;
  if (NamesCurvesOneToOne(m_topology, m_curves.size())) {
    merges = MergeAlongOneWalk(m_curves, m_topology);
  } else {
    // Several nodes name one curve, or a node names none: each join may
    // renumber what an earlier node names, so the walk restarts after each.
    bool merged = true;
    while (merged) {
      merged = false;
      auto it = m_topology.Begin();
      if (it == m_topology.End()) break;
      for (++it; it != m_topology.End(); ++it) {
        if (it->m_curveIndex != CurveNode::kRootIndex &&
            MergeCurveIntoParent(static_cast<std::size_t>(it->m_curveIndex))) {
          ++merges;
          merged = true;
          break;  // the walk restarts from the beginning
        }
      }
    }
  }
  if (mode == 1) ClampPoints(m_curves, a, b, c);
  return merges;
}

int NeuronTree::MergeNearPoints(int a, int b, int c, int mode) {
  // The joins first, then the doubled points, then the clamping of mode 1.
  const int merges = MergeCurves(a, b, c, 0);
  for (auto& curve : m_curves) {
    // A point goes when it lies within the tolerance of the point before it
    // as the curve stood; exactly those, so a real point on the x = 0 face stays.
    if (curve.size() < 2) continue;
    Point5D before = curve[0];
    std::size_t out = 1;
    for (std::size_t i = 1; i < curve.size(); ++i) {
      const Point5D p = curve[i];
      const bool doubled = std::fabs(p.x - before.x) < kDoubledPointTolerance &&
                           std::fabs(p.y - before.y) < kDoubledPointTolerance &&
                           std::fabs(p.z - before.z) < kDoubledPointTolerance;
      before = p;
      if (!doubled) curve[out++] = p;
    }
    curve.resize(out);
  }
  if (mode == 1) ClampPoints(m_curves, a, b, c);
  return merges;
}
