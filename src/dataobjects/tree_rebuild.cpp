#include "dataobjects/tree_rebuild.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "dataobjects/curve_point_grid.h"

namespace {

using Topology = NaryTree<CurveNode>;
using TopologyNode = Topology::Node;

constexpr double kRootSearchLimit = 3.0;
constexpr double kRootNearestTolerance = 2.0;
constexpr double kContactTolerance = 0.3;
constexpr double kDiagnosticTolerance = 5.0;
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

void Print(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::cout << buffer;
}

// The console prefix of this file's error lines: " <file> <line>:".
void PrintWhere(int line) { Print(" %s %d:", "tree_rebuild.cpp", line); }

double Distance(const Point5D& a, const Point5D& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Type codes of the topology a rebuild starts from, per curve below `count`:
// the first node after the root, in pre-order, naming a curve sets it.
struct FlatTypes {
  std::vector<int> code;
  std::vector<bool> known;
};

FlatTypes TypeCodesOf(const Topology& topology, std::size_t count) {
  FlatTypes types{std::vector<int>(count, 0), std::vector<bool>(count, false)};
  if (topology.Size() <= 1) return types;
  auto it = topology.Begin();
  for (++it; it != topology.End(); ++it) {
    const std::uint64_t k = it->m_curveIndex;
    if (k < count && !types.known[k]) {
      types.known[k] = true;
      types.code[k] = it->m_typeCode;
    }
  }
  return types;
}

// The pending curves that have a flat type code. Each frontier curve's turn
// offers it every pending curve in ascending order, and every curve offered
// with a code sets the running code; so the code a curve attaches with is
// that of the largest coded curve up to it among those pending when the turn
// began. Curves only leave the set; a find is nearly constant time.
class CodedPending {
public:
  explicit CodedPending(const std::vector<bool>& member) : m_left(member.size() + 1) {
    // Position p stands for curve p - 1; position 0 for none.
    for (std::size_t p = 0; p < m_left.size(); ++p)
      m_left[p] = p == 0 || member[p - 1] ? static_cast<std::uint32_t>(p) : static_cast<std::uint32_t>(p - 1);
  }
  // The largest member below `curve`, or -1.
  long LargestBelow(std::size_t curve) { return static_cast<long>(Find(static_cast<std::uint32_t>(curve))) - 1; }
  long Largest() { return static_cast<long>(Find(static_cast<std::uint32_t>(m_left.size() - 1))) - 1; }
  void Remove(std::size_t curve) { m_left[curve + 1] = static_cast<std::uint32_t>(curve); }

private:
  std::uint32_t Find(std::uint32_t p) {
    std::uint32_t r = p;
    while (m_left[r] != r) r = m_left[r];
    while (m_left[p] != r) p = std::exchange(m_left[p], r);
    return r;
  }
  std::vector<std::uint32_t> m_left;  // a position itself when a member, else a position further left
};

// The tests of FindNearestPointOnCurve for a point of a pending curve.
bool Within(const CurvePointGrid::Entry& a, const Point5D& b, double tolerance) {
  return std::fabs(a.x - b.x) < tolerance && std::fabs(a.y - b.y) < tolerance && std::fabs(a.z - b.z) < tolerance;
}

double SumOfDifferences(const CurvePointGrid::Entry& a, const Point5D& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

// What one frontier curve touches of a pending curve: its first or last point
// within the contact tolerance of some point of the frontier curve, and the
// nearest of its points to the frontier curve's last and first point.
struct Contact {
  bool first = false;
  bool last = false;
  long nearLast = -1;
  double nearLastSum = 0;
  long nearFirst = -1;
  double nearFirstSum = 0;
};

// As FindNearestPointOnCurve keeps the earliest of equal sums.
void KeepNearer(long& best, double& bestSum, long index, double sum) {
  if (best == -1 || sum < bestSum || (sum == bestSum && index < best)) {
    best = index;
    bestSum = sum;
  }
}

// Reversals and splits of the tree's own curves, undone when the rebuild
// fails: the tree is then left as it was, and a rebuild that succeeds copies
// nothing.
class CurveEdits {
public:
  explicit CurveEdits(std::vector<TreeCurvePoints>& curves) : m_curves(curves) {}

  void Reverse(std::size_t k) {
    std::reverse(m_curves[k].begin(), m_curves[k].end());
    m_log.push_back({k, 0, 0, false});
  }
  // Appends a new curve holding points `from` to the end of curve k, which
  // keeps its first `keep` points (keep >= from); returns the new curve's
  // index. The list may reallocate: callers hold no reference into it.
  std::size_t Split(std::size_t k, std::size_t from, std::size_t keep) {
    TreeCurvePoints tail(m_curves[k].begin() + static_cast<long>(from), m_curves[k].end());
    m_curves.push_back(std::move(tail));
    m_curves[k].resize(keep);
    m_log.push_back({k, from, keep, true});
    return m_curves.size() - 1;
  }
  void Undo() {
    for (auto it = m_log.rbegin(); it != m_log.rend(); ++it) {
      TreeCurvePoints& curve = m_curves[it->curve];
      if (!it->split) {
        std::reverse(curve.begin(), curve.end());
        continue;
      }
      const TreeCurvePoints& tail = m_curves.back();
      curve.insert(curve.end(), tail.begin() + static_cast<long>(it->keep - it->from), tail.end());
      m_curves.pop_back();
    }
    m_log.clear();
  }

private:
  struct Edit {
    std::size_t curve, from, keep;
    bool split;
  };
  std::vector<TreeCurvePoints>& m_curves;
  std::vector<Edit> m_log;
};

void PrintContactReport(const char* style, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  Print("please check the %s style curve.\n", style);
  std::ostringstream line;
  line << "nid1, nid2, nid3, nid4: " << a << ' ' << b << ' ' << c << ' ' << d << '\n';
  std::cout << line.str();
}

}  // namespace

long FindNearestPointOnCurve(const Point5D& q, const std::vector<Point5D>& curve, double tolerance) {
  long best = -1;
  double bestSum = 100000.0;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const double dx = std::fabs(curve[i].x - q.x), dy = std::fabs(curve[i].y - q.y),
                 dz = std::fabs(curve[i].z - q.z);
    if (!(dx < tolerance && dy < tolerance && dz < tolerance)) continue;
    const double sum = dx + dy + dz;
    if (sum < bestSum) {
      bestSum = sum;
      best = static_cast<long>(i);
    }
  }
  return best;
}

bool NeuronTree::SortDendrites(double rootX, double rootY, double rootZ, double endTolerance, bool strict,
                               bool removeNearPoints, bool merge) {
  const Point5D root{rootX, rootY, rootZ, 0.0, 0.0};

  bool nearSomeEnd = false;
  for (const auto& curve : m_curves) {
    if (curve.empty()) continue;
    if (Distance(curve.front(), root) < kRootSearchLimit || Distance(curve.back(), root) < kRootSearchLimit) {
      nearSomeEnd = true;
      break;
    }
  }
  if (!nearSomeEnd) return false;

  std::vector<TreeCurvePoints>& curves = m_curves;
  CurveEdits edits(curves);
  Topology topology;
  TopologyNode* top = topology.Insert(topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  const std::size_t originalCount = curves.size();
  const FlatTypes types = TypeCodesOf(m_topology, originalCount);

  std::vector<std::size_t> pendingList;
  int w = 3;
  for (std::size_t k = 0; k < originalCount; ++k) {
    if (types.known[k]) w = types.code[k];
    TreeCurvePoints& curve = curves[k];
    if (curve.empty()) {
      pendingList.push_back(k);
      continue;
    }
    if (Distance(curve.front(), root) < endTolerance) {
      topology.AddChild(top, CurveNode(k, w));
    } else if (Distance(curve.back(), root) < endTolerance) {
      edits.Reverse(k);
      topology.AddChild(top, CurveNode(k, w));
    } else {
      const long n = FindNearestPointOnCurve(root, curve, kRootNearestTolerance);
      const long last = static_cast<long>(curve.size()) - 1;
      if (n == -1) {
        pendingList.push_back(k);
      } else if (n == 0) {
        topology.AddChild(top, CurveNode(k, w));
      } else if (n == last) {
        edits.Reverse(k);
        topology.AddChild(top, CurveNode(k, w));
      } else {
        const std::size_t added = edits.Split(k, static_cast<std::size_t>(n), static_cast<std::size_t>(n));
        edits.Reverse(k);
        topology.AddChild(top, CurveNode(k, w));
        topology.AddChild(top, CurveNode(added, w));
      }
    }
  }

  std::vector<TopologyNode*> frontier;
  for (auto leaf = topology.LeafBegin(); leaf != topology.LeafEnd(); ++leaf) {
    if (leaf->m_curveIndex < curves.size()) frontier.push_back(leaf.node());
  }

  // Each wave offers every pending curve to every frontier curve in turn. A
  // pending curve touches a frontier curve only near it, so the pending
  // curves' points are looked up by place instead; the offers that find
  // nothing change nothing but the running type code, which CodedPending
  // gives without them.
  std::vector<bool> isPending(originalCount, false);
  for (std::size_t j : pendingList) isPending[j] = true;
  std::size_t pendingCount = pendingList.size();
  std::vector<bool> coded(originalCount, false);
  for (std::size_t j : pendingList) coded[j] = types.known[j];
  CodedPending codedPending(coded);
  CurvePointGrid points(curves, isPending);
  // The pending curves one frontier curve touches, with what it touches of
  // each; slotOf finds a curve's entry during the turn.
  std::vector<std::pair<std::size_t, Contact>> touched;
  std::vector<std::uint32_t> slotOf(originalCount, ~std::uint32_t{0});
  std::vector<std::size_t> leftThisTurn;

  int e = 3;
  bool stuck = false;
  while (pendingCount > 0) {
    const std::size_t pendingBefore = pendingCount;
    std::vector<TopologyNode*> nextFrontier;
    for (std::size_t t = 0; t < frontier.size(); ++t) {
      // The frontier curves ahead: their ends, their cells, their cells' points.
      const auto ahead = [&](std::size_t by) -> const TreeCurvePoints* {
        return t + by < frontier.size() ? &curves[static_cast<std::size_t>(frontier[t + by]->data.m_curveIndex)]
                                        : nullptr;
      };
      if (const TreeCurvePoints* a = ahead(6); a && !a->empty()) {
        __builtin_prefetch(a->data());
        __builtin_prefetch(a->data() + a->size() - 1);
      }
      if (const TreeCurvePoints* a = ahead(4); a && !a->empty()) {
        points.Prefetch(a->front());
        points.Prefetch(a->back());
      }
      if (const TreeCurvePoints* a = ahead(2); a && !a->empty()) {
        points.PrefetchPoints(a->front());
        points.PrefetchPoints(a->back());
      }
      TopologyNode* f = frontier[t];
      const std::size_t c = static_cast<std::size_t>(f->data.m_curveIndex);
      touched.clear();
      auto touch = [&](std::size_t j) -> Contact& {
        std::uint32_t& slot = slotOf[j];
        if (slot == ~std::uint32_t{0}) {
          slot = static_cast<std::uint32_t>(touched.size());
          touched.emplace_back(j, Contact{});
        }
        return touched[slot].second;
      };
      if (!curves[c].empty()) {
        const TreeCurvePoints& cc = curves[c];
        // A pending curve's end near any point of the frontier curve.
        const auto endNear = [&](const CurvePointGrid::Entry& at) {
          if (at.point() != 0 && !at.last()) return;
          Contact& k = touch(at.curve);
          if (at.point() == 0) k.first = true;
          if (at.last()) k.last = true;
        };
        for (std::size_t i = 1; i + 1 < cc.size(); ++i) {
          const Point5D& q = cc[i];
          points.ForEachNear(q, kContactTolerance, [&](const CurvePointGrid::Entry& at) {
            if (Within(at, q, kContactTolerance)) endNear(at);
          });
        }
        // At the frontier curve's ends, also the nearest point of each pending curve.
        const Point5D lastOfC = cc.back(), firstOfC = cc.front();
        points.ForEachNear(lastOfC, kContactTolerance, [&](const CurvePointGrid::Entry& at) {
          if (!Within(at, lastOfC, kContactTolerance)) return;
          endNear(at);
          Contact& k = touch(at.curve);
          KeepNearer(k.nearLast, k.nearLastSum, static_cast<long>(at.point()), SumOfDifferences(at, lastOfC));
        });
        points.ForEachNear(firstOfC, kContactTolerance, [&](const CurvePointGrid::Entry& at) {
          if (!Within(at, firstOfC, kContactTolerance)) return;
          endNear(at);
          Contact& k = touch(at.curve);
          KeepNearer(k.nearFirst, k.nearFirstSum, static_cast<long>(at.point()), SumOfDifferences(at, firstOfC));
        });
      }
      for (const auto& t : touched) slotOf[t.first] = ~std::uint32_t{0};
      std::sort(touched.begin(), touched.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

      const int codeAtStart = e;
      leftThisTurn.clear();
      for (const auto& [j, k] : touched) {
        int code = codeAtStart;
        if (types.known[j]) {
          code = types.code[j];
        } else if (const long below = codedPending.LargestBelow(j); below >= 0) {
          code = types.code[static_cast<std::size_t>(below)];
        }
        const long lastJ = static_cast<long>(curves[j].size()) - 1;
        if (k.first) {
          nextFrontier.push_back(topology.AddChild(f, CurveNode(j, code)));
        } else if (k.last) {
          edits.Reverse(j);
          nextFrontier.push_back(topology.AddChild(f, CurveNode(j, code)));
        } else {
          const char* style = "T1";
          long m = k.nearLast;
          if (m == -1) {
            style = "T2";
            m = k.nearFirst;
          }
          if (m == 0 || m == lastJ) {
            // A contact on an end point should have attached the curve above.
            const std::uint64_t um = static_cast<std::uint64_t>(m);
            if (style[1] == '1')
              PrintContactReport(style, kAllBits, kAllBits, um, kAllBits);
            else
              PrintContactReport(style, kAllBits, kAllBits, kAllBits, um);
            edits.Undo();
            return false;
          }
          // Both halves begin with the touching point.
          const std::size_t added = edits.Split(j, static_cast<std::size_t>(m), static_cast<std::size_t>(m) + 1);
          edits.Reverse(j);
          nextFrontier.push_back(topology.AddChild(f, CurveNode(j, code)));
          nextFrontier.push_back(topology.AddChild(f, CurveNode(added, code)));
        }
        isPending[j] = false;
        --pendingCount;
        if (types.known[j]) leftThisTurn.push_back(j);
      }
      // Every pending curve was offered in this turn: the last coded one sets the code.
      if (const long largest = codedPending.Largest(); largest >= 0) e = types.code[static_cast<std::size_t>(largest)];
      for (std::size_t j : leftThisTurn) codedPending.Remove(j);
    }
    frontier = std::move(nextFrontier);
    if (pendingCount == pendingBefore) {
      stuck = true;
      break;
    }
  }

  if (stuck) {
    if (!strict) {
      PrintWhere(__LINE__);
      std::cout << "just continue to read ignore the break lines.\n";
    } else {
      PrintWhere(__LINE__);
      std::cout << "error occurred in sorting dendrites: cannot iterative rebuild tree.\n";
      std::size_t s = 0;
      while (!isPending[s]) ++s;
      const TreeCurvePoints& cs = curves[s];
      for (std::size_t i = 0; i < curves.size() && !cs.empty(); ++i) {
        if (i == s) continue;
        const long w1 = FindNearestPointOnCurve(cs.front(), curves[i], kDiagnosticTolerance);
        if (w1 != -1)
          Print(" %d th may connect to %d th curve %d point, dist : %lf\n", static_cast<int>(s),
                static_cast<int>(i), static_cast<int>(w1),
                Distance(curves[i][static_cast<std::size_t>(w1)], cs.front()));
        const long w2 = FindNearestPointOnCurve(cs.back(), curves[i], kDiagnosticTolerance);
        if (w2 != -1)
          Print("%d th may connect to %d th curve %d point, dist : %lf\n", static_cast<int>(s),
                static_cast<int>(i), static_cast<int>(w2),
                Distance(curves[i][static_cast<std::size_t>(w2)], cs.back()));
      }
      topology.PrintBracketed(std::cout);
      std::cout << '\n';
      edits.Undo();
      return false;
    }
  }

  m_topology.Swap(topology);
  if (merge) {
    if (removeNearPoints)
      MergeNearPoints(-1, -1, -1, 2);
    else
      MergeCurves(-1, -1, -1, 2);
  }
  return true;
}
