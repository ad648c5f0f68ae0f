#pragma once
// Fixture kit of the joining tests (tests/joint, tests/pipeline).
//
// Every joint test derives its fixture from JointTest (or holds an
// ArenaReset): nodes live in the process-wide node_arena() and JointParam is
// process-wide, so both are reset after each test.
//
//   class MyTest : public JointTest {};
//   TEST_F(MyTest, Something) {
//     Joint set = build_joint({y_table()});              // real builders
//     virtual_node* head = set.trees[0].heads[0];
//     const std::string before = link_dump(set.trees);
//     ...                                                 // an edit that must refuse
//     EXPECT_EQ(link_dump(set.trees), before);
//     expect_stage_error([&] { Merge_Tree::reverse_up(head); },
//                        error_in_line(4073, "Merge_Tree::reverse_up"));
//   }
//
// Make every node through node_arena() (make_node, copy_node, the builders):
// walks without a visited set stop with a StageError after more steps than
// the arena holds nodes, so a node made elsewhere can trip them.
//
// Tables are 7 x N SWC matrices (rows id, type, x, y, z, radius, parent).
// Fixture coordinates are integers (or .5), so geometry is exact.

#include <functional>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "utility/stage_error.h"

// ---- arena and settings reset ----

// Clears node_arena() and restores JointParam's defaults when it goes out of
// scope (and when it is made, so a test starts clean).
class ArenaReset {
public:
  ArenaReset();
  ~ArenaReset();
  ArenaReset(const ArenaReset&) = delete;
  ArenaReset& operator=(const ArenaReset&) = delete;
};

// Base fixture of the joining tests.
class JointTest : public ::testing::Test {
protected:
  ArenaReset m_arena_reset;
};

// ---- StageError with its exact console line ----

// Runs `call` with std::cout captured; expects a StageError whose console
// output is exactly `printed` (the whole captured text, colours included).
void expect_stage_error(const std::function<void()>& call, const std::string& printed);

// Runs `call` with std::cout captured and returns what it printed.
std::string captured_output(const std::function<void()>& call);

// ---- link dumps for "unchanged" checks ----

// One line per node reached from the given nodes through parent, left, right,
// partner and parent2 links (numbered in discovery order, with branch and point
// index), giving parent, left, right and partner as those numbers.
std::string link_dump(const std::vector<virtual_node*>& start_nodes);
// The same from every tree's heads and nodes, followed by one heads line per
// tree.
std::string link_dump(const std::vector<virtual_tree>& trees);
// link_dump of the trees, then each tree's node list in order with every
// listed node's tree_id and head_index: what a renumbering leaves.
std::string list_dump(const std::vector<virtual_tree>& trees);

// ---- hand-made nodes ----

// A node from node_arena() with its first attachment (tree, branch, point).
virtual_node* make_node(int branch_index, int point_index, int tree_index = 0);
// parent->left (right) := child and child->parent := parent: a counted link.
void link_left(virtual_node* parent, virtual_node* child);
void link_right(virtual_node* parent, virtual_node* child);
// A series of counted left links through the nodes, in order; returns nodes[0].
virtual_node* link_series(const std::vector<virtual_node*>& nodes);

// ---- trees through the real builders ----

// The phy_trees of one table as patch loading makes them: the whole tree
// (Merge_Tree::build_tree_structure) or the pieces inside `box` (two corners,
// Merge_Tree::build_tree_structure2), crowded branches split off
// (Merge_Tree::split_crowded_branches); ids first_id, first_id + 1, ...
std::vector<phy_tree> build_phy_trees(Eigen::MatrixXd table, int first_id = 0);
std::vector<phy_tree> build_phy_trees_clipped(Eigen::MatrixXd table, const std::vector<Eigen::Vector3d>& box,
                                              int first_id = 0);

// A Joint holding the trees of the tables, built as patch preparation does
// before fork resolution: skel.phy_trees from build_phy_trees, one
// virtual_tree per phy_tree (Merge_Tree::build_binary_tree_structure with the
// flag "more than one branch" and the region), renumbered by
// Merge_Tree::Update_nodes with an empty tag. ranges and every node's region
// are `region`, or the bounding box of the tables' points; signalnum is the
// point count. The skeleton index (skel.pts, ids, kd_tree) is not built.
Joint build_joint(const std::vector<Eigen::MatrixXd>& tables);
Joint build_joint(const std::vector<Eigen::MatrixXd>& tables, const std::vector<Eigen::Vector3d>& region);
// The same with every table clipped to the patch box (build_phy_trees_clipped),
// which is also the set's region.
Joint build_joint_clipped(const std::vector<Eigen::MatrixXd>& tables, const std::vector<Eigen::Vector3d>& box);

// ---- the joined set's indexes and invariants ----

// Enters every node into the node lists of its branches and builds the
// skeleton index (Joint::combine_data_new), as the joined set has them when
// the edit steps run on it.
void index_joint(Joint& joint);

// Every node of every tree's node list, in tree order.
std::vector<virtual_node*> all_tree_nodes(const Joint& joint);

// What every edit pass must keep: each node of `before` lies in exactly one
// tree's node list (new nodes, such as partner copies, may be added), every
// first head is a root, and partner links are mutual.
void expect_set_invariants(const Joint& joint, const std::vector<virtual_node*>& before);

// What the SWC writers put on disk holds every node: no first head has a
// counted second child (the writers never visit it), and the writers' own
// series walk from each tree's first head reaches every node of that tree's
// node list, and no node from two trees. Call it after the node lists are
// rebuilt (Joint::Update_all_nodes), as the writers run on them.
void expect_every_node_written(const Joint& joint);

// The number of lines Merge_Tree::save_all_series writes for the set with no
// minimum length: the points a whole-set result file holds.
std::size_t written_line_count(const Joint& joint);

// Moves the end node of tree t's first series back to `point` of its branch
// and makes it the tree's root (first head, with the old head's main mark,
// renumbered), so the branch's
// points past it lie beyond a parentless last node: a candidate row there
// carries the head flag. Call it before index_joint.
void root_inside_branch(Joint& joint, int t, int point);

// ---- SWC tables ----

// Ids 1..N in list order; parents[i] is the parent id of point i (-1: root).
// Type 0, radius 1.
Eigen::MatrixXd swc_table(const std::vector<Eigen::Vector3d>& points, const std::vector<int>& parents);
// The same with explicit ids (for tables out of order or with gaps).
Eigen::MatrixXd swc_table(const std::vector<Eigen::Vector3d>& points, const std::vector<int>& parents,
                          const std::vector<int>& ids);

// A straight rod: `points` points from `start` in steps of `step`, each the
// parent of the next (the first is the root).
Eigen::MatrixXd rod_table(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int points);

// Named fixtures:
// 30 points (i, 0, 0), i = 0..29, ids 1..30 in a chain.
Eigen::MatrixXd line_table();
// Trunk ids 1..30 at (i, 0, 0); side ids 31..45 at (14, k, 0), k = 1..15;
// 31's parent is 15 (point 14 of the trunk).
Eigen::MatrixXd y_table();
// Ids 1..7 with parents -1, 1, 2, 2, 4, 3, 6 (not in depth-first preorder):
// 1 (0,0,0), 2 (1,0,0), 3 (2,0,0), 4 (1,1,0), 5 (1,2,0), 6 (3,0,0), 7 (4,0,0).
Eigen::MatrixXd out_of_preorder_table();
// Head-fork-leaf tree: trunk ids 1..21 at (i, 0, 0), side ids 22..30 at
// (10, k, 0), k = 1..9; 22's parent is 11 (point 10, the fork).
Eigen::MatrixXd hfl_table();
// Crossing fork: trunk ids 1..31 at (32, k, 0), k = -15..15; side ids 32..44
// at (k, 0, 0), k = 33..45; 32's parent is 16 (the trunk point (32, 0, 0)).
// A fibre on the x axis ending before x = 32 meets the fork as a crossing.
Eigen::MatrixXd crossing_fork_table();
