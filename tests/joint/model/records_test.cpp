/*
 * Pins down the defaults, copying and list handling of the node, branch, tree and Joint records.
 * Nodes come from a shared arena and are held by raw pointer, so copying a Joint or erasing its
 * trees must leave the nodes alive for other holders. Copied skeletons likewise share one search
 * index until a rebuild gives one of them a new one. Expected failures are compared with their
 * exact printed text, so a changed message or colour code breaks these tests.
 */
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class RecordsTest : public JointTest {};

TEST_F(RecordsTest, FreshRecordsHoldTheirDefaults) {
  virtual_node n;
  EXPECT_EQ(n.pos.x(), -1000.0);
  EXPECT_EQ(n.pos2.z(), -1000.0);
  EXPECT_EQ(n.link_serials, (std::array<int, 5>{{-1, -1, -1, -1, -1}}));
  EXPECT_EQ(n.tree_idx2, -1);
  virtual_node* p = node_arena().make();
  virtual_node* m = node_arena().make(3, 2, 17, p, Eigen::Vector3d(1, 2, 3));
  EXPECT_EQ(m->branch_idx, 3);
  EXPECT_EQ(m->pos_idx, 2);
  EXPECT_EQ(m->pt_idx, 17);
  EXPECT_EQ(m->parent, p);
  EXPECT_EQ(m->pos, Eigen::Vector3d(1, 2, 3));

  virtual_tree t;
  ASSERT_EQ(t.bbox.size(), 2u);
  EXPECT_EQ(t.bbox[1], Eigen::Vector3d::Zero());
  EXPECT_EQ(virtual_tree(p).heads, std::vector<virtual_node*>{p});
  EXPECT_EQ(Joint().ranges.size(), 2u);

  branch b;
  b.tree_id = 4;
  // The id given to the tree overrides the one its branches arrive with: the second copy of b
  // comes in with 4 and must read 9.
  phy_tree tree({b, b}, 9);
  EXPECT_EQ(tree.branches[1].tree_id, 9);
}

TEST_F(RecordsTest, CopiesShareNodesAndKdTreeAndARebuildLeavesTheOtherUsable) {
  Joint a = build_joint({y_table()});
  // A marker value set before the copy; it has to survive the build, the copy, the move and the
  // exchange below.
  a.skel.patch_xyz = {{1, 2, 3}};
  captured_output([&] { ASSERT_TRUE(Joint::combine_data_new(a)); });
  virtual_node* head = a.trees[0].heads[0];

  Joint b = a;
  EXPECT_EQ(b.trees[0].heads[0], head);
  EXPECT_EQ(b.trees[0].nodes, a.trees[0].nodes);
  EXPECT_EQ(b.skel.kd_tree, a.skel.kd_tree);
  EXPECT_EQ(b.skel.patch_xyz, a.skel.patch_xyz);

  // A new index for one copy; the other keeps searching the old one.
  const std::shared_ptr<cl_kdtree> old_tree = a.skel.kd_tree;
  // Moves branch 1 far away before the rebuild, so the new index can no longer hold a point near
  // (14, 3, 0). The search through b below finds one there only if b kept both its old index and
  // the ids that go with it.
  a.skel.phy_trees[0].branches[1].pts.setConstant(500.0);
  captured_output([&] { ASSERT_TRUE(Joint::combine_data_new(a)); });
  EXPECT_NE(a.skel.kd_tree, old_tree);
  EXPECT_EQ(b.skel.kd_tree, old_tree);
  KnnResult hit(1);
  ASSERT_TRUE(b.skel.kd_tree->search(Eigen::Vector3d(14, 3, 0), hit));
  EXPECT_EQ(b.skel.ids.row(hit.idx(0)), Eigen::RowVector3i(0, 1, 2));

  Joint moved(std::move(b));
  EXPECT_EQ(moved.trees[0].heads[0], head);
  EXPECT_EQ(moved.skel.pts.cols(), 45);
  EXPECT_EQ(moved.skel.kd_tree, old_tree);

  skeleton_data target;
  target.pts = Eigen::Matrix3Xd::Ones(3, 4);
  skeleton_data source = moved.skel;
  // Source is a copy, so moved keeps its own data. The point matrices trade places (4 columns
  // against 45), but the index does not: afterwards both sides hold the same one.
  target.move_assign(source);
  EXPECT_EQ(target.pts.cols(), 45);
  EXPECT_EQ(source.pts.cols(), 4);  // exchanged
  EXPECT_EQ(target.kd_tree, source.kd_tree);
  EXPECT_EQ(target.patch_xyz, (std::array<int, 3>{{1, 2, 3}}));
}

// A copy takes over the indices, second position and ranges, but not the parent, tree id, history
// or flags. The source gets non-default values for all of these, so a field that is wrongly copied
// or wrongly dropped shows up.
TEST_F(RecordsTest, CopyNodeCopiesAttachmentsOnlyAndKeepsPartnersMutual) {
  virtual_node* parent = node_arena().make();
  virtual_node* src = node_arena().make(2, 1, 7, parent, Eigen::Vector3d(1, 1, 1));
  src->tree_idx = 5;
  src->branch_idx2 = 3;
  src->pos2 = Eigen::Vector3d(2, 2, 2);
  src->ranges = {Eigen::Vector3d::Zero(), Eigen::Vector3d::Ones()};
  src->tree_id = 8;
  src->history = {{"a", 1}};
  src->is_main = true;
  src->cross_twin = true;

  virtual_node* first = copy_node(src);
  EXPECT_EQ(first->tree_idx, 5);
  EXPECT_EQ(first->pt_idx, 7);
  EXPECT_EQ(first->branch_idx2, 3);
  EXPECT_EQ(first->pos2, src->pos2);
  EXPECT_EQ(first->ranges, src->ranges);
  EXPECT_EQ(first->parent, nullptr);
  EXPECT_EQ(first->tree_id, -1);
  EXPECT_TRUE(first->history.empty());
  EXPECT_FALSE(first->is_main);
  EXPECT_FALSE(first->cross_twin);
  EXPECT_EQ(first->partner, src);
  EXPECT_EQ(src->partner, first);

  // Partners are strictly pairwise. The second copy takes the source's partner slot, and the first
  // copy must then be cleared, or it would still point at a source that no longer points back.
  virtual_node* second = copy_node(src);
  EXPECT_EQ(src->partner, second);
  EXPECT_EQ(second->partner, src);
  EXPECT_EQ(first->partner, nullptr);
}

// Indices refer to the list as it was before the call, in whatever order they come, and a repeated
// index counts once. With {1, 3}, erasing 11 first would shift 13 to index 2, so a plain second
// erase at 3 would wrongly remove 14.
TEST_F(RecordsTest, EraseByIndexListCases) {
  struct Case {
    std::vector<int> indices;
    std::vector<int> left;
  };
  const std::vector<Case> cases = {
      {{}, {10, 11, 12, 13, 14}},
      {{3, 1}, {10, 12, 14}},
      {{1, 3}, {10, 12, 14}},
      {{4, 4, 0}, {11, 12, 13}},
      {{0, 1, 2, 3, 4}, {}},
  };
  for (const Case& c : cases) {
    std::vector<int> items{10, 11, 12, 13, 14};
    erase_items_by_index(items, c.indices);
    EXPECT_EQ(items, c.left);
  }
  std::vector<int> items{1, 2};
  // Valid indices for two items are 0 and 1. The bad index is reported and the list keeps its
  // size.
  expect_stage_error([&] { erase_items_by_index(items, {2}); },
                     "\033[0;1;31mindex 2 outside a list of 2 in erase_items_by_index\033[0m\n");
  EXPECT_EQ(items.size(), 2u);
}

TEST_F(RecordsTest, EraseTreesKeepsSurvivorsOrderAndNodesValid) {
  Joint set;
  std::vector<virtual_node*> heads;
  for (int i = 0; i < 4; ++i) {
    heads.push_back(node_arena().make());
    heads.back()->tree_id = i;
    set.trees.emplace_back(heads.back());
  }
  // Shares the node pointers with set, which makes it possible to check below that erasing trees
  // drops list entries and does not destroy nodes.
  const Joint copy = set;
  Joint::erase_trees(set.trees, {2, 0, 2});
  ASSERT_EQ(Joint::tree_count(set), 2u);
  EXPECT_EQ(set.trees[0].heads[0], heads[1]);
  EXPECT_EQ(set.trees[1].heads[0], heads[3]);
  EXPECT_EQ(copy.trees[0].heads[0]->tree_id, 0);  // still a live node
  // The bound is the current length, 2 after the first erase, and the message names erase_trees as
  // the caller.
  expect_stage_error([&] { Joint::erase_trees(set.trees, {-1}); },
                     "\033[0;1;31mindex -1 outside a list of 2 in Joint::erase_trees\033[0m\n");
}

// The id is written below the given node, not on the node itself: top keeps 1 while left, right
// and below become 4. A child counts only if its parent pointer leads back to the node that lists
// it.
TEST_F(RecordsTest, SetSubtreeTreeIdFollowsCountedChildrenOnly) {
  virtual_node* top = node_arena().make();
  virtual_node* left = node_arena().make(0, 1, top);
  virtual_node* right = node_arena().make(1, 1, top);
  virtual_node* below = node_arena().make(1, 2, right);
  virtual_node* stranger = node_arena().make();  // listed, but its parent is elsewhere
  top->left = left;
  top->right = right;
  right->left = below;
  // Deliberately one-sided: stranger's parent stays null, so the walk from top must pass it over.
  left->left = stranger;
  top->tree_id = 1;

  Joint::set_subtree_tree_id(left->left, 9);  // a leaf: nothing below it
  EXPECT_EQ(stranger->tree_id, -1);
  Joint::set_subtree_tree_id(top, 4);
  EXPECT_EQ(top->tree_id, 1);
  EXPECT_EQ(left->tree_id, 4);
  EXPECT_EQ(right->tree_id, 4);
  EXPECT_EQ(below->tree_id, 4);
  EXPECT_EQ(stranger->tree_id, -1);
}

TEST_F(RecordsTest, PrintBranchAndNodePositions) {
  branch b;
  b.pts.resize(3, 3);
  // The comma list fills row by row, so the columns are the points (0, 0, 5), (1, 0, 5) and (2, 0,
  // 5).
  b.pts << 0, 1, 2, 0, 0, 0, 5, 5, 5;
  b.tree_id = 2;
  b.branch_id = 1;
  // Only the head entry is set; the tail keeps its default and prints as -1 -1.
  b.head_tail_info[0] = {0, 14};
  b.cross_pos = {{0, -1}, {2, -1}};
  b.rebuild_cross_pos_v();
  std::ostringstream os;
  print_branch(os, b);
  EXPECT_EQ(os.str(),
            "branch infos: {\ntree id 2\nbranch id 1\npt num : 3\nhead info 0 14\ntail info -1 -1\n}\n");
  // The argument counts entries of cross_pos, not points. Entry 1 names point 2, which is (2, 0,
  // 5) and starts 2 * 3 = 6 doubles into the column-major matrix.
  EXPECT_EQ(b.node_pos(1), Eigen::Vector3d(2, 0, 5));
  EXPECT_EQ(b.node_pos_pointer(1), b.pts.data() + 6);
  // There are two entries, so 2 is just past the end; the message gives the ids, then the index
  // and the count.
  expect_stage_error([&] { b.node_pos(2); },
                     "branch id 1 tree id 2\n2 2\n" + error_in_line(44, "branch::node_pos"));
  expect_stage_error([&] { b.node_pos_pointer(-1); },
                     "branch id 1 tree id 2\n-1 2\n" + error_in_line(57, "branch::node_pos_pointer"));
}

TEST(JointParamTest, DefaultsAndRestore) {
  ArenaReset reset;
  JointParam& p = joint_param();
  EXPECT_TRUE(p.full_route);
  EXPECT_EQ(p.resume_mode, 0);
  EXPECT_EQ(p.connect_all_close, 0);
  EXPECT_TRUE(p.large_voxel);
  EXPECT_TRUE(p.skip_full_res);
  EXPECT_FALSE(p.write_info);
  EXPECT_EQ(p.resume_stage, 1);
  EXPECT_EQ(p.resume_iter, -1);
  EXPECT_EQ(p.x_cross_dist, DistancePair(40.0, 20.0));
  EXPECT_EQ(p.insert_dist, DistancePair(10.0, 5.0));
  EXPECT_EQ(p.head_dist, DistancePair(8.0, 4.0));
  EXPECT_TRUE(p.debug_dir.empty());
  p.head_dist = {24.0, 12.0};
  p.file_list.push_back("a.swc");
  p.restore_defaults();
  // Reads through a fresh call to show that the restore acted on the shared instance, which p only
  // refers to.
  EXPECT_EQ(joint_param().head_dist, DistancePair(8.0, 4.0));
  EXPECT_TRUE(joint_param().file_list.empty());
}

}  // namespace
