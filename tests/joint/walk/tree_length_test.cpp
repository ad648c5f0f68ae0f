/*
 * Compares two measures of a virtual tree, count_serias and compute_tree_length, which agree on
 * plain links but differ where a link has no length. The fixture's points are all zero, so the
 * results come from point indices and not from coordinates.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class TreeLengthTest : public JointTest {
protected:
  // One phy_tree with a 40-point branch 0 and a 10-point branch 1.
  void SetUp() override {
    branch b0;
    b0.pts = Eigen::Matrix3Xd::Zero(3, 40);
    branch b1;
    b1.pts = Eigen::Matrix3Xd::Zero(3, 10);
    skel.phy_trees.emplace_back(std::vector<branch>{b0, b1}, 0);
  }
  int length(virtual_node* head) { return Merge_Tree::compute_tree_length(virtual_tree(head)); }
  skeleton_data skel;
};

TEST_F(TreeLengthTest, MeasuresOfLinks) {
  virtual_node* h = link_series({make_node(0, 12), make_node(0, 30)});
  EXPECT_EQ(Merge_Tree::count_serias(h, skel), 18);
  EXPECT_EQ(length(h), 18);

  virtual_node* zero = link_series({make_node(0, 5), make_node(0, 5), make_node(0, 12)});
  EXPECT_EQ(Merge_Tree::count_serias(zero, skel), 8);
  // The link from 5 to 5 counts as 1 in count_serias, giving 1 + 7 = 8, and as 0 here. The
  // unrelated pair below differs in the same way, 1 against 0.
  EXPECT_EQ(length(zero), 7);

  virtual_node* apart = link_series({make_node(0, 5), make_node(1, 3, 1)});
  EXPECT_EQ(Merge_Tree::count_serias(apart, skel), 1);
  EXPECT_EQ(length(apart), 0);

  EXPECT_EQ(Merge_Tree::compute_tree_length(virtual_tree()), 0);
}

TEST_F(TreeLengthTest, SideSeriesAreCountedOnceWhateverTheirDepth) {
  Joint set = build_joint({hfl_table()});
  virtual_node* head = set.trees[0].heads[0];
  EXPECT_EQ(Merge_Tree::count_serias(head, set.skel), 28);  // 10 + 10 on the trunk, 8 on the side
  EXPECT_EQ(Merge_Tree::compute_tree_length(set.trees[0]), 28);

  // A side series hanging from a side series' fork: 4 more point steps, once.
  virtual_node* leaf = Merge_Tree::side_series_tail(head->left);
  virtual_node* deep_fork = make_node(1, 4);
  // The old parent must be copied before link_left hangs leaf under deep_fork. The side's 8 steps
  // are only split in two by this, so deep alone raises the total from 28 to 32.
  deep_fork->parent = leaf->parent;
  leaf->parent->right = deep_fork;
  link_left(deep_fork, leaf);
  virtual_node* deep = make_node(1, 0);  // on branch 1, point 0: 4 steps from the fork
  link_right(deep_fork, deep);
  EXPECT_EQ(Merge_Tree::count_serias(head, set.skel), 32);
  EXPECT_EQ(Merge_Tree::compute_tree_length(set.trees[0]), 32);
}

TEST_F(TreeLengthTest, IndexPastTheBranchStopsThatSeries) {
  virtual_node* a = make_node(1, 2);
  virtual_node* b = make_node(1, 25);  // branch 1 has 10 points
  virtual_node* c = make_node(1, 3);
  link_series({a, b, c});
  std::ostringstream line;
  line << static_cast<const void*>(a) << " " << static_cast<const void*>(b) << "\n";
  int count = -1;
  EXPECT_EQ(captured_output([&] { count = Merge_Tree::count_serias(a, skel); }),
            line.str() + error_in_line(5510, "Merge_Tree::count_serias_num"));
  // Nothing is counted, not even the link from b to c; the start value -1 shows that 0 was really
  // returned.
  EXPECT_EQ(count, 0);
}

}  // namespace
