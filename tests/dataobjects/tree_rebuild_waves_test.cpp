#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "dataobjects/tree_reader.h"
#include "dataobjects/tree_rebuild.h"
#include "dataobjects/tree_test_curves.h"
#include "dataobjects/tree_test_files.h"

namespace {

// Trunk 0 on the x axis; curve 1 ends on the trunk's middle (attached reversed
// in the first wave); in the second wave curve 2 is touched in its middle by
// curve 1's last point and curve 3 by curve 1's first point, so both are split
// under curve 1. Flat type codes 1 to 4 for curves 0 to 3.
std::shared_ptr<NeuronTree> TwoWaveTree() {
  auto tree = std::make_shared<NeuronTree>();
  auto* root = tree->m_topology.Insert(tree->m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  tree->m_curves = {Curve({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}),
                    Curve({{2, 3, 0}, {2, 2, 0}, {2, 1, 0}, {2, 0, 0}}),
                    Curve({{1, 3, 0}, {2, 3, 0}, {3, 3, 0}, {4, 3, 0}}),
                    Curve({{2, 0, -2}, {2, 0, -1}, {2, 0, 0.1}, {2, 0, 1}, {2, 0, 2}})};
  for (int i = 0; i < 4; ++i) tree->m_topology.AddChild(root, CurveNode(i, i + 1));
  return tree;
}

TEST(SortDendrites, SecondWaveSplitsAtEitherEndOfTheFrontierCurve) {
  auto tree = TwoWaveTree();
  EXPECT_TRUE(tree->SortDendrites(0, 0, 0, 0.5, true, true, false));
  // Split halves are appended in the order the splits happen.
  EXPECT_EQ(Topology(*tree), "R(0(1(2, 4, 3, 5)))");
  EXPECT_EQ(TypeCodes(*tree), (std::vector<int>{3, 1, 2, 3, 3, 4, 4}));
  const std::vector<Xyz> curves = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                                   {{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}},
                                   {{2, 3, 0}, {1, 3, 0}},
                                   {{2, 0, 0.1}, {2, 0, -1}, {2, 0, -2}},
                                   {{2, 3, 0}, {3, 3, 0}, {4, 3, 0}},
                                   {{2, 0, 0.1}, {2, 0, 1}, {2, 0, 2}}};
  ASSERT_EQ(tree->m_curves.size(), curves.size());
  for (std::size_t i = 0; i < curves.size(); ++i) EXPECT_EQ(PointsOf(tree->m_curves[i]), curves[i]) << i;

  // Merging joins curve 2 (starting at curve 1's end) into curve 1; the later
  // curves move down one and keep their type codes.
  auto merged = TwoWaveTree();
  EXPECT_TRUE(merged->SortDendrites(0, 0, 0, 0.5, true, true, true));
  EXPECT_EQ(Topology(*merged), "R(0(1(3, 2, 4)))");
  EXPECT_EQ(TypeCodes(*merged), (std::vector<int>{3, 1, 2, 3, 4, 4}));
  ASSERT_EQ(merged->m_curves.size(), 5u);
  EXPECT_EQ(PointsOf(merged->m_curves[1]), (Xyz{{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}, {1, 3, 0}}));
  EXPECT_EQ(PointsOf(merged->m_curves[2]), curves[3]);
  EXPECT_EQ(PointsOf(merged->m_curves[3]), curves[4]);
}

// A curve without a flat code takes the running code: that of the last coded
// curve offered to a frontier curve, here curve 0, attached in the turn
// before.
TEST(SortDendrites, UncodedCurveTakesTheCodeOfTheLastCodedCurveOffered) {
  auto tree = std::make_shared<NeuronTree>();
  auto* root = tree->m_topology.Insert(tree->m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  tree->m_curves = {Curve({{3, 0, 0}, {4, 0, 0}, {5, 0, 0}}), Curve({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}),
                    Curve({{5, 0, 0}, {5, 1, 0}, {5, 2, 0}})};
  tree->m_topology.AddChild(root, CurveNode(0, 4));
  tree->m_topology.AddChild(root, CurveNode(1, 2));
  EXPECT_TRUE(tree->SortDendrites(0, 0, 0, 0.5, true, true, false));
  EXPECT_EQ(Topology(*tree), "R(1(0(2)))");
  EXPECT_EQ(TypeCodes(*tree), (std::vector<int>{3, 2, 4, 4}));
}

std::string L(int id, int type, double x, double y, double z, int parent) {
  std::ostringstream os;
  os << id << ' ' << type << ' ' << x << ' ' << y << ' ' << z << " 1 " << parent << '\n';
  return os.str();
}

TEST(TreeReader, YBranchStartingNearTheRootHangsFromTheRoot) {
  // The branch leaves the trunk at (1,0,0), strictly within 2 of the root on
  // every axis, so the root pass takes it as a child of the root. It has no
  // node of its own and carries on the trunk's type code (line 5's type).
  ScratchFolder folder;
  const std::string path =
      folder.Write("y.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) +
                                L(4, 1, 3, 0, 0, 3) + L(5, 2, 1, 1, 0, 2) + L(6, 2, 1, 2, 0, 5) +
                                L(7, 2, 1, 3, 0, 6));
  TreeReader reader;
  reader.SetFileList({path});
  testing::internal::CaptureStdout();
  const auto status = reader.Update();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_TRUE(status->m_success);
  const auto population = std::dynamic_pointer_cast<NeuronPopulation>(reader.ReleaseOutput());
  ASSERT_EQ(population->m_trees.size(), 1u);
  const NeuronTree& tree = *population->m_trees[0];
  EXPECT_EQ(Topology(tree), "R(0, 1)");
  EXPECT_EQ(TypeCodes(tree), (std::vector<int>{3, 2, 2}));
  ASSERT_EQ(tree.m_curves.size(), 2u);
  EXPECT_EQ(PointsOf(tree.m_curves[0]), (Xyz{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
  EXPECT_EQ(PointsOf(tree.m_curves[1]), (Xyz{{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}}));
}

}  // namespace
