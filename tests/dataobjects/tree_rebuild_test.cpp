#include "dataobjects/tree_rebuild.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dataobjects/tree_test_curves.h"

namespace {

// A tree as the reader leaves it: the curves and a flat topology with one
// node per listed type code.
std::shared_ptr<NeuronTree> FlatTree(const std::vector<Xyz>& curves, const std::vector<int>& types = {}) {
  auto tree = std::make_shared<NeuronTree>();
  auto* root = tree->m_topology.Insert(tree->m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  for (const Xyz& c : curves) tree->m_curves.push_back(Curve(c));
  for (std::size_t i = 0; i < types.size(); ++i) tree->m_topology.AddChild(root, CurveNode(i, types[i]));
  return tree;
}

TEST(FindNearestPointOnCurve, ToleranceAndTies) {
  const TreeCurvePoints curve = Curve({{5, 5, 5}, {1, 0, 0}, {0, 1, 0}, {0.5, 0, 0}, {0, 0, 2}});
  const Point5D origin{0, 0, 0, 0, 0};
  struct Case {
    double tolerance;
    long expected;
  };
  // Sums: 15, 1, 1, 0.5, 2; point 4 lies exactly at tolerance 2 on z.
  for (const Case& c : std::vector<Case>{{0.4, -1}, {0.6, 3}, {2.0, 3}, {100, 3}}) {
    EXPECT_EQ(FindNearestPointOnCurve(origin, curve, c.tolerance), c.expected) << c.tolerance;
  }
  const TreeCurvePoints ties = Curve({{0, 0, 2}, {1, 0, 0}, {0, 1, 0}});
  EXPECT_EQ(FindNearestPointOnCurve(origin, ties, 2.0), 1);  // equal sums: the earlier wins
  EXPECT_EQ(FindNearestPointOnCurve(origin, {}, 2.0), -1);
}

TEST(SortDendrites, RootFarFromEveryEndChangesNothing) {
  // The nearest end lies exactly 3 away; the curve's middle passes the root.
  auto tree = FlatTree({{{-3, 0, 0}, {0, 0, 0.1}, {3, 0, 0}}}, {4});
  const std::string before = Topology(*tree);
  EXPECT_FALSE(tree->SortDendrites(0, 0, 0, 0.5, true, true, true));
  EXPECT_EQ(Topology(*tree), before);
  EXPECT_EQ(PointsOf(tree->m_curves[0]), (Xyz{{-3, 0, 0}, {0, 0, 0.1}, {3, 0, 0}}));
}

TEST(SortDendrites, RootPass) {
  {  // one curve from the root: its only child, no wave
    auto tree = FlatTree({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}, {2});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(tree->SortDendrites(0, 0, 0, 0.5, true, true, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(Topology(*tree), "R(0)");
    EXPECT_EQ(TypeCodes(*tree), (std::vector<int>{3, 2}));
  }
  {  // a curve ending at the root is reversed
    auto tree = FlatTree({{{2, 0, 0}, {1, 0, 0}, {0.1, 0, 0}}});
    EXPECT_TRUE(tree->SortDendrites(0, 0, 0, 0.5, true, true, true));
    EXPECT_EQ(PointsOf(tree->m_curves[0]), (Xyz{{0.1, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  }
  {  // a curve passing the root in its middle is split into two children
    auto tree = FlatTree({{{-2, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2.5, 0, 0}}}, {4});
    EXPECT_TRUE(tree->SortDendrites(0.6, 0, 0, 0.5, true, true, false));
    EXPECT_EQ(Topology(*tree), "R(0, 1)");
    EXPECT_EQ(TypeCodes(*tree), (std::vector<int>{3, 4, 4}));
    ASSERT_EQ(tree->m_curves.size(), 2u);
    EXPECT_EQ(PointsOf(tree->m_curves[0]), (Xyz{{0, 0, 0}, {-1, 0, 0}, {-2, 0, 0}}));
    EXPECT_EQ(PointsOf(tree->m_curves[1]), (Xyz{{1, 0, 0}, {2.5, 0, 0}}));
  }
}

// Trunk 0 from the root to (3,0,0); curve 1 passes through (3,0,0) in its middle.
std::shared_ptr<NeuronTree> TouchingTree() {
  return FlatTree({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
                   {{3, -3, 0}, {3, -2, 0}, {3, -1, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}}},
                  {3});
}

TEST(SortDendrites, CurveTouchedInItsMiddleIsSplit) {
  auto tree = TouchingTree();
  EXPECT_TRUE(tree->SortDendrites(0, 0, 0, 0.5, true, true, false));
  EXPECT_EQ(Topology(*tree), "R(0(1, 2))");
  ASSERT_EQ(tree->m_curves.size(), 3u);
  // Both halves begin with the touching point.
  EXPECT_EQ(PointsOf(tree->m_curves[1]), (Xyz{{3, 0, 0}, {3, -1, 0}, {3, -2, 0}, {3, -3, 0}}));
  EXPECT_EQ(PointsOf(tree->m_curves[2]), (Xyz{{3, 0, 0}, {3, 1, 0}, {3, 2, 0}}));

  // With merging the first half continues the trunk; the doubled junction goes.
  auto merged = TouchingTree();
  EXPECT_TRUE(merged->SortDendrites(0, 0, 0, 0.5, true, true, true));
  EXPECT_EQ(Topology(*merged), "R(0(1))");
  ASSERT_EQ(merged->m_curves.size(), 2u);
  EXPECT_EQ(PointsOf(merged->m_curves[0]),
            (Xyz{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, -1, 0}, {3, -2, 0}, {3, -3, 0}}));
  EXPECT_EQ(PointsOf(merged->m_curves[1]), (Xyz{{3, 0, 0}, {3, 1, 0}, {3, 2, 0}}));
}

TEST(SortDendrites, StrictFailureLeavesTheTreeAsItWas) {
  // Curve 0 passes the root (it would be split and reversed); curve 1 hangs
  // from it; curve 2 touches nothing.
  auto tree = FlatTree({{{-2, 0, 0}, {-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {3.5, 0, 0}},
                        {{3.5, 0.1, 0}, {3.5, 2, 0}},
                        {{0, 4, 0}, {0, 6, 0}}},
                       {1, 2, 3});
  const auto curvesBefore = tree->m_curves;
  const std::string topologyBefore = Topology(*tree);

  testing::internal::CaptureStdout();
  EXPECT_FALSE(tree->SortDendrites(0.6, 0, 0, 0.5, true, true, true));
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find(" tree_rebuild.cpp "), std::string::npos) << console;
  EXPECT_NE(console.find(":error occurred in sorting dendrites: cannot iterative rebuild tree.\n"),
            std::string::npos)
      << console;
  // Curve 2's first point is 4 from point 0 of the root's half (curve 0 after the split).
  EXPECT_NE(console.find(" 2 th may connect to 0 th curve 0 point, dist : 4.000000\n"), std::string::npos)
      << console;
  EXPECT_NE(console.find("18446744073709551615(0, 3(1))\n"), std::string::npos) << console;

  EXPECT_EQ(Topology(*tree), topologyBefore);
  ASSERT_EQ(tree->m_curves.size(), curvesBefore.size());
  for (std::size_t i = 0; i < curvesBefore.size(); ++i)
    EXPECT_EQ(PointsOf(tree->m_curves[i]), PointsOf(curvesBefore[i])) << "curve " << i;

  // Lenient: the connected part is kept and the loose curve has no node.
  testing::internal::CaptureStdout();
  EXPECT_TRUE(tree->SortDendrites(0.6, 0, 0, 0.5, false, true, false));
  EXPECT_NE(testing::internal::GetCapturedStdout().find(":just continue to read ignore the break lines.\n"),
            std::string::npos);
  EXPECT_EQ(Topology(*tree), "R(0, 3(1))");
  EXPECT_EQ(TypeCodes(*tree), (std::vector<int>{3, 1, 1, 2}));
}

// R(0(1, 2(3))): curve 2 starts where curve 0 ends, curve 3 where 2 ends.
std::shared_ptr<NeuronTree> ContinuingTree() {
  auto tree = FlatTree({{{0, 0, 0}, {1, 0, 0}},
                        {{0.5, 0, 0}, {0.5, 1, 0}},
                        {{1.005, 0, 0}, {2, 0, 0}},
                        {{2, 0, 0}, {2, 1, 0}},
                        {{9, 9, 9}, {9, 9, 8}}});
  auto& t = tree->m_topology;
  auto* root = t.Top();
  auto* zero = t.AddChild(root, CurveNode(0, 1));
  t.AddChild(zero, CurveNode(1, 2));
  t.AddChild(t.AddChild(zero, CurveNode(2, 3)), CurveNode(3, 4));
  t.AddChild(root, CurveNode(4, 0));
  return tree;
}

TEST(MergeCurveIntoParent, JoinsTheContinuingChildAndRenumbers) {
  auto tree = ContinuingTree();
  EXPECT_FALSE(tree->MergeCurveIntoParent(1));  // no children
  EXPECT_FALSE(tree->MergeCurveIntoParent(9));  // no such curve
  EXPECT_TRUE(tree->MergeCurveIntoParent(0));
  EXPECT_EQ(Topology(*tree), "R(0(1, 2), 3)");
  EXPECT_EQ(TypeCodes(*tree), (std::vector<int>{3, 1, 2, 4, 0}));
  ASSERT_EQ(tree->m_curves.size(), 4u);
  EXPECT_EQ(PointsOf(tree->m_curves[0]), (Xyz{{0, 0, 0}, {1, 0, 0}, {1.005, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(PointsOf(tree->m_curves[2]), (Xyz{{2, 0, 0}, {2, 1, 0}}));
  EXPECT_EQ(PointsOf(tree->m_curves[3]), (Xyz{{9, 9, 9}, {9, 9, 8}}));

  // Merging repeats until nothing continues; the doubled junction goes.
  auto again = ContinuingTree();
  EXPECT_EQ(again->MergeNearPoints(-1, -1, -1, 2), 2);
  EXPECT_EQ(Topology(*again), "R(0(1), 2)");
  EXPECT_EQ(PointsOf(again->m_curves[0]), (Xyz{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}}));
}

TEST(MergeNearPoints, RemovesExactlyTheDoubledPoints) {
  auto tree = FlatTree({{{0, 5, 5}, {3, 0, 0}, {3.05, 0.05, 0}, {3.1, 0.1, 0}, {0, 0, 0}, {0, 0.01, 0}, {-1, 7, 0}},
                        {{0, 1, 1}, {0, 2, 2}}});
  EXPECT_EQ(tree->MergeNearPoints(-1, -1, -1, 2), 0);
  // (3.05,...) doubles (3,...); (3.1, 0.1) is 0.05 from its predecessor; the
  // real points on x = 0 stay, (0, 0.01, 0) doubles (0, 0, 0).
  EXPECT_EQ(PointsOf(tree->m_curves[0]), (Xyz{{0, 5, 5}, {3, 0, 0}, {0, 0, 0}, {-1, 7, 0}}));
  EXPECT_EQ(PointsOf(tree->m_curves[1]), (Xyz{{0, 1, 1}, {0, 2, 2}}));

  auto clamped = FlatTree({{{-1, 5, 12}, {4, -2, 3}}});
  clamped->MergeNearPoints(3, 4, 10, 1);
  EXPECT_EQ(PointsOf(clamped->m_curves[0]), (Xyz{{0, 4, 10}, {3, 0, 3}}));
  auto floored = FlatTree({{{-1, 5, 12}, {4, -2, 3}}});
  floored->MergeCurves(-1, 4, 10, 1);
  EXPECT_EQ(PointsOf(floored->m_curves[0]), (Xyz{{0, 5, 12}, {4, 0, 3}}));
}

TEST(DecreaseTreeIDs, LowersIndicesAtOrAboveTheRemovedOne) {
  auto tree = ContinuingTree();
  tree->DecreaseTreeIDs(2);
  std::vector<std::uint64_t> indices;
  for (auto it = tree->m_topology.Begin(); it != tree->m_topology.End(); ++it) indices.push_back(it->m_curveIndex);
  EXPECT_EQ(indices, (std::vector<std::uint64_t>{CurveNode::kRootIndex, 0, 1, 1, 2, 3}));
}

}  // namespace
