/*
 * Runs the whole structure pass, the crossing-junction pass and the V-structure pass on small
 * hand-built sets and checks what they do to the links. Each test records a link dump or the set
 * of reachable node pointers, runs one pass and compares. Equal dumps mean that no link moved;
 * equal pointer sets mean that no node was lost or replaced by a copy, even if it changed trees.
 */
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class StructurePassesTest : public JointTest {};

void enter_branch_lists(Joint& set) {
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
}

// Compares node pointers over every branch of the skeleton, so a node is found wherever it is
// entered, not just at its own indices.
bool on_branch_lists(const Joint& set, const virtual_node* n) {
  for (const phy_tree& t : set.skel.phy_trees)
    for (const branch& b : t.branches)
      for (const auto& entry : b.branch_nodes)
        if (entry.first == n) return true;
  return false;
}

// Every node reachable from the heads of all trees; heads must be roots.
std::set<virtual_node*> reachable_nodes(const std::vector<virtual_tree>& trees) {
  std::set<virtual_node*> all;
  for (const virtual_tree& tree : trees) {
    // gtest's fatal checks need a function returning void, so this one only records the failure
    // and a tree without heads is skipped by hand.
    EXPECT_EQ(tree.heads.size(), 1u);
    if (tree.heads.empty()) continue;
    EXPECT_EQ(tree.heads[0]->parent, nullptr);
    std::vector<virtual_node*> work{tree.heads[0]};
    while (!work.empty()) {
      virtual_node* n = work.back();
      work.pop_back();
      // A node met a second time is not expanded again, so the walk ends even if the links form a
      // loop.
      if (!all.insert(n).second) continue;
      if (virtual_node* c = Joint::node_left_child(n)) work.push_back(c);
      if (virtual_node* c = Joint::node_right_child(n)) work.push_back(c);
    }
  }
  return all;
}

TEST_F(StructurePassesTest, AllStructuresRebuildsRecordsFromRoots) {
  Joint set = build_joint({y_table(), line_table()}, wide_region());
  enter_branch_lists(set);
  set.trees[0].heads[0]->fixed_root = true;
  set.trees[0].is_big = true;
  const std::string fixed_before = link_dump(set.trees[0].nodes);
  // Taken before the two extra nodes exist: the final set must be this one plus the new root,
  // without the node of the one-node tree.
  const std::set<virtual_node*> before = reachable_nodes(set.trees);
  // A one-node tree.
  virtual_node* lone = make_node(0, 5, 1);
  Merge_Tree::insert_node(set.skel.phy_trees[1], lone, 0, 5);
  set.trees.emplace_back(lone);
  Joint::Update_all_nodes(set.trees, "");
  // A root made after the last renumbering: it heads the line tree now.
  virtual_node* line_head = set.trees[1].heads[0];
  virtual_node* newer = make_node(0, 0, 1);
  // Only the links change here. The record of tree 1 still names line_head, which now has a
  // parent, so the pass has to find the new root itself.
  link_left(newer, line_head);

  const std::string out = captured_output([&] { Joint::modify_all_structures(set); });
  std::ostringstream count;
  count << blue << "modify structure removed num 1" << reset << "\n";
  // The one-node tree is reported by the fork resolution before it is dropped.
  EXPECT_EQ(out, error_in_line(8378, "Joint::modify_structure") + count.str());
  ASSERT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(link_dump(set.trees[0].nodes), fixed_before);
  EXPECT_FALSE(set.trees[0].is_big);  // rebuilt with default flags
  EXPECT_EQ(set.trees[1].heads[0], newer);
  EXPECT_FALSE(on_branch_lists(set, lone));
  std::set<virtual_node*> expected = before;
  expected.insert(newer);
  EXPECT_EQ(reachable_nodes(set.trees), expected);
  // Ids must match the list positions after the one-node tree is dropped.
  for (std::size_t i = 0; i < set.trees.size(); ++i)
    for (virtual_node* n : set.trees[i].nodes) EXPECT_EQ(n->tree_id, static_cast<int>(i));
}

TEST_F(StructurePassesTest, CloseJunctionForksSplitBelowTwenty) {
  // Fork n at (20, 0, 0) whose side arm comes in along the parent arm; fork
  // c `apart` further on the trunk whose side arm leaves along the trunk.
  for (int apart : {19, 20}) {
    ArenaReset reset;
    Joint set = build_joint({trunk_table(70, {{20, {-1, 0.3, 0}, 15}, {20 + apart, {1, 0.3, 0}, 15}})}, wide_region());
    virtual_node* n = nullptr;
    for (virtual_node* x : set.trees[0].nodes)
      if (x->pos == Eigen::Vector3d(20, 0, 0) && Joint::node_right_child(x) != nullptr) n = x;
    ASSERT_NE(n, nullptr);
    virtual_node* c = Joint::node_left_child(n);
    const std::string before = link_dump(set.trees);
    const std::set<virtual_node*> nodes_before = reachable_nodes(set.trees);
    Joint::modify_crossing_junctions(set);
    if (apart == 20) {
      EXPECT_EQ(link_dump(set.trees), before);
      continue;
    }
    ASSERT_EQ(set.trees.size(), 2u);
    EXPECT_EQ(Joint::node_right_child(n), nullptr);
    EXPECT_EQ(Joint::node_right_child(c), nullptr);
    // Both side arms end up together in one new tree, which holds the partner node of each fork.
    const std::vector<virtual_node*> cut = Merge_Tree::obtain_nodes(set.trees[1].heads[0]);
    EXPECT_NE(std::find(cut.begin(), cut.end(), n->partner), cut.end());
    EXPECT_NE(std::find(cut.begin(), cut.end(), c->partner), cut.end());
    std::set<virtual_node*> after = reachable_nodes(set.trees);
    // The two partners are the only nodes the split adds; without them the reachable set must be
    // the original one.
    after.erase(n->partner);
    after.erase(c->partner);
    EXPECT_EQ(after, nodes_before);
  }
}

TEST_F(StructurePassesTest, MainTreesAreNotLookedAt) {
  // The forks lie 39 - 20 = 19 apart, as in the case above that does split; the main flag on the
  // head is what holds the pass back.
  Joint set = build_joint({trunk_table(70, {{20, {-1, 0.3, 0}, 15}, {39, {1, 0.3, 0}, 15}})}, wide_region());
  set.trees[0].heads[0]->is_main = true;
  const std::string before = link_dump(set.trees);
  Joint::modify_crossing_junctions(set);
  EXPECT_EQ(link_dump(set.trees), before);
}

TEST_F(StructurePassesTest, VStructureLeavesTreesWithoutPositiveTurns) {
  // A straight rod 2 beside a main rod scores 0 everywhere.
  std::vector<Eigen::Vector3d> a, b;
  std::vector<int> pa, pb;
  for (int i = 0; i < 30; ++i) {
    a.emplace_back(i, 0, 0);
    b.emplace_back(i, 2, 0);
    // Table ids start at 1, so point i has id i + 1 and its predecessor id i; -1 marks the root.
    pa.push_back(i == 0 ? -1 : i);
    pb.push_back(i == 0 ? -1 : i);
  }
  Joint set = build_joint({swc_table(a, pa), swc_table(b, pb)}, wide_region());
  enter_branch_lists(set);
  ASSERT_TRUE(Joint::combine_data_new(set));
  set.trees[0].heads[0]->is_main = true;
  const std::string before = link_dump(set.trees);
  const std::string out = captured_output([&] { Joint::modify_v_structure(set); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(link_dump(set.trees), before);
}

}  // namespace
