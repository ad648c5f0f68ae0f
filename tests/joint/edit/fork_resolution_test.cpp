#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class ForkResolutionTest : public JointTest {};

// The children continue each other along +-y, the parent arrives along +x.
Eigen::MatrixXd t_table() { return fork_table(21, {0, 1, 0}, 15, {0, -1, 0}, 16); }

TEST_F(ForkResolutionTest, DecisionTable) {
  const Eigen::Vector3d fork(14, 0, 0);
  struct Case {
    const char* name;
    Eigen::MatrixXd table;
    int code;
  };
  const std::vector<Case> cases{
      {"forward side spur", fork_table(15, {1, 0, 0}, 15, {1, 1, 0}, 20), 0},
      {"backward side spur", fork_table(15, {1, 0, 0}, 15, {-1, 1, 0}, 20), 0},
      {"straight course built as the side arm", fork_table(15, {1, 1, 0}, 15, {1, 0, 0}, 15), 1},
      {"children continue each other", t_table(), 2},
      // Arms 1 and 2 one apart: decided by point counts, equal counts
      // favouring the lower arm.
      {"parallel arms, equal counts", fork_table(15, ray(fork, {1, 0, 0}, 15), ray(fork + Eigen::Vector3d(0, 1, 0), {1, 0, 0}, 16)), 0},
      {"parallel arms, longer side", fork_table(15, ray(fork, {1, 0, 0}, 15), ray(fork + Eigen::Vector3d(0, 1, 0), {1, 0, 0}, 17)), 1},
  };
  for (const Case& k : cases) {
    ArenaReset reset;
    ForkTree t = build_fork_tree(k.table);
    EXPECT_EQ(Merge_Tree::modify_y_cross(t.set.skel, t.fork, t.fork, t.fork, 0), k.code) << k.name;
  }
}

TEST_F(ForkResolutionTest, ArmRunsStartNextToTheFork) {
  // Arm 0 from point 30 down to 20 reads 29 .. 20, so its 10th point is point
  // 20; arms 1 and 2 from 0 up to 10 read 0 .. 9. Only point 20 of branch 0
  // and point 9 of branch 1 coincide: the two arms run side by side there.
  std::vector<branch> branches(3);
  branches[0].pts.resize(3, 40);
  for (int i = 0; i < 40; ++i) branches[0].pts.col(i) = Eigen::Vector3d(100 + i, 0, 0);
  branches[0].pts.col(20) = Eigen::Vector3d::Zero();
  branches[1].pts.resize(3, 11);
  branches[2].pts.resize(3, 11);
  for (int j = 0; j <= 10; ++j) {
    branches[1].pts.col(j) = Eigen::Vector3d(0, 5.0 * (9 - j), 0);
    branches[2].pts.col(j) = Eigen::Vector3d(0, 0, 50 + j);
  }
  const phy_tree tree(branches, 0);
  skeleton_data skel;
  virtual_node* n = make_node(0, 30);
  EXPECT_EQ(Merge_Tree::modify_y_cross(skel, tree, {0, 0, 30, 20}, {0, 1, 0, 10}, {0, 2, 0, 10}, n, n, n, false),
            1);  // arms 0 and 1 closest, 10 points each: arm 0 wins
  // Upward, 20 .. 29: now point 29 is the 10th.
  std::vector<branch> up = branches;
  up[0].pts.col(20) = Eigen::Vector3d(120, 0, 0);
  up[0].pts.col(29) = Eigen::Vector3d::Zero();
  const phy_tree up_tree(up, 0);
  EXPECT_EQ(Merge_Tree::modify_y_cross(skel, up_tree, {0, 0, 20, 30}, {0, 1, 0, 10}, {0, 2, 0, 10}, n, n, n, false),
            1);
}

TEST_F(ForkResolutionTest, DirectionsThatAreNotNumbersLeaveTheFork) {
  ForkTree t = build_fork_tree(t_table());
  const seg_id s0 = Merge_Tree::obtain_seg_id_in_trees2(t.fork, t.fork->parent, true);
  const seg_id s1 = Merge_Tree::obtain_seg_id_in_trees2(t.fork, t.first, true);
  const seg_id s2 = Merge_Tree::obtain_seg_id_in_trees2(t.fork, t.side, true);
  phy_tree& tree = t.set.skel.phy_trees[static_cast<std::size_t>(s0.tree)];
  EXPECT_EQ(Merge_Tree::modify_y_cross(t.set.skel, tree, s0, s1, s2, t.fork, t.fork, t.fork, false), 2);
  // Side-arm points that are not numbers: no distance or direction can be
  // measured on that arm, and the fork stays as it is.
  tree.branches[static_cast<std::size_t>(s2.branch)].pts.row(0).setConstant(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(Merge_Tree::modify_y_cross(t.set.skel, tree, s0, s1, s2, t.fork, t.fork, t.fork, false), 0);
}

TEST_F(ForkResolutionTest, KindOtherThanZeroOrOneThrows) {
  ForkTree t = build_fork_tree(t_table());
  expect_stage_error([&] { Merge_Tree::modify_y_cross(t.set.skel, t.fork, t.fork, t.fork, 2); },
                     error_in_line(3409, "Merge_Tree::modify_y_cross"));
}

TEST_F(ForkResolutionTest, ModifySkeletonsAppliesTheDecisions) {
  // Code 1: the straight side arm becomes the first child.
  ForkTree swapped = build_fork_tree(fork_table(15, {1, 1, 0}, 15, {1, 0, 0}, 15));
  virtual_tree result = Merge_Tree::modify_skeletons(swapped.set.skel, swapped.head, 1);
  EXPECT_EQ(result.heads, std::vector<virtual_node*>{swapped.head});
  EXPECT_EQ(swapped.fork->left, swapped.side);
  EXPECT_EQ(swapped.fork->right, swapped.first);

  // Code 2: the series turns so that the second child's far end leads; the
  // old parent side hangs at the fork as its second child.
  ForkTree t = build_fork_tree(t_table());
  result = Merge_Tree::modify_skeletons(t.set.skel, t.head, 1);
  EXPECT_EQ(result.heads, std::vector<virtual_node*>{t.side});
  EXPECT_EQ(t.side->parent, nullptr);
  EXPECT_EQ(t.side->left, t.fork);
  EXPECT_EQ(t.fork->parent, t.side);
  EXPECT_EQ(t.fork->left, t.first);
  EXPECT_EQ(t.fork->right, t.head);
  EXPECT_EQ(t.head->parent, t.fork);
  EXPECT_EQ(t.head->left, nullptr);
}

TEST_F(ForkResolutionTest, ModifySkeletonsModes) {
  ForkTree t = build_fork_tree(t_table());
  const std::string before = link_dump(t.set.trees);
  virtual_tree untouched = Merge_Tree::modify_skeletons(t.set.skel, t.head, 0);
  EXPECT_EQ(untouched.heads, std::vector<virtual_node*>{t.head});
  EXPECT_EQ(link_dump(t.set.trees), before);
  virtual_tree empty;
  EXPECT_EQ(captured_output([&] { empty = Merge_Tree::modify_skeletons(t.set.skel, t.head, 2); }),
            error_in_line(2516, "Merge_Tree::modify_skeletons"));
  EXPECT_TRUE(empty.heads.empty());
  EXPECT_EQ(link_dump(t.set.trees), before);
}

TEST_F(ForkResolutionTest, ParentlessForkAfterATurnIsReportedAndTheWalkGoesOn) {
  // The side end gets a side child of its own: after the code-2 turn it is a
  // head with two children, a fork without a parent arm.
  ForkTree t = build_fork_tree(t_table());
  virtual_node* spur = make_node(t.side->branch_idx, t.side->pt_idx - 3, t.side->tree_idx);
  link_right(t.side, spur);
  virtual_tree result;
  const std::string out = captured_output([&] { result = Merge_Tree::modify_skeletons(t.set.skel, t.head, 1); });
  EXPECT_NE(out.find(error_in_line(2429, "Merge_Tree::modify_skeletons")), std::string::npos) << out;
  EXPECT_EQ(result.heads, std::vector<virtual_node*>{t.side});
  EXPECT_EQ(t.side->right, spur);
  EXPECT_EQ(spur->parent, t.side);
  // The walk went on below the reported node: the fork was decided again
  // (its old parent side stays its second child).
  EXPECT_EQ(t.fork->parent, t.side);
  EXPECT_EQ(t.fork->left, t.first);
  EXPECT_EQ(t.fork->right, t.head);
}

TEST_F(ForkResolutionTest, ATurnThatCannotRunToTheSideEndKeepsTheFork) {
  // The code-2 fork's side series runs into a node that is not its child and
  // has both slots taken: the turn would stop there. The fork stays as it is
  // and the tree keeps its head.
  ForkTree t = build_fork_tree(t_table());
  virtual_node* full = make_node(0, 0, 5);
  link_left(full, make_node(0, 1, 5));
  link_right(full, make_node(1, 0, 5));
  t.side->left = full;
  const std::string before = link_dump(t.set.trees);
  virtual_tree result;
  const std::string out = captured_output([&] { result = Merge_Tree::modify_skeletons(t.set.skel, t.head, 1); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(result.heads, std::vector<virtual_node*>{t.head});
  EXPECT_EQ(link_dump(t.set.trees), before);
  // The whole tree is still written from the tree the resolution returns.
  t.set.trees[0] = result;
  Merge_Tree::Update_nodes(t.set.trees[0], 0, "");
  EXPECT_EQ(written_line_count(t.set), 50u);
}

TEST_F(ForkResolutionTest, ShortArmsAreMeasuredOneNodeFurther) {
  // Side arms hang on points 13 and 14 of a straight trunk: the stretch
  // between the two forks spans one point, so each fork measures that arm
  // from the other fork on.
  Joint set = build_joint({trunk_table(30, {{13, {1, 1, 0}, 20}, {14, {1, -1, 0}, 20}})}, wide_region());
  virtual_node* upper = Joint::node_left_child(set.trees[0].heads[0]);
  virtual_node* lower = Joint::node_left_child(upper);
  ASSERT_EQ(upper->pt_idx, 13);
  ASSERT_EQ(lower->pt_idx, 14);
  // Measured from one node further, the trunk continues straight: 0. Without
  // the step the lower fork would have answered 2 and the upper one 1.
  EXPECT_EQ(Merge_Tree::modify_y_cross(set.skel, lower, lower, lower, 0), 0);
  EXPECT_EQ(Merge_Tree::modify_y_cross(set.skel, upper, upper, upper, 0), 0);
}

}  // namespace
