// The tree rebuild as first written: every pending curve is tested against
// every frontier curve, and merging restarts its walk after each join. Kept
// only to compare the rebuild with on random trees.

#include "dataobjects/tree_rebuild_reference.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "dataobjects/tree_rebuild.h"

namespace {

using Topology = NaryTree<CurveNode>;
using TopologyNode = Topology::Node;

// Some curve must have an end closer to the given root than this, or the rebuild gives up before
// doing any work.
constexpr double kRootSearchLimit = 3.0;
// How far from the root a curve may pass and still be attached to it when neither of its ends is
// within the caller's end tolerance.
constexpr double kRootNearestTolerance = 2.0;
// Two curves count as touching when an end of one lies this close to a point of the other.
constexpr double kContactTolerance = 0.3;
// Wider than the contact tolerance, so that a failed rebuild can report near misses.
constexpr double kDiagnosticTolerance = 5.0;
constexpr double kMergeJunctionDistance = 0.01;
constexpr double kDoubledPointTolerance = 0.1;
// Fills the unused places of the contact report, where it prints as 18446744073709551615.
constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

// Text beyond 511 characters is cut off. The output goes through std::cout so that it stays in
// order with the text streamed there directly.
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

// Type codes of the topology a rebuild starts from: the first node after the
// root, in pre-order, naming a curve sets it.
std::unordered_map<std::uint64_t, int> TypeCodesOf(const Topology& topology) {
  // emplace leaves an existing entry alone, which is what makes the first node naming a curve win.
  std::unordered_map<std::uint64_t, int> types;
  if (topology.Size() <= 1) return types;
  auto it = topology.Begin();
  for (++it; it != topology.End(); ++it) types.emplace(it->m_curveIndex, it->m_typeCode);
  return types;
}

// A curve without a node leaves the code as it was, so the caller's running value carries over
// from the curve handled before. With only curve 0 known as 2 and a start value of 3, curve 0 gets
// 2 and curve 1 gets 2 as well.
void UpdateType(const std::unordered_map<std::uint64_t, int>& types, std::size_t curve, int& code) {
  const auto found = types.find(curve);
  if (found != types.end()) code = found->second;
}

// Axis-aligned bounds of a curve: two curves whose bounds lie further apart
// than the contact tolerance cannot touch, which spares the point searches.
struct CurveBounds {
  double lo[3] = {0, 0, 0};
  double hi[3] = {0, 0, 0};
};

CurveBounds BoundsOf(const TreeCurvePoints& curve) {
  CurveBounds b;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const double v[3] = {curve[i].x, curve[i].y, curve[i].z};
    for (int a = 0; a < 3; ++a) {
      // The first point sets both bounds; otherwise the initial zeros would stretch the box to the
      // origin.
      if (i == 0 || v[a] < b.lo[a]) b.lo[a] = v[a];
      if (i == 0 || v[a] > b.hi[a]) b.hi[a] = v[a];
    }
  }
  return b;
}

// False only when no point of one curve can lie within `tolerance` of a point
// of the other on every axis (the margin is doubled against rounding).
bool MayTouch(const CurveBounds& a, const CurveBounds& b, double tolerance) {
  // With a tolerance of 0.3 the margin is 0.6: a box ending at x = 3 rules out one starting at
  // 3.7, while one starting at 3.5 still goes on to the point search.
  const double margin = 2.0 * tolerance;
  for (int axis = 0; axis < 3; ++axis) {
    if (a.lo[axis] > b.hi[axis] + margin || b.lo[axis] > a.hi[axis] + margin) return false;
  }
  return true;
}

void PrintContactReport(const char* style, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  Print("please check the %s style curve.\n", style);
  std::ostringstream line;
  line << "nid1, nid2, nid3, nid4: " << a << ' ' << b << ' ' << c << ' ' << d << '\n';
  std::cout << line.str();
}

}  // namespace

// Grows the topology outwards from the root. Curves near the root become its children, then each
// pass hangs the pending curves that touch the curves attached in the previous pass. Curves are
// reversed or split so that each attached one starts at the contact with its parent. If a pass
// attaches nothing, a strict rebuild prints a diagnosis and returns false, while the other kind
// succeeds and leaves the remaining curves in the list without a node.
bool ReferenceSortDendrites(NeuronTree& tree, double rootX, double rootY, double rootZ, double endTolerance,
                            bool strict, bool removeNearPoints, bool merge) {
  const Point5D root{rootX, rootY, rootZ, 0.0, 0.0};

  bool nearSomeEnd = false;
  for (const auto& curve : tree.m_curves) {
    if (curve.empty()) continue;
    if (Distance(curve.front(), root) < kRootSearchLimit || Distance(curve.back(), root) < kRootSearchLimit) {
      nearSomeEnd = true;
      break;
    }
  }
  if (!nearSomeEnd) return false;

  // All work happens on copies; the tree changes only when the rebuild succeeds.
  std::vector<TreeCurvePoints> curves = tree.m_curves;
  Topology topology;
  TopologyNode* top = topology.Insert(topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  // Keyed by the curve indices of the old topology. These stay valid throughout because curves are
  // only appended, never removed or reordered, before the final swap.
  const auto types = TypeCodesOf(tree.m_topology);

  // Appends a new curve holding points `from` to the end of curve k. The
  // list may reallocate: callers hold no reference into it across the call.
  auto splitOff = [&curves](std::size_t k, std::size_t from) {
    TreeCurvePoints tail(curves[k].begin() + static_cast<long>(from), curves[k].end());
    curves.push_back(std::move(tail));
    return curves.size() - 1;
  };
  auto reverse = [&curves](std::size_t k) { std::reverse(curves[k].begin(), curves[k].end()); };

  std::vector<std::size_t> pending;
  int w = 3;
  // Fixed before the loop, because a split appends a tail that is attached at once and must not be
  // visited again.
  const std::size_t originalCount = curves.size();
  for (std::size_t k = 0; k < originalCount; ++k) {
    UpdateType(types, k, w);
    TreeCurvePoints& curve = curves[k];
    if (curve.empty()) {
      // An empty curve can never touch anything, so it stays pending to the end and the rebuild
      // finishes through the stuck branch.
      pending.push_back(k);
      continue;
    }
    if (Distance(curve.front(), root) < endTolerance) {
      topology.AddChild(top, CurveNode(k, w));
    } else if (Distance(curve.back(), root) < endTolerance) {
      reverse(k);
      topology.AddChild(top, CurveNode(k, w));
    } else {
      // Reached when neither end is within endTolerance. An end can still be the nearest point if
      // it lies between that tolerance and this one, hence the cases for 0 and last.
      const long n = FindNearestPointOnCurve(root, curve, kRootNearestTolerance);
      const long last = static_cast<long>(curve.size()) - 1;
      if (n == -1) {
        pending.push_back(k);
      } else if (n == 0) {
        topology.AddChild(top, CurveNode(k, w));
      } else if (n == last) {
        reverse(k);
        topology.AddChild(top, CurveNode(k, w));
      } else {
        // The root lies beside an inner point. With six points and n = 2 the tail takes points 2
        // to 5, and the head keeps 0 and 1, reversed to run 1, 0 away from the root. The reference
        // to the curve may dangle after this call, so the lines below index the list again.
        const std::size_t added = splitOff(k, static_cast<std::size_t>(n));
        curves[k].resize(static_cast<std::size_t>(n));
        reverse(k);
        topology.AddChild(top, CurveNode(k, w));
        topology.AddChild(top, CurveNode(added, w));
      }
    }
  }

  std::vector<TopologyNode*> frontier;
  for (auto leaf = topology.LeafBegin(); leaf != topology.LeafEnd(); ++leaf) {
    // If no curve reached the root, the root itself is the only leaf. Its index is no position in
    // the list, so the frontier stays empty and the first pass ends as stuck.
    if (leaf->m_curveIndex < curves.size()) frontier.push_back(leaf.node());
  }

  // Runs parallel to the curve list: a split has to refresh the shortened curve's entry and append
  // one for the new curve. Reversing leaves the bounds as they are.
  std::vector<CurveBounds> bounds;
  for (const auto& curve : curves) bounds.push_back(BoundsOf(curve));

  int e = 3;
  bool stuck = false;
  while (!pending.empty()) {
    const std::size_t pendingBefore = pending.size();
    std::vector<TopologyNode*> nextFrontier;
    for (TopologyNode* f : frontier) {
      const std::size_t c = static_cast<std::size_t>(f->data.m_curveIndex);
      std::vector<std::size_t> stillPending;
      for (std::size_t j : pending) {
        // Runs before the contact test, so the code moves on with each curve visited, attached or
        // not.
        UpdateType(types, j, e);
        // Both references may dangle once splitOff has grown the list. What is needed after that
        // call, m and the indices, is held by value.
        const TreeCurvePoints& cj = curves[j];
        const TreeCurvePoints& cc = curves[c];
        if (cj.empty() || cc.empty() || !MayTouch(bounds[j], bounds[c], kContactTolerance)) {
          stillPending.push_back(j);
          continue;
        }
        const long lastJ = static_cast<long>(cj.size()) - 1;
        if (FindNearestPointOnCurve(cj.front(), cc, kContactTolerance) != -1) {
          nextFrontier.push_back(topology.AddChild(f, CurveNode(j, e)));
        } else if (FindNearestPointOnCurve(cj.back(), cc, kContactTolerance) != -1) {
          reverse(j);
          nextFrontier.push_back(topology.AddChild(f, CurveNode(j, e)));
        } else {
          // T1 means the parent's last point meets the pending curve, T2 its first point.
          const char* style = "T1";
          long m = FindNearestPointOnCurve(cc.back(), cj, kContactTolerance);
          if (m == -1) {
            style = "T2";
            m = FindNearestPointOnCurve(cc.front(), cj, kContactTolerance);
          }
          if (m == -1) {
            stillPending.push_back(j);
            continue;
          }
          if (m == 0 || m == lastJ) {
            // A contact on an end point should have attached the curve above.
            const std::uint64_t um = static_cast<std::uint64_t>(m);
            // T1 reports the point index in the third place and T2 in the fourth.
            if (style[1] == '1')
              PrintContactReport(style, kAllBits, kAllBits, um, kAllBits);
            else
              PrintContactReport(style, kAllBits, kAllBits, kAllBits, um);
            return false;
          }
          // Both halves begin with the touching point.
          const std::size_t added = splitOff(j, static_cast<std::size_t>(m));
          curves[j].resize(static_cast<std::size_t>(m) + 1);
          reverse(j);
          bounds[j] = BoundsOf(curves[j]);
          bounds.push_back(BoundsOf(curves[added]));
          nextFrontier.push_back(topology.AddChild(f, CurveNode(j, e)));
          nextFrontier.push_back(topology.AddChild(f, CurveNode(added, e)));
        }
      }
      // Replaced after each frontier curve, so a pending curve that touches several of them goes
      // to the first in frontier order and is not attached twice.
      pending = std::move(stillPending);
    }
    frontier = std::move(nextFrontier);
    if (pending.size() == pendingBefore) {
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
      // Only the first curve left over is diagnosed, however many are pending.
      const std::size_t s = pending.front();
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
      // Shows what had been attached before the rebuild got stuck; the caller's tree keeps its old
      // topology.
      topology.PrintBracketed(std::cout);
      std::cout << '\n';
      return false;
    }
  }

  // Nodes name curves by position, so the topology and the curve list have to change together, and
  // before the merging, which works on the tree itself.
  tree.m_topology.Swap(topology);
  tree.m_curves.swap(curves);
  if (merge) {
    if (removeNearPoints)
      ReferenceMergeNearPoints(tree, -1, -1, -1, 2);
    else
      ReferenceMergeCurves(tree, -1, -1, -1, 2);
  }
  return true;
}

namespace {

void ClampPoints(std::vector<TreeCurvePoints>& curves, int a, int b, int c) {
  for (auto& curve : curves) {
    for (Point5D& p : curve) {
      // The upper limits count only when all three are positive. With 512, 512, 100 an x of 600
      // becomes 512; with 512, 512, 0 it stays 600 and only negative values are raised to 0.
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

// Joins curves into their parents until a full walk finds nothing more to join, and returns the
// number of joins. The limits a, b and c matter only in mode 1.
int ReferenceMergeCurves(NeuronTree& tree, int a, int b, int c, int mode) {
  int merges = 0;
  bool merged = true;
  while (merged) {
    merged = false;
    auto it = tree.m_topology.Begin();
    // Stepping past the root below is valid only if there is a root.
    if (it == tree.m_topology.End()) break;
    for (++it; it != tree.m_topology.End(); ++it) {
      if (it->m_curveIndex != CurveNode::kRootIndex &&
          tree.MergeCurveIntoParent(static_cast<std::size_t>(it->m_curveIndex))) {
        ++merges;
        merged = true;
        break;  // the walk restarts from the beginning
      }
    }
  }
  if (mode == 1) ClampPoints(tree.m_curves, a, b, c);
  return merges;
}

// Passes mode 0 to the joins so that clamping waits until the doubled points are gone. Clamped
// first, neighbours at x = -5 and x = -3 would both land on 0 and the second would be taken for a
// duplicate. The result counts joins, not removed points.
int ReferenceMergeNearPoints(NeuronTree& tree, int a, int b, int c, int mode) {
  // The joins first, then the doubled points, then the clamping of mode 1.
  const int merges = ReferenceMergeCurves(tree, a, b, c, 0);
  for (auto& curve : tree.m_curves) {
    // Each point is compared with its direct neighbour, even one already marked: of x = 0, 0.06,
    // 0.12, 0.13 only 0 stays. The test is per axis, so a step of 0.09 on all three counts as
    // doubled although it is about 0.16 long. The first point is never marked, so no curve becomes
    // empty here.
    std::vector<bool> doubled(curve.size(), false);
    bool any = false;
    for (std::size_t i = 1; i < curve.size(); ++i) {
      if (std::fabs(curve[i].x - curve[i - 1].x) < kDoubledPointTolerance &&
          std::fabs(curve[i].y - curve[i - 1].y) < kDoubledPointTolerance &&
          std::fabs(curve[i].z - curve[i - 1].z) < kDoubledPointTolerance) {
        doubled[i] = true;
        any = true;
      }
    }
    if (!any) continue;
    // Exactly the marked points go; a real point on the x = 0 face stays.
    std::size_t out = 0;
    // Compacts in place; out never runs ahead of i, so no point is overwritten before it has been
    // read.
    for (std::size_t i = 0; i < curve.size(); ++i) {
      if (!doubled[i]) curve[out++] = curve[i];
    }
    curve.resize(out);
  }
  if (mode == 1) ClampPoints(tree.m_curves, a, b, c);
  return merges;
}
