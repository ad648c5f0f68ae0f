// The rebuild and the merging against their first, quadratic form on random
// trees: the same result, console, curves and topology on every one.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dataobjects/swc_segment_reader.h"
#include "dataobjects/tree_reader.h"
#include "dataobjects/tree_rebuild.h"
#include "dataobjects/tree_rebuild_reference.h"
#include "dataobjects/tree_test_curves.h"

namespace {

using Rng = std::mt19937;

// Everything of a tree the two forms may change, as text.
std::string Describe(const NeuronTree& tree) {
  std::ostringstream os;
  os.precision(17);
  os << Topology(tree) << "\n";
  for (int code : TypeCodes(tree)) os << code << ' ';
  os << "\n";
  for (const auto& curve : tree.m_curves) {
    for (const Point5D& p : curve) os << p.x << ',' << p.y << ',' << p.z << ',' << p.radius << ',' << p.label << ' ';
    os << "\n";
  }
  return os.str();
}

// The console with the source lines of the error prefixes masked.
std::string MaskLines(const std::string& console) {
  return std::regex_replace(console, std::regex(" tree_rebuild\\.cpp [0-9]+:"), " tree_rebuild.cpp L:");
}

struct Options {
  double x, y, z, endTolerance;
  bool strict, removeNearPoints, merge;
};

using TreePtr = std::shared_ptr<NeuronTree>;

TreePtr Clone(const NeuronTree& tree) {
  auto copy = std::make_shared<NeuronTree>();
  copy->m_curves = tree.m_curves;
  copy->m_topology = tree.m_topology;
  return copy;
}

void ExpectSameRebuild(const NeuronTree& input, const Options& o, const std::string& what) {
  const TreePtr fastTree = Clone(input), referenceTree = Clone(input);
  NeuronTree& fast = *fastTree;
  NeuronTree& reference = *referenceTree;
  testing::internal::CaptureStdout();
  const bool fastResult = fast.SortDendrites(o.x, o.y, o.z, o.endTolerance, o.strict, o.removeNearPoints, o.merge);
  const std::string fastConsole = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  const bool referenceResult =
      ReferenceSortDendrites(reference, o.x, o.y, o.z, o.endTolerance, o.strict, o.removeNearPoints, o.merge);
  const std::string referenceConsole = testing::internal::GetCapturedStdout();
  ASSERT_EQ(fastResult, referenceResult) << what;
  ASSERT_EQ(MaskLines(fastConsole), MaskLines(referenceConsole)) << what;
  ASSERT_EQ(Describe(fast), Describe(reference)) << what;
}

// A step on a coarse lattice, now and then a little off it, so that contacts
// fall on and beside the tolerances and nearest points tie.
double Step(Rng& rng) {
  static const double steps[] = {0, 0, 0.25, -0.25, 0.5, -0.5, 1, -1, 0.3, -0.3, 0.05, 2};
  return steps[std::uniform_int_distribution<int>(0, 11)(rng)];
}

// A random SWC text: each point hangs from an earlier one, ids in line order.
std::string RandomSwc(Rng& rng, int points) {
  std::ostringstream os;
  os.precision(17);
  std::vector<std::array<double, 3>> at;
  std::uniform_int_distribution<int> type(-1, 6);
  for (int id = 1; id <= points; ++id) {
    int parent = -1;
    std::array<double, 3> p{0, 0, 0};
    const double choice = std::uniform_real_distribution<double>(0, 1)(rng);
    if (id > 1 && choice < 0.97) {
      // Mostly the previous point (a run), else any earlier one (a fork).
      parent = choice < 0.7 ? id - 1 : std::uniform_int_distribution<int>(1, id - 1)(rng);
      p = at[std::size_t(parent - 1)];
      for (double& v : p) v += Step(rng);
    } else if (id > 1) {
      for (double& v : p) v = std::uniform_int_distribution<int>(-8, 8)(rng) * 0.5;
    }
    at.push_back(p);
    os << id << ' ' << type(rng) << ' ' << p[0] << ' ' << p[1] << ' ' << p[2] << " 1 " << parent << '\n';
  }
  return os.str();
}

// The tree the reader hands to the rebuild: its curves, cleaned as the
// reader cleans them, and its flat topology.
TreePtr TreeOfSwc(const std::string& text) {
  const SwcReadResult read = ParseSwcText(text);
  const TreePtr result = std::make_shared<NeuronTree>();
  NeuronTree& tree = *result;
  auto* root = tree.m_topology.Insert(tree.m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  for (const SwcSegment& segment : read.segments) {
    if (segment.finishedAtCut)
      tree.m_topology.AddChild(root, CurveNode(tree.m_curves.size(), CurveTypeFromSwcType(segment.cutType)));
    tree.m_curves.push_back(segment.points);
  }
  std::vector<bool> remove(tree.m_curves.size(), false);
  for (std::size_t i = 0; i < tree.m_curves.size(); ++i) {
    auto& curve = tree.m_curves[i];
    const auto head = curve.begin() + long(std::min<std::size_t>(curve.size(), 10));
    curve.erase(RemoveNearDuplicatePoints(curve.begin(), head), head);
    remove[i] = curve.size() < 2;
  }
  tree.RemoveCurves(remove);
  return result;
}

// Curves made directly: lattice walks that start on other curves' points
// (ends and middles), some reversed, some far away, now and then an empty one
// or one with a point that is not finite; a flat topology with random codes,
// some curves without a node and some nodes naming no curve.
TreePtr RandomCurves(Rng& rng, int count) {
  const TreePtr result = std::make_shared<NeuronTree>();
  NeuronTree& tree = *result;
  auto* root = tree.m_topology.Insert(tree.m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  std::uniform_real_distribution<double> u(0, 1);
  for (int c = 0; c < count; ++c) {
    TreeCurvePoints curve;
    if (u(rng) < 0.03) {
      tree.m_curves.push_back(curve);
      continue;
    }
    Point5D p{0, 0, 0, 1, 0};
    if (c > 0 && u(rng) < 0.9) {
      const auto& from = tree.m_curves[std::uniform_int_distribution<std::size_t>(0, std::size_t(c - 1))(rng)];
      if (!from.empty()) p = from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
      if (u(rng) < 0.3) p.x += Step(rng) * 0.5;
    } else if (c > 0) {
      p.x = std::uniform_int_distribution<int>(-20, 20)(rng);
      p.y = std::uniform_int_distribution<int>(-20, 20)(rng);
    }
    if (c > 0 && u(rng) < 0.1) {
      // Passing beside an end of another curve, at two points of equal sums
      // from it: the earlier one is where the split happens.
      const auto& from = tree.m_curves[std::uniform_int_distribution<std::size_t>(0, std::size_t(c - 1))(rng)];
      if (!from.empty()) {
        const Point5D e = u(rng) < 0.5 ? from.front() : from.back();
        curve = {e, e, e, e};
        curve[0].x += 2;
        curve[1].x += 0.25;
        curve[2].y += 0.25;
        curve[3].y -= 2;
        tree.m_curves.push_back(curve);
        continue;
      }
    }
    const int length = std::uniform_int_distribution<int>(1, 9)(rng);
    for (int i = 0; i < length; ++i) {
      curve.push_back(p);
      p.x += Step(rng);
      p.y += Step(rng);
      p.z += Step(rng) * 0.5;
    }
    if (u(rng) < 0.3) std::reverse(curve.begin(), curve.end());
    if (u(rng) < 0.02) curve[curve.size() / 2].y = std::numeric_limits<double>::quiet_NaN();
    tree.m_curves.push_back(curve);
  }
  const double uncoded = u(rng) < 0.3 ? 0.9 : 0.2;
  for (int c = 0; c < count + 2; ++c) {
    if (u(rng) < uncoded) continue;
    tree.m_topology.AddChild(root, CurveNode(std::uint64_t(c), std::uniform_int_distribution<int>(0, 4)(rng)));
  }
  return result;
}

Options RandomOptions(Rng& rng, const NeuronTree& tree) {
  std::uniform_int_distribution<int> coin(0, 1);
  Options o{0, 0, 0, 0.5, coin(rng) == 1, coin(rng) == 1, coin(rng) == 1};
  // Often the first point, as the reader passes it; else a point of some curve.
  const auto& curve = tree.m_curves[std::uniform_int_distribution<std::size_t>(0, tree.m_curves.size() - 1)(rng)];
  const bool first = coin(rng) == 1 && !tree.m_curves[0].empty();
  const Point5D p = first ? tree.m_curves[0][0]
                          : (curve.empty() ? Point5D{} : curve[std::uniform_int_distribution<std::size_t>(0, curve.size() - 1)(rng)]);
  o.x = p.x;
  o.y = p.y;
  o.z = p.z;
  if (coin(rng) == 1) o.endTolerance = 1.0;
  return o;
}

}  // namespace

TEST(SortDendritesReference, SameAsTheQuadraticFormOnRandomSwcTrees) {
  Rng rng(2024);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string text = RandomSwc(rng, std::uniform_int_distribution<int>(4, 160)(rng));
    const TreePtr tree = TreeOfSwc(text);
    if (tree->m_curves.empty()) continue;
    ExpectSameRebuild(*tree, RandomOptions(rng, *tree), "swc trial " + std::to_string(trial) + ":\n" + text);
  }
}

TEST(SortDendritesReference, SameAsTheQuadraticFormOnRandomCurves) {
  Rng rng(77);
  for (int trial = 0; trial < 400; ++trial) {
    const TreePtr tree = RandomCurves(rng, std::uniform_int_distribution<int>(1, 70)(rng));
    ExpectSameRebuild(*tree, RandomOptions(rng, *tree), "curves trial " + std::to_string(trial));
  }
}

// Merging alone, on trees whose children mostly continue their parent, with
// fans wide enough for the looked-up children and topologies in which a
// curve has several nodes or none.
TEST(SortDendritesReference, MergingSameAsTheRestartingWalk) {
  Rng rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 200; ++trial) {
    const TreePtr built = std::make_shared<NeuronTree>();
    NeuronTree& tree = *built;
    auto& t = tree.m_topology;
    std::vector<NaryTree<CurveNode>::Node*> nodes = {t.Insert(t.Foot(), CurveNode(CurveNode::kRootIndex, 3))};
    const int count = std::uniform_int_distribution<int>(1, 120)(rng);
    const bool wideFans = trial % 3 == 0;
    const int headStart = wideFans ? 40 : 0;  // children of curve 0 that continue nothing
    for (int c = 0; c < count + headStart; ++c) {
      if (wideFans && c >= 1 && c <= headStart) {
        tree.m_curves.push_back({Point5D{5, double(c), 0, 1, 0}, Point5D{6, double(c), 0, 1, 0}});
        nodes.push_back(t.AddChild(nodes[1], CurveNode(std::uint64_t(c), c % 5)));
        continue;
      }
      // A parent among the last few nodes makes long continued runs; a wide
      // fan hangs many children on one node.
      std::size_t parent = 0;
      if (c > 0) {
        const std::size_t back = std::uniform_int_distribution<std::size_t>(0, 4)(rng);
        parent = nodes.size() > back + 1 ? nodes.size() - 1 - back : 0;
        if (wideFans && u(rng) < 0.5) parent = 1;
      }
      Point5D start{double(std::uniform_int_distribution<int>(-3, 3)(rng)), 0, 0, 1, 0};
      const std::uint64_t parentCurve = nodes[parent]->data.m_curveIndex;
      if (parentCurve < tree.m_curves.size() && !tree.m_curves[parentCurve].empty() && u(rng) < 0.7) {
        start = tree.m_curves[parentCurve].back();
        if (u(rng) < 0.2) start.y += 0.005;
      }
      TreeCurvePoints curve = {start};
      for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) {
        start.x += Step(rng);
        start.y += Step(rng);
        curve.push_back(start);
      }
      tree.m_curves.push_back(curve);
      nodes.push_back(t.AddChild(nodes[parent], CurveNode(std::uint64_t(c), c % 5)));
    }
    if (trial % 10 == 9) nodes.back()->data.m_curveIndex = 0;  // two nodes name curve 0
    if (trial % 10 == 4) nodes.back()->data.m_curveIndex = std::uint64_t(count + headStart + 3);  // names no curve
    const TreePtr fastTree = Clone(tree), referenceTree = Clone(tree);
    NeuronTree& fast = *fastTree;
    NeuronTree& reference = *referenceTree;
    const bool nearPoints = trial % 2 == 0;
    const int fastMerges = nearPoints ? fast.MergeNearPoints(-1, -1, -1, 2) : fast.MergeCurves(-1, -1, -1, 2);
    const int referenceMerges = nearPoints ? ReferenceMergeNearPoints(reference, -1, -1, -1, 2)
                                           : ReferenceMergeCurves(reference, -1, -1, -1, 2);
    ASSERT_EQ(fastMerges, referenceMerges) << "trial " << trial;
    ASSERT_EQ(Describe(fast), Describe(reference)) << "trial " << trial;
  }
}
