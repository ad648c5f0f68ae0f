/*
 * Checks that branches, nodes and trees stay in step. A branch lists its nodes by point in
 * branch_nodes and marks the same points in cross_pos and cross_pos_v, while the nodes link to one
 * another through parent, left and right. node_on enters a node on a branch; the tests then call
 * Merge_Tree or Joint functions and compare lists, links, ordinals and printed error lines. A node
 * that lies on two branches carries a second set of place fields. Nodes come from node_arena() and
 * are held as plain pointers, so copies of a tree share them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class BranchNodeListsTest : public JointTest {};

// A branch of `n` points along x with nodes entered at the given points.
branch branch_of(int n) {
  branch b;
  // Zero clears y and z, so point i lies at (i, 0, 0), the same position node_on gives to a node
  // there.
  b.pts = Eigen::Matrix3Xd::Zero(3, n);
  for (int i = 0; i < n; ++i) b.pts(0, i) = i;
  return b;
}

// The point goes into cross_pos with -1 (no side branch) and the vector view is rebuilt before
// insert_node lists the node, so both views and the list hold the same points. The ordinal is
// taken as given and becomes pos_idx, so a test that reads ordinals must pass fitting ones.
// tree_index is just written to the node; the tree that changes is the one passed in.
virtual_node* node_on(phy_tree& tree, int tree_index, int branch_index, int point, int ordinal) {
  virtual_node* node = node_arena().make(branch_index, ordinal, point, nullptr,
                                         Eigen::Vector3d(point, 0, 0));
  node->tree_idx = tree_index;
  branch& b = tree.branches[static_cast<std::size_t>(branch_index)];
  b.cross_pos[point] = -1;
  b.rebuild_cross_pos_v();
  Merge_Tree::insert_node(tree, node, branch_index, point);
  return node;
}

// Nodes enter at points 12, 3 and 7 and must be listed as 3, 7, 12. The order comes from the
// point, not from the order of the calls or from the ordinals, which are all 0 here.
TEST_F(BranchNodeListsTest, InsertKeepsPointOrderAndRefusesATakenPoint) {
  phy_tree tree({branch_of(20)}, 0);
  virtual_node* late = node_on(tree, 0, 0, 12, 0);
  virtual_node* early = node_on(tree, 0, 0, 3, 0);
  virtual_node* mid = node_on(tree, 0, 0, 7, 0);
  const auto& entries = tree.branches[0].branch_nodes;
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].first, early);
  EXPECT_EQ(entries[1].first, mid);
  EXPECT_EQ(entries[2].first, late);
  // Point 7 already holds mid, so even a blank node is refused there.
  expect_stage_error([&] { Merge_Tree::insert_node(tree, node_arena().make(), 0, 7); },
                     error_in_line(2009, "Merge_Tree::insert_node"));
}

TEST_F(BranchNodeListsTest, RemovingAndDetachingKeepListsAndOrdinalsInStep) {
  phy_tree tree({branch_of(10), branch_of(10)}, 0);
  virtual_node* first = node_on(tree, 0, 0, 0, 0);
  virtual_node* middle = node_on(tree, 0, 0, 5, 1);
  virtual_node* last = node_on(tree, 0, 0, 9, 2);

  // Taking out the node at point 5 has three effects: its entry leaves branch_nodes, 5 leaves both
  // views of the positions, and the ordinal of the node behind it drops, so last goes from 2 to 1.
  Merge_Tree::remove_node_from_branch(middle, tree, 0);
  const branch& b0 = tree.branches[0];
  ASSERT_EQ(b0.branch_nodes.size(), 2u);
  EXPECT_EQ(b0.branch_nodes[0].first, first);
  EXPECT_EQ(b0.branch_nodes[1].first, last);
  EXPECT_EQ(last->pos_idx, 1);
  EXPECT_EQ(b0.cross_pos_v, (std::vector<int>{0, 9}));
  EXPECT_EQ(b0.cross_pos.size(), 2u);  // both views of the positions agree
  EXPECT_EQ(b0.cross_pos.count(5), 0u);

  // A junction node on branch 0 (point 4) and, second, on branch 1 (point 0).
  virtual_node* junction = node_on(tree, 0, 0, 4, 1);
  // The second set of fields places the same node at point 0 of branch 1, which tells detach_node
  // that there are two lists to clear.
  junction->tree_idx2 = 0;
  junction->branch_idx2 = 1;
  junction->pt_idx2 = 0;
  junction->pos_idx2 = 0;
  // node_on would make a new node, so its steps are repeated by hand to list the same pointer on
  // branch 1.
  tree.branches[1].cross_pos[0] = -1;
  tree.branches[1].rebuild_cross_pos_v();
  Merge_Tree::insert_node(tree, junction, 1, 0);
  virtual_node* after = node_on(tree, 0, 1, 6, 1);
  skeleton_data skel;
  // push_back copies the tree, so from here skel and tree have separate lists that point to the
  // same nodes. The detaching shows in skel; tree still lists the junction and serves the stray
  // cases below.
  skel.phy_trees.push_back(tree);
  Merge_Tree::detach_node(junction, skel);
  EXPECT_EQ(skel.phy_trees[0].branches[0].branch_nodes.size(), 2u);
  ASSERT_EQ(skel.phy_trees[0].branches[1].branch_nodes.size(), 1u);
  // The junction held ordinal 0 on branch 1, so after, entered with 1, moves up to 0.
  EXPECT_EQ(after->pos_idx, 0);

  // Not listed: the region corner (when the node has one), the red line, the error.
  virtual_node* stray = node_arena().make(0, 0, nullptr);
  // Two corners are set, but just the first is expected in the output, one coordinate per line.
  stray->ranges = {Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(4, 5, 6)};
  std::ostringstream want;
  want << "1\n2\n3\n" << red << "node not in branch." << reset << "\n"
       << error_in_line(4788, "Merge_Tree::remove_node_from_branch");
  EXPECT_EQ(captured_output([&] { Merge_Tree::remove_node_from_branch(stray, tree, 0); }), want.str());
  stray->ranges.clear();
  // A tree of two branches has no branch 7, and that ends at a different error line, 4770 instead
  // of 4788. With ranges empty, no corner is printed first.
  stray->branch_idx = 7;
  std::ostringstream bad_branch;
  bad_branch << red << "node not in branch." << reset << "\n"
             << error_in_line(4770, "Merge_Tree::remove_node_from_branch");
  EXPECT_EQ(captured_output([&] { Merge_Tree::remove_node_from_branch(stray, tree, 0); }), bad_branch.str());
}

TEST_F(BranchNodeListsTest, UpdateTreeHeadersKeepsErasesAndRefuses) {
  virtual_node* root = node_arena().make();
  virtual_node* absorbed = node_arena().make();
  // absorbed is now a child of root, so its record no longer stands for a tree of its own and is
  // erased. The default-made record goes as well, which leaves root's.
  link_right(root, absorbed);
  std::vector<virtual_tree> trees{virtual_tree(root), virtual_tree(absorbed), virtual_tree()};
  Merge_Tree::update_tree_headers(trees);
  ASSERT_EQ(trees.size(), 1u);
  EXPECT_EQ(trees[0].heads[0], root);

  std::vector<virtual_tree> two_heads{virtual_tree(root)};
  // A record with a second head stops the call; it is not split or trimmed.
  two_heads[0].heads.push_back(node_arena().make());
  expect_stage_error([&] { Merge_Tree::update_tree_headers(two_heads); },
                     error_in_line(6261, "Merge_Tree::update_tree_headers"));
  virtual_node* unlisted = node_arena().make();
  // This link is one-sided: root has absorbed as its right child and does not list this node. A
  // head whose parent does not know it stops the call, while absorbed, which its parent does list,
  // was simply erased.
  unlisted->parent = root;
  std::vector<virtual_tree> broken{virtual_tree(unlisted)};
  expect_stage_error([&] { Merge_Tree::update_tree_headers(broken); },
                     error_in_line(6279, "Merge_Tree::update_tree_headers"));
}

TEST_F(BranchNodeListsTest, PartnerAndDuplicateChecks) {
  virtual_node* a = node_arena().make();
  virtual_node* b = node_arena().make();
  virtual_node* c = node_arena().make();
  a->partner = b;
  b->partner = a;
  virtual_tree tree;
  tree.nodes = {a, b, c};
  // The record is copied, but its nodes are pointers, so the change to c below also reaches the
  // copy in trees.
  std::vector<virtual_tree> trees{tree};
  EXPECT_TRUE(Merge_Tree::check_pair_node(trees));
  // c now names a, while a still names b. Partners must name each other; having none, as c did
  // above, is allowed.
  c->partner = a;
  expect_stage_error([&] { Merge_Tree::check_pair_node(trees); },
                     error_in_line(639, "Merge_Tree::check_pair_node"));

  // c listed in tree 0 at position 2 and again in tree 3 at position 5.
  std::vector<virtual_tree> listed(4);
  listed[0].nodes = {a, b, c};
  listed[3].nodes = {node_arena().make(), node_arena().make(), node_arena().make(),
                     node_arena().make(), node_arena().make(), c};
  // The output reads as tree 0 on its own line, then position 2, tree 3 and position 5. The filler
  // nodes are all new, so c is the one repeat.
  EXPECT_EQ(captured_output([&] { Merge_Tree::check_structures(listed); }),
            "0\n2 3 5\n" + error_in_line(614, "Merge_Tree::check_structures"));
}

TEST_F(BranchNodeListsTest, SetParent2MarksNodesListedByAnotherParent) {
  virtual_node* a = node_arena().make();
  virtual_node* b = node_arena().make();
  virtual_node* shared = node_arena().make();
  link_left(a, shared);
  b->right = shared;  // b lists it, but its parent is a
  b->parent2 = a;     // stale, cleared
  virtual_tree tree;
  tree.nodes = {a, b, shared};
  // shared hangs from a but b lists it too, so b becomes its parent2. No node in the tree lists b,
  // so the value b started with is reset to null.
  Merge_Tree::set_parent2(tree);
  EXPECT_EQ(shared->parent2, b);
  EXPECT_EQ(b->parent2, nullptr);
}

// Fork a with side series a-s1-s2 (and first child a1), node b with arms
// l1 (first) and r1 (second).
struct XCross {
  // The fields are initialised before the constructor body runs, so the nodes exist when they are
  // linked. a has branch 0 and ordinal 1, b has branch 3 and ordinal 2, so a twin's values show
  // which node it was copied from.
  virtual_node* a = node_arena().make(0, 1, nullptr);
  virtual_node* a1 = node_arena().make();
  virtual_node* s1 = node_arena().make();
  virtual_node* s2 = node_arena().make();
  virtual_node* b = node_arena().make(3, 2, nullptr);
  virtual_node* l1 = node_arena().make();
  virtual_node* r1 = node_arena().make();
  XCross() {
    link_left(a, a1);
    link_right(a, s1);
    link_left(s1, s2);
    link_left(b, l1);
    link_right(b, r1);
    a->pos = {1, 2, 3};
    a->tree_id = 4;
    b->pt_idx = 9;
  }
};

TEST_F(BranchNodeListsTest, XCrossRePairModeZero) {
  XCross x;
  Joint joint;
  joint.trees.emplace_back(x.a);
  // Mode 0 joins the side series to b's first arm. The series is cut from a and turned round so
  // that s2 leads, and two new nodes stand in for a and b: s2-s1-ta-tb-l1. a keeps a1 and b keeps
  // r1.
  ASSERT_TRUE(Merge_Tree::process_x_cross_nodes2(x.a, x.b, joint, 0));
  ASSERT_EQ(joint.trees.size(), 2u);
  // b had no record in joint before the call, so the second tree is the new chain, headed by the
  // former end of the side series.
  ASSERT_EQ(joint.trees[1].heads.size(), 1u);
  EXPECT_EQ(joint.trees[1].heads[0], x.s2);
  EXPECT_EQ(x.s2->parent, nullptr);
  // s2-s1-ta-tb-l1
  virtual_node* ta = Joint::node_left_child(x.s1);
  ASSERT_EQ(Joint::node_left_child(x.s2), x.s1);
  ASSERT_NE(ta, nullptr);
  virtual_node* tb = Joint::node_left_child(ta);
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(Joint::node_left_child(tb), x.l1);
  EXPECT_EQ(Joint::node_left_child(x.l1), nullptr);
  EXPECT_EQ(x.a->right, nullptr);
  EXPECT_EQ(Joint::node_left_child(x.a), x.a1);
  // With l1 gone, r1 moves from the right slot to the left one, so a lone child sits on the left.
  EXPECT_EQ(Joint::node_left_child(x.b), x.r1);
  EXPECT_EQ(x.b->right, nullptr);
  // The twins stand for a and b.
  EXPECT_EQ(ta->partner, x.a);
  EXPECT_EQ(x.a->partner, ta);
  EXPECT_EQ(tb->partner, x.b);
  EXPECT_TRUE(ta->cross_twin && x.a->cross_twin && tb->cross_twin && x.b->cross_twin);
  EXPECT_EQ(ta->pos, x.a->pos);
  EXPECT_EQ(ta->tree_id, 4);
  EXPECT_EQ(ta->branch_idx, 0);
  EXPECT_EQ(ta->pos_idx, 1);
  EXPECT_EQ(tb->branch_idx, 3);
  EXPECT_EQ(tb->pt_idx, 9);
}

TEST_F(BranchNodeListsTest, XCrossRePairModeOneAndIntoATreeRecord) {
  XCross x;
  virtual_tree tree(x.a);
  // Mode 1 takes b's second arm instead: s2-s1-ta-tb-r1, with l1 left on b. This function gets a
  // single record rather than a Joint, so it has no tree list to add to.
  ASSERT_TRUE(Merge_Tree::process_x_cross_nodes(x.a, x.b, tree, 1));
  ASSERT_EQ(tree.heads.size(), 2u);  // the detached part is a further head
  EXPECT_EQ(tree.heads[1], x.s2);
  // Two steps down from s1: first a's twin, then b's.
  virtual_node* tb = Joint::node_left_child(Joint::node_left_child(x.s1));
  ASSERT_NE(tb, nullptr);
  EXPECT_EQ(Joint::node_left_child(tb), x.r1);
  EXPECT_EQ(Joint::node_left_child(x.b), x.l1);
}

TEST_F(BranchNodeListsTest, RePairingNodesWithPartnersKeepsAllPartnersMutual) {
  XCross x;
  virtual_node* old_a = node_arena().make();
  virtual_node* old_b = node_arena().make();
  // a and b already have partners when the twins arrive. The call prints one line for each
  // replaced pair and goes on. It must also clear the old partners' links, or old_a would still
  // name a, whose partner is now the twin.
  x.a->partner = old_a;
  old_a->partner = x.a;
  x.b->partner = old_b;
  old_b->partner = x.b;
  Joint joint;
  joint.trees.emplace_back(x.a);
  const std::string printed = captured_output([&] { Merge_Tree::process_x_cross_nodes2(x.a, x.b, joint, 1); });
  EXPECT_EQ(printed, error_in_line(4580, "Merge_Tree::process_x_cross_nodes2") +
                         error_in_line(4613, "Merge_Tree::process_x_cross_nodes2"));
  // Null partners are skipped here; the two checks after the loop show that the old partners were
  // cleared rather than paired anew.
  for (virtual_node* n : {x.a, x.b, old_a, old_b})
    if (n->partner != nullptr) {
      EXPECT_EQ(n->partner->partner, n);
    }
  EXPECT_EQ(old_a->partner, nullptr);
  EXPECT_EQ(old_b->partner, nullptr);
}

TEST_F(BranchNodeListsTest, XCrossRePairRefusedChangesNothing) {
  XCross x;
  // s1 hangs from another node and holds both child slots: the reversal
  // would have nowhere to hang a, so it is refused.
  x.s1->parent = node_arena().make();
  // The left slot of s1 already holds s2, so this fills the second one.
  x.s1->right = node_arena().make();
  Joint joint;
  joint.trees.emplace_back(x.a);
  // b gets a record too, so link_dump covers the links on both sides of the pairing.
  joint.trees.emplace_back(x.b);
  const std::string before = link_dump(joint.trees);
  // Starts as true, so the false expected below has to come from the call. The printed text is not
  // compared.
  bool done = true;
  captured_output([&] { done = Merge_Tree::process_x_cross_nodes2(x.a, x.b, joint, 0); });
  EXPECT_FALSE(done);
  EXPECT_EQ(link_dump(joint.trees), before);
  EXPECT_EQ(joint.trees.size(), 2u);
}

TEST_F(BranchNodeListsTest, InsertTreeNodesListsEveryAttachmentOfTheY) {
  Joint y = build_joint({y_table()});
  ASSERT_EQ(y.trees.size(), 1u);
  // build_joint leaves branch_nodes empty and this call fills it: five entries for four nodes,
  // since the fork is entered twice. A second call fails because the points are taken.
  Merge_Tree::insert_tree_nodes(y.skel, y.trees[0]);
  const auto& trunk = y.skel.phy_trees[0].branches[0].branch_nodes;
  const auto& side = y.skel.phy_trees[0].branches[1].branch_nodes;
  ASSERT_EQ(trunk.size(), 3u);
  EXPECT_EQ(trunk[0].second, 0);
  EXPECT_EQ(trunk[1].second, 14);
  EXPECT_EQ(trunk[2].second, 29);
  ASSERT_EQ(side.size(), 2u);
  EXPECT_EQ(side[0].first, trunk[1].first);  // the fork lies on both branches
  EXPECT_EQ(side[0].second, 0);
  expect_stage_error([&] { Merge_Tree::insert_tree_nodes(y.skel, y.trees[0]); },
                     error_in_line(2009, "Merge_Tree::insert_node"));
}

TEST_F(BranchNodeListsTest, RemoveSingleNodeTreesDetachesAndCounts) {
  Joint set = build_joint({line_table(), line_table(), line_table()});
  // The lists must be filled first, because the removal also takes the head off its branch's list.
  for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
  virtual_node* lone = set.trees[1].heads[0];
  lone->left->parent = nullptr;  // the middle tree keeps only its head
  int counter = 5;
  // The counter is raised by one per removed tree, from 5 to 6, not set anew. The skeleton keeps
  // its middle tree, whose branch still lists the node at the far end.
  Merge_Tree::remove_single_node_trees(set.trees, set.skel, counter);
  EXPECT_EQ(counter, 6);
  ASSERT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(set.skel.phy_trees[1].branches[0].branch_nodes.size(), 1u);  // the head left its branch
}

// Nodes at points 10 (tree 1) and 30 (tree 2, child of the first) of a
// 60-point branch.
TEST_F(BranchNodeListsTest, TreeIdQueriesAlongABranch) {
  phy_tree tree({branch_of(60)}, 0);
  virtual_node* at10 = node_on(tree, 0, 0, 10, 0);
  virtual_node* at30 = node_on(tree, 0, 0, 30, 1);
  at10->tree_id = 1;
  at30->tree_id = 2;
  link_left(at10, at30);
  struct Case {
    int point;
    // Before and between nodes the reach is short: 13 finds the node 3 points away, while 5 and 20
    // find none at 5 and 10. Past the last node a distance of 19 still counts, and 20 is an error.
    virtual_node* near;     // check_if_node
    bool real_found;        // check_real_tree_id
    // Compared just when real_found is true; the 0 in the other rows is filler.
    int real_id;
    // Unlike check_real_tree_id, this query also answers between two trees: at 13 and 20 it gives
    // 1, the id of the node before the point.
    int find_id;            // find_tree_idx
    bool too_far;           // the three error lines
  } cases[] = {
      {5, nullptr, true, 1, 1, false},  // before the first node (and 5 from it)
      {10, at10, false, 0, 1, false},  // on a node: judged by the stretch after it
      {13, at10, false, 0, 1, false},  // between nodes of two trees
      {20, nullptr, false, 0, 1, false},
      {30, at30, true, 2, 2, false},  // on the last node: after it
      {34, at30, true, 2, 2, false},
      {49, at30, true, 2, 2, false},  // 19 past the last node
      {50, nullptr, false, 0, -1, true},  // 20 past it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.point);
    virtual_node* near = nullptr;
    const std::string near_out = captured_output([&] { near = Joint::check_if_node(tree, 0, c.point); });
    EXPECT_EQ(near, c.near);
    EXPECT_EQ(near_out, c.too_far ? error_in_line(7342, "Joint::check_if_node") : "");
    int id = 0;
    bool found = true;
    const std::string real_out =
        captured_output([&] { found = Joint::check_real_tree_id(id, 0, c.point, tree.branches); });
    EXPECT_EQ(found, c.real_found);
    if (c.real_found) {
      EXPECT_EQ(id, c.real_id);
    }
    EXPECT_EQ(real_out, c.too_far ? error_in_line(3011, "Joint::check_real_tree_id") : "");
    int find_id = 0;
    const std::string find_out = captured_output([&] { find_id = Joint::find_tree_idx(tree, 0, 0, c.point); });
    EXPECT_EQ(find_id, c.find_id);
    EXPECT_EQ(find_out, c.too_far ? error_in_line(8049, "Joint::find_tree_idx") : "");
  }
  // Linked nodes of one tree: a point between them belongs to it.
  at30->tree_id = 1;
  int id = 0;
  // Point 13 was refused in the table above; with equal ids on both linked nodes it is now found.
  EXPECT_TRUE(Joint::check_real_tree_id(id, 0, 13, tree.branches));
  EXPECT_EQ(id, 1);
  // Between two trees the first node's partner decides the stretch.
  at30->tree_id = 2;
  virtual_node* twin = node_arena().make();
  twin->tree_id = 7;
  at10->partner = twin;
  // The 7 comes from the twin, as at10's own id is 1. The twin does not name at10 back, and the
  // query does not need it to.
  EXPECT_EQ(Joint::find_tree_idx(tree, 0, 0, 13), 7);
  // A point on a node whose next point holds the next node has no room.
  virtual_node* at11 = node_on(tree, 0, 0, 11, 1);
  // at11 gets the same id as at10, so differing trees are not the reason for the two refusals.
  at11->tree_id = 1;
  EXPECT_FALSE(Joint::check_real_tree_id(id, 0, 10, tree.branches));
  EXPECT_EQ(Joint::find_tree_idx(tree, 0, 0, 10), -1);
  // One node or none: no answer; check_if_node needs one.
  phy_tree single({branch_of(20)}, 0);
  node_on(single, 0, 0, 4, 0);
  // One node bounds no stretch, so the answer is -1 even one step away from it.
  EXPECT_EQ(Joint::find_tree_idx(single, 0, 0, 3), -1);
  phy_tree empty({branch_of(20)}, 0);
  EXPECT_FALSE(Joint::check_real_tree_id(id, 0, 3, empty.branches));
  EXPECT_EQ(Joint::check_if_node(empty, 0, 3), nullptr);
}

}  // namespace
