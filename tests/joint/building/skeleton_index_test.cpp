/*
 * Builds small trees by hand and checks two results derived from them: which trees are marked big
 * for their extent, and the table of point ids with its nearest-point search. Marking writes
 * volume, bounds and the flag into the trees themselves, and later calls read those marked trees.
 * Printed errors are compared as exact text, so a message too many fails a case as surely as a
 * wrong flag.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class SkeletonIndexTest : public JointTest {};

// A tree whose two nodes lie `extent` apart along x.
virtual_tree tree_of_extent(double extent) {
  virtual_tree tree;
  tree.nodes = {make_node(0, 0), make_node(0, 1)};
  tree.nodes[0]->pos = {0, 0, 0};
  tree.nodes[1]->pos = {extent, 0, 0};
  return tree;
}

std::vector<bool> big_marks(const std::vector<virtual_tree>& trees) {
  std::vector<bool> marks;
  for (const virtual_tree& t : trees) marks.push_back(t.is_big);
  return marks;
}

TEST_F(SkeletonIndexTest, OnlyTheClearlyLargerTreesAreBig) {
  // Expected once where no tree comes out big, and twice for the empty list; 10, 12, 100 splits
  // into two groups and prints nothing.
  const std::string mean_line = error_in_line(3863, "Joint::compute_mean");
  struct Case {
    const char* name;
    std::vector<double> extents;
    std::vector<bool> big;
    std::string printed;
  } cases[] = {
      {"10, 12, 100", {10, 12, 100}, {false, false, true}, ""},
      {"one tree", {30}, {false}, mean_line},
      {"equal extents", {7, 7, 7}, {false, false, false}, mean_line},
      {"no trees", {}, {}, mean_line + mean_line},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<virtual_tree> trees;
    for (double e : c.extents) trees.push_back(tree_of_extent(e));
    EXPECT_EQ(captured_output([&] { Joint::mark_big_trees(trees); }), c.printed);
    EXPECT_EQ(big_marks(trees), c.big);
  }

  std::vector<virtual_tree> trees{tree_of_extent(10), tree_of_extent(12), tree_of_extent(100)};
  Joint::mark_big_trees(trees);
  // Volume here is not a product of the sides: the tree is flat in y and z, yet the result is its
  // length, 100.
  EXPECT_EQ(trees[2].volume, 100.0);
  EXPECT_EQ(trees[2].bbox[1], Eigen::Vector3d(100, 0, 0));
  // The stale 9 must vanish, which shows that the list is replaced and not appended to.
  std::vector<int> big{9};
  Joint::big_tree_indices(trees, big);
  EXPECT_EQ(big, std::vector<int>{2});
  EXPECT_EQ(Joint::total_node_count(trees), 6);
}

TEST_F(SkeletonIndexTest, TreesWithoutPositionsJoinNoGroup) {
  virtual_tree nulls;
  // A list of null nodes and an empty list are different cases: the first yields a negative
  // volume, the second 0, and neither may keep 10 and 100 from being told apart.
  nulls.nodes = {nullptr, nullptr};
  virtual_tree empty;
  std::vector<virtual_tree> trees{tree_of_extent(10), nulls, empty, tree_of_extent(100)};
  const std::string printed = captured_output([&] { Joint::mark_big_trees(trees); });
  EXPECT_EQ(printed, error_in_line(4183, "Joint::compute_volume"));
  EXPECT_EQ(trees[1].volume, -2e8);
  EXPECT_EQ(trees[2].volume, 0.0);
  EXPECT_FALSE(trees[1].is_big);
  EXPECT_FALSE(trees[2].is_big);
  EXPECT_TRUE(trees[3].is_big);
}

TEST_F(SkeletonIndexTest, IndexListsPointsBranchByBranchAndSearchesThem) {
  Joint set;
  std::vector<branch> branches(3);
  for (int b = 0; b < 3; ++b) {
    // Branch b gets b + 2 points at x = 10b + k: 0 and 1, then 10 to 12, then 20 to 23. With the
    // single point of the second tree that makes 10 rows.
    branches[static_cast<std::size_t>(b)].pts = Eigen::Matrix3Xd::Zero(3, b + 2);
    for (int k = 0; k < b + 2; ++k) branches[static_cast<std::size_t>(b)].pts(0, k) = 10 * b + k;
  }
  set.skel.phy_trees.emplace_back(branches, 0);
  std::vector<branch> one(1);
  one[0].pts = Eigen::Matrix3Xd::Constant(3, 1, 50.0);
  set.skel.phy_trees.emplace_back(one, 1);
  ASSERT_TRUE(Joint::combine_data_new(set));
  EXPECT_EQ(set.skel.tree_num, 2);
  ASSERT_EQ(set.skel.ids.rows(), 10);
  // Columns are tree, branch and point within the branch.
  const int want[10][3] = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}, {0, 1, 2},
                           {0, 2, 0}, {0, 2, 1}, {0, 2, 2}, {0, 2, 3}, {1, 0, 0}};
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(set.skel.ids(r, c), want[r][c]) << "row " << r;
  KnnResult hit(1);
  // The nearest x to 12.2 is 12, the third point of branch 1, found through row 4.
  ASSERT_TRUE(set.skel.kd_tree->search(Eigen::Vector3d(12.2, 0, 0), hit));
  EXPECT_EQ(set.skel.ids.row(hit.idx(0)), Eigen::RowVector3i(0, 1, 2));

  // A copy keeps searching its index after the source rebuilds without points.
  Joint copy = set;
  set.skel.phy_trees.clear();
  bool built = true;
  EXPECT_EQ(captured_output([&] { built = Joint::combine_data_new(set); }),
            error_in_line(7212, "Joint::combine_data_new"));
  EXPECT_FALSE(built);
  // The failed rebuild still leaves an index object to look at, with dimension 0.
  EXPECT_EQ(set.skel.kd_tree->dim, 0);
  ASSERT_TRUE(copy.skel.kd_tree->search(Eigen::Vector3d(49, 50, 50), hit));
  EXPECT_EQ(hit.idx(0), 9);
}

}  // namespace
