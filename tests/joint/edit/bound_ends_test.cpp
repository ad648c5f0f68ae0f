/*
 * Checks how a tree is re-rooted when its ends lie near the faces of the region, and how outdated
 * node entries leave the skeleton's branch lists. The re-rooting tests store node pointers and the
 * node count before the call, because it relinks the nodes in place, and then compare the new
 * links and renumber from the new head.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "trunk_tables.h"
#include "utility/console_colors.h"

namespace {

class BoundEndsTest : public JointTest {};

// Two opposite corners of a box, the lower one fixed. Moving the upper x or y face decides which
// ends of the tree count as near a face.
std::vector<Eigen::Vector3d> region(double upper_x, double upper_y) {
  return {Eigen::Vector3d(-100, -100, -100), Eigen::Vector3d(upper_x, upper_y, 100)};
}

// The head is a root and renumbering from it reaches every node again.
void expect_rooted(Joint& set, std::size_t nodes) {
  virtual_node* head = set.trees[0].heads[0];
  EXPECT_EQ(head->parent, nullptr);
  Joint::Update_all_nodes(set.trees, "");
  EXPECT_EQ(set.trees[0].nodes.size(), nodes);
}

// With the x face at 35 the trunk's end qualifies next to the side end at y = 20. The trunk's end
// wins, so the trunk is reversed to end, fork, old root.
TEST_F(BoundEndsTest, MainEndAtAFaceLeadsEvenWhenASideEndIsNearToo) {
  Joint set = build_joint({y_table()}, region(35, 20));
  virtual_node* root = set.trees[0].heads[0];
  virtual_node* fork = root->left;
  virtual_node* end = Merge_Tree::series_tail(root);
  const std::size_t nodes = set.trees[0].nodes.size();
  ASSERT_TRUE(Joint::check_bound_ends(set, 0));
  EXPECT_EQ(set.trees[0].heads[0], end);
  EXPECT_EQ(Joint::node_left_child(end), fork);
  EXPECT_EQ(Joint::node_left_child(fork), root);
  EXPECT_NE(Joint::node_right_child(fork), nullptr);  // the side arm stays
  expect_rooted(set, nodes);
}

// Two side ends and no trunk end give no single candidate, so the call returns false and leaves
// the links alone.
TEST_F(BoundEndsTest, TwoSideEndsAtTheFacesChangeNothing) {
  Joint set = build_joint({trunk_with_arms({8, 20})}, region(100, 20));
  const std::string before = link_dump(set.trees);
  EXPECT_FALSE(Joint::check_bound_ends(set, 0));
  EXPECT_EQ(link_dump(set.trees), before);
}

// With the x face out at 100 only the side end qualifies. The trunk below the fork keeps the first
// slot and the old root moves to the second.
TEST_F(BoundEndsTest, ASingleSideNodeAtAFaceBecomesTheHead) {
  Joint set = build_joint({y_table()}, region(100, 20));
  virtual_node* root = set.trees[0].heads[0];
  virtual_node* fork = root->left;
  virtual_node* side = fork->right;
  virtual_node* trunk_end = Merge_Tree::series_tail(fork);
  const std::size_t nodes = set.trees[0].nodes.size();
  ASSERT_TRUE(Joint::check_bound_ends(set, 0));
  EXPECT_EQ(set.trees[0].heads[0], side);
  EXPECT_EQ(Joint::node_left_child(side), fork);
  EXPECT_EQ(Joint::node_left_child(fork), trunk_end);
  EXPECT_EQ(Joint::node_right_child(fork), root);  // the upper part hangs from the fork
  expect_rooted(set, nodes);
}

TEST_F(BoundEndsTest, ALongerSideSeriesIsTurnedToLeadFromItsEnd) {
  Joint set = build_joint({trunk_with_arms({14}, Eigen::Vector3d(0, 1, 0), true)}, region(100, 20));
  virtual_node* root = set.trees[0].heads[0];
  virtual_node* fork = root->left;
  virtual_node* side = Joint::node_right_child(fork);
  // The side series must have at least two nodes here, or this would only repeat the single-node
  // case.
  ASSERT_NE(Joint::node_left_child(side), nullptr);
  virtual_node* end = Merge_Tree::series_tail(side);
  virtual_node* trunk_end = Merge_Tree::series_tail(fork);
  const std::size_t nodes = set.trees[0].nodes.size();
  ASSERT_TRUE(Joint::check_bound_ends(set, 0));
  EXPECT_EQ(set.trees[0].heads[0], end);
  // The null check ends the walk if the series misses the fork, so the assertion below fails
  // instead of a null pointer being followed.
  virtual_node* n = end;
  while (n != nullptr && n != fork) n = Joint::node_left_child(n);
  ASSERT_EQ(n, fork);  // the end's series runs into the fork
  EXPECT_EQ(Joint::node_left_child(fork), trunk_end);
  EXPECT_EQ(Joint::node_right_child(fork), root);
  expect_rooted(set, nodes);
}

TEST_F(BoundEndsTest, StaleBranchEntriesAreDroppedAndNodesCounted) {
  Joint set = build_joint({y_table(), line_table()});
  // This enters the trees' own nodes in the branch lists; the first removal below must keep them
  // all.
  for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
  EXPECT_EQ(Joint::count_all_nodes(set), 6);
  const auto listed = [&] {
    std::size_t n = 0;
    for (const phy_tree& t : set.skel.phy_trees)
      for (const branch& b : t.branches) n += b.branch_nodes.size();
    return n;
  };
  const std::size_t before = listed();
  Joint::remove_stale_branch_nodes(set);
  EXPECT_EQ(listed(), before);

  // A junction node no tree lists any more, on the trunk and the side arm.
  virtual_node* stale = make_node(0, 20, 0);
  // The second set of indices names point 5 of branch 1, matching the second insertion below. Both
  // entries must go for the count to return to its earlier value.
  stale->branch_idx2 = 1;
  stale->tree_idx2 = 0;
  stale->pt_idx2 = 5;
  Merge_Tree::insert_node(set.skel.phy_trees[0], stale, 0, 20);
  Merge_Tree::insert_node(set.skel.phy_trees[0], stale, 1, 5);
  Joint::remove_stale_branch_nodes(set);
  EXPECT_EQ(listed(), before);
}

}  // namespace
