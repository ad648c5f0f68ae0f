/*
 * Checks how the head or tail of one tree is linked into another tree's branch, and how middle
 * nodes split a link, using two straight trees built anew for each test. The same state is held
 * twice, in the nodes' parent, left and right links and in the branch's node list with its
 * ordinals, and the tests compare both. The insert_new_node_0 forms judge a place and report on
 * it, while the insert_new_node_1 forms do the linking. After a refusal, a link dump taken
 * beforehand must still match. Printed error lines are compared as whole strings, so their text
 * and numbers count too.
 */
#include <gtest/gtest.h>

#include "joint/edit/insertion_place.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

// A: 41 points on x (nodes at 0 and 40); B: 30 points on +y whose head lies
// 3 from A's point 20. Both trees' nodes are entered on their branches.
class InsertionTest : public JointTest {
protected:
  void SetUp() override {
    set = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, 3, 0}, {0, 1, 0}, 30)});
    // The place search works from branch_nodes, so both trees have to be on the lists before any
    // insertion is tried.
    for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
    a0 = set.trees[0].heads[0];
    // A's series is one link: a0 at point 0 has a40 at point 40 as its first child, so an
    // insertion between them splits that link.
    a40 = a0->left;
    h = set.trees[1].heads[0];
    b_tail = h->left;
  }
  // Hands out the list inside set.skel, not a copy, so an insertion through it shows up in
  // a_branch() as well.
  std::vector<branch>& a_branches() { return set.skel.phy_trees[0].branches; }
  const branch& a_branch() { return a_branches()[0]; }

  // Node list sorted, positions equal node points, ordinal = index.
  void expect_consistent_lists() {
    const branch& br = a_branch();
    // The loop reads both vectors with one index, so unequal sizes end the helper here. An ASSERT
    // leaves only this helper; the calling test runs on.
    ASSERT_EQ(br.branch_nodes.size(), br.cross_pos_v.size());
    for (std::size_t j = 0; j < br.branch_nodes.size(); ++j) {
      if (j > 0) {
        EXPECT_LT(br.branch_nodes[j - 1].second, br.branch_nodes[j].second);
      }
      EXPECT_EQ(br.branch_nodes[j].second, br.cross_pos_v[j]);
      const virtual_node* n = br.branch_nodes[j].first;
      // A node on two branches has two ordinals. One whose own place is on this branch keeps it in
      // pos_idx, one hung in from B in pos_idx2: h at point 20 has tree_idx 1, so its pos_idx2 of
      // 1 is compared with j = 1.
      const int ordinal = n->tree_idx == 0 && n->branch_idx == 0 ? n->pos_idx : n->pos_idx2;
      EXPECT_EQ(ordinal, static_cast<int>(j));
    }
  }

  Joint set;
  virtual_node* a0 = nullptr;
  virtual_node* a40 = nullptr;
  virtual_node* h = nullptr;
  virtual_node* b_tail = nullptr;
};

TEST_F(InsertionTest, PlaceSearchTable) {
  // Branch of 41 points with nodes at 0, 10, 11, 20.
  branch br;
  // All points lie at the origin, so the expected results can come only from point indices, not
  // from distances in space.
  br.pts = Eigen::Matrix3Xd::Zero(3, 41);
  for (int p : {0, 10, 11, 20}) br.branch_nodes.push_back({make_node(0, p), p});
  std::vector<branch> list{br};
  struct Case {
    int point;
    bool found;
    // Index in branch_nodes at which the new entry would stand.
    int slot;
    // Point after any shift off an occupied one; an unoccupied point comes back as asked.
    int moved;
    bool line;
  };
  // Slots count within the list 0, 10, 11, 20. Point 11 is occupied and shifts to 12, which lies
  // between entries 2 and 3, hence slot 3; point 39 goes behind all four entries, hence slot 4.
  const Case cases[] = {
      {0, true, 1, 1, false},    // on node 0: judged one on
      {5, true, 1, 5, false},    // between 0 and 10
      {10, false, -1, -1, false},  // on 10 with 11 next: refused silently
      {11, true, 3, 12, false},
      {39, true, 4, 39, false},  // 19 past the last node: after-last
      {40, false, -1, -1, true},  // 20 past: the line, refused
      {41, false, -1, -1, false},  // outside the branch
      {-1, false, -1, -1, false},
  };
  for (const Case& c : cases) {
    insertion_place place;
    const std::string out = captured_output([&] { place = place_on_branch(list, 0, c.point, 2, 8153, "Joint::insert_new_node_0"); });
    EXPECT_EQ(place.found, c.found) << c.point;
    // On a refusal slot and point are not looked at; the -1 values in those rows are fillers.
    if (c.found) {
      EXPECT_EQ(place.slot, c.slot) << c.point;
      EXPECT_EQ(place.point, c.moved) << c.point;
    }
    // Comparing with an empty string also pins that the other refusals, and the places found,
    // print nothing.
    EXPECT_EQ(out, c.line ? error_in_line(8153, "Joint::insert_new_node_0") : "") << c.point;
  }
  insertion_place outside;
  // The list holds one branch, so index 1 is out of range: refused without a line, like a point
  // outside the branch.
  EXPECT_EQ(captured_output([&] { outside = place_on_branch(list, 1, 5, 2, 8153, "x"); }), "");
  EXPECT_FALSE(outside.found);
  // Nodes at 0 and 40: the last point on the last node is after-last, unmoved.
  list[0].branch_nodes = {{make_node(0, 0), 0}, {make_node(0, 40), 40}};
  const insertion_place last = place_on_branch(list, 0, 40, 2, 8153, "x");
  EXPECT_TRUE(last.found);
  EXPECT_EQ(last.slot, 2);
  EXPECT_EQ(last.point, 40);
}

TEST_F(InsertionTest, TApproachLinksHeadIntoTheBranch) {
  int code = 0, flag = 0;
  // The check form only judges the place. It leaves the branch as it is, so point 25 can be asked
  // next and point 20 still be used for the real insertion below.
  EXPECT_TRUE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 20, nullptr, 1, code, flag));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(flag, -1);
  virtual_node* nearer = nullptr;
  EXPECT_TRUE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 25, nullptr, 1, code, flag, nearer));
  EXPECT_EQ(nearer, a40);  // 15 from 40, 25 from 0

  // The row starts with tree 0, branch 0 and point 20; the call looks up the branch in set itself
  // instead of being handed the list.
  ASSERT_TRUE(Joint::insert_new_node_1_by_row(set, h, {0, 0, 20, 0, -1, 0, 1}, 1));
  const branch& br = a_branch();
  ASSERT_EQ(br.branch_nodes.size(), 3u);
  EXPECT_EQ(br.branch_nodes[0], (std::pair<virtual_node*, int>{a0, 0}));
  EXPECT_EQ(br.branch_nodes[1], (std::pair<virtual_node*, int>{h, 20}));
  EXPECT_EQ(br.branch_nodes[2], (std::pair<virtual_node*, int>{a40, 40}));
  EXPECT_EQ(br.cross_pos_v, (std::vector<int>{0, 20, 40}));
  // The new entry takes ordinal 1, so a40 behind it has to move from 1 to 2.
  EXPECT_EQ(a40->pos_idx, 2);
  EXPECT_EQ(a0->left, h);
  EXPECT_EQ(h->parent, a0);
  EXPECT_EQ(h->left, a40);
  EXPECT_EQ(a40->parent, h);
  // The first slot of h is needed for a40, so B's own series moves from left to right and hangs as
  // a side arm.
  EXPECT_EQ(h->right, b_tail);
  // The place on A goes into the second set of indices: tree 0, branch 0, ordinal 1, point 20. The
  // first set stays free for the place on B.
  EXPECT_EQ((std::array<int, 4>{h->tree_idx2, h->branch_idx2, h->pos_idx2, h->pt_idx2}),
            (std::array<int, 4>{0, 0, 1, 20}));
  // The second position is A's point 20, three units from the head's own position at (20, 3, 0).
  EXPECT_EQ(h->pos2, Eigen::Vector3d(20, 0, 0));
  expect_consistent_lists();
  // With a parent above it, h no longer heads a tree of its own, so B's entry goes and only A's is
  // left.
  Joint::remove_merged_trees(set.trees);
  EXPECT_EQ(set.trees.size(), 1u);
}

TEST_F(InsertionTest, Variants) {
  int tree_id = -1;
  {  // A head with a second child is hung through a new middle node.
    virtual_node* side = make_node(0, 0, 1);
    // Now left holds B's series and right holds this node. Were h put into A's series itself, it
    // would need a slot for a40 and has none free.
    link_right(h, side);
    ASSERT_TRUE(Joint::insert_new_node_1(a_branches(), h, 0, 0, 20, nullptr, 1, tree_id));
    virtual_node* m = a0->left;
    ASSERT_NE(m, h);
    EXPECT_EQ(m->parent, a0);
    EXPECT_EQ(m->left, a40);
    EXPECT_EQ(m->right, h);
    EXPECT_EQ(h->parent, m);
    EXPECT_EQ(m->pt_idx, 20);
    EXPECT_EQ(m->pos, Eigen::Vector3d(20, 0, 0));
    // The middle node stands on A's branch in place of h, so the second place of h stays unset.
    EXPECT_EQ(h->tree_idx2, -1);
    expect_consistent_lists();
  }
}

TEST_F(InsertionTest, RefusalsLeaveTreesUnchanged) {
  int code = 0, flag = 0, tree_id = -1;
  struct Case {
    const char* name;
    std::function<void()> setup;
    int code;
  };
  const Case cases[] = {
      {"own tree", [&] { h->tree_id = a0->tree_id; h->head_index = a0->head_index; }, -6},
      {"crossing twin head", [&] { h->cross_twin = true; }, -9},
  };
  for (const Case& c : cases) {
    c.setup();
    // Taken after the setup, so that a difference can come only from the two calls below.
    const std::string before = link_dump(set.trees);
    // Cleared so that the code compared is the one this call wrote, not the previous row's.
    code = 0;
    EXPECT_FALSE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 20, nullptr, 1, code, flag)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_FALSE(Joint::insert_new_node_1(a_branches(), h, 0, 0, 20, nullptr, 1, tree_id)) << c.name;
    EXPECT_EQ(link_dump(set.trees), before) << c.name;
    // With tree_id back at 1, the second row is no longer refused as own tree, so its -9 comes
    // from the twin mark.
    h->tree_id = 1;
    h->cross_twin = false;
  }
}

TEST_F(InsertionTest, LastNodeAHead) {
  // Turn A so that its last node on the branch is its head.
  a40->parent = nullptr;
  // Only the links and the heads list are turned. The branch list still runs from a0 at 0 to a40
  // at 40, so its last entry is now a node without a parent.
  a40->left = a0;
  a0->parent = a40;
  a0->left = nullptr;
  set.trees[0].heads = {a40};
  int code = 0, flag = 0, tree_id = -1;
  virtual_node* node = nullptr;
  EXPECT_TRUE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 40, nullptr, 1, code, flag));
  EXPECT_EQ(flag, 1);
  // Cleared so that the 1 below has to come from the second overload.
  flag = 0;
  EXPECT_TRUE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 40, nullptr, 1, code, flag, node));
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(node, a40);
  Eigen::Vector3d dir;
  // The strict form refuses the place that both looser forms have just accepted.
  EXPECT_FALSE(Joint::insert_new_node_0_strict(set, a_branches(), h, 0, 0, 40, code, dir));
  const std::string before = link_dump(set.trees);
  // The linking form refuses here as well, so a true result with flag 1 does not promise that
  // insert_new_node_1 will link at this place.
  EXPECT_EQ(captured_output([&] {
              EXPECT_FALSE(Joint::insert_new_node_1(a_branches(), h, 0, 0, 40, nullptr, 1, tree_id));
            }),
            error_in_line(7634, "Joint::insert_new_node_1"));
  EXPECT_EQ(link_dump(set.trees), before);
}

TEST_F(InsertionTest, TailModeTurnsTheTailsSeries) {
  int tree_id = -1;
  // The 0 after the null pointer selects tail mode; head insertions pass 1. B's series is turned
  // first so that b_tail leads it, and b_tail is then put between a0 and a40 as a head would be.
  ASSERT_TRUE(Joint::insert_new_node_1(a_branches(), b_tail, 0, 0, 20, nullptr, 0, tree_id));
  EXPECT_EQ(b_tail->parent, a0);
  EXPECT_EQ(b_tail->left, a40);
  EXPECT_EQ(b_tail->right, h);  // its former series hangs on the side
  EXPECT_EQ(h->parent, b_tail);
  // After the turn h is the far end of the series and has nothing below it.
  EXPECT_EQ(h->left, nullptr);
  expect_consistent_lists();
}

TEST_F(InsertionTest, TailModeRefusalTurnsNothing) {
  // A's two nodes no longer linked: the refusal must come before the turn.
  a0->left = nullptr;
  a40->parent = nullptr;
  const std::string before = link_dump(set.trees);
  int tree_id = -1;
  const std::string out = captured_output(
      [&] { EXPECT_FALSE(Joint::insert_new_node_1(a_branches(), b_tail, 0, 0, 20, nullptr, 0, tree_id)); });
  // One line for each node of the unlinked pair, ending in its point on the branch: 0 for a0 and
  // 40 for a40.
  const std::string pair_lines = "{ 0 0 0 0}\n{ 0 0 0 40}\n";
  EXPECT_EQ(out, pair_lines + error_in_line(7861, "Joint::insert_new_node_1"));
  // A turn made before the refusal would show here, as h would then hang below b_tail.
  EXPECT_EQ(link_dump(set.trees), before);
  // The check form refuses the unlinked pair silently, the node form with its lines.
  int code = 0, flag = 0;
  virtual_node* node = nullptr;
  EXPECT_EQ(captured_output([&] { EXPECT_FALSE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 20, nullptr, 1, code, flag)); }), "");
  EXPECT_EQ(captured_output([&] {
              EXPECT_FALSE(Joint::insert_new_node_0(a_branches(), h, 0, 0, 20, nullptr, 1, code, flag, node));
            }),
            pair_lines + error_in_line(7450, "Joint::insert_new_node_0"));
}

TEST_F(InsertionTest, ByRowRows) {
  const std::string before = link_dump(set.trees);
  // A tree number of -1 is an ordinary refusal that returns false; the out-of-range numbers below
  // throw instead.
  EXPECT_FALSE(Joint::insert_new_node_1_by_row(set, h, {-1, 0, 20, 0, -1, 0, 1}, 1));
  EXPECT_EQ(link_dump(set.trees), before);
  // Each row has one number out of range: tree 5 of two trees, branch 3, and point 41 where the
  // last is 40.
  for (const std::vector<double>& row : {std::vector<double>{5, 0, 20, 0, -1, 0, 1},
                                         std::vector<double>{0, 3, 20, 0, -1, 0, 1},
                                         std::vector<double>{0, 0, 41, 0, -1, 0, 1}}) {
    EXPECT_THROW(captured_output([&] { Joint::insert_new_node_1_by_row(set, h, row, 1); }), StageError);
    EXPECT_EQ(link_dump(set.trees), before);
  }
}

TEST_F(InsertionTest, MiddleNodeBetweenTwoNodes) {
  // The 0 is the branch within the list passed, and that list decides which tree is meant. This
  // form splits the link and keeps direction and head.
  virtual_node* m = Joint::create_middle_node2(set, 0, 20, a_branches(), Eigen::Vector3d(20, 0, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(a0->left, m);
  EXPECT_EQ(m->parent, a0);
  EXPECT_EQ(m->left, a40);
  EXPECT_EQ(a40->parent, m);
  EXPECT_EQ(m->right, nullptr);
  EXPECT_EQ(set.trees[0].heads[0], a0);
  expect_consistent_lists();
  EXPECT_EQ(Joint::create_middle_node2(set, 0, 0, a_branches(), Eigen::Vector3d::Zero()), nullptr);  // i = 0
  EXPECT_EQ(Joint::create_middle_node2(set, 0, 40, a_branches(), Eigen::Vector3d::Zero()), nullptr);  // i = k
}

TEST_F(InsertionTest, MiddleNodesNeedTheParentToListTheChild) {
  // A40 still names A0 as parent, but A0's first slot holds another node:
  // a middle node there would push that node out, so none is made.
  virtual_node* other = make_node(0, 0, 3);
  // The link from a0 to a40 is now one-sided: a40 names a0 as parent, but a0 does not list it.
  link_left(a0, other);
  const std::string before = link_dump(set.trees);
  EXPECT_EQ(Joint::create_middle_node2(set, 0, 20, a_branches(), Eigen::Vector3d(20, 0, 0)), nullptr);
  EXPECT_EQ(Joint::create_middle_node(set, 0, 20, a_branches(), Eigen::Vector3d(20, 0, 0)), nullptr);
  EXPECT_EQ(link_dump(set.trees), before);
  // The node list must stay at two entries too, so the refusal has to come before a node is
  // entered.
  EXPECT_EQ(a_branch().branch_nodes.size(), 2u);
}

TEST_F(InsertionTest, MiddleNodeMadeHead) {
  // Unlike create_middle_node2, this form turns the tree about the new node: m keeps the lower
  // part as first child and takes the reversed upper part as second, which leaves the old head a0
  // as a leaf.
  virtual_node* m = Joint::create_middle_node(set, 0, 20, a_branches(), Eigen::Vector3d(20, 0, 0));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->parent, nullptr);
  EXPECT_EQ(m->left, a40);
  EXPECT_EQ(a40->parent, m);
  EXPECT_EQ(m->right, a0);  // the upper part on the side
  EXPECT_EQ(a0->parent, m);
  EXPECT_EQ(a0->left, nullptr);
  EXPECT_EQ(set.trees[0].heads[0], m);
  expect_consistent_lists();
}

TEST_F(InsertionTest, MiddleNodeAtLeafEnd) {
  // B's tail: a leaf, itself made head.
  virtual_node* x = Joint::create_middle_node(set, 0, 29, set.skel.phy_trees[1].branches, Eigen::Vector3d::Zero());
  EXPECT_EQ(x, b_tail);
  EXPECT_EQ(b_tail->parent, nullptr);
  EXPECT_EQ(b_tail->left, h);
  EXPECT_EQ(h->parent, b_tail);
  EXPECT_EQ(h->left, nullptr);
  EXPECT_EQ(set.trees[1].heads[0], b_tail);
  // A's last node with a series below it: its partner copy heads the tree.
  virtual_node* below = make_node(0, 0, 2);
  link_left(a40, below);
  // Here a40 needs both slots, one for the reversed a0 and one for the series below. A copy with
  // a40 as its only child is therefore set above it as head.
  virtual_node* c = Joint::create_middle_node(set, 0, 40, a_branches(), Eigen::Vector3d::Zero());
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a40);
  EXPECT_EQ(c->partner, a40);
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(c->left, a40);
  EXPECT_EQ(a40->parent, c);
  EXPECT_EQ(a40->left, a0);
  EXPECT_EQ(a40->right, below);
  EXPECT_EQ(a0->parent, a40);
  EXPECT_EQ(a0->left, nullptr);
  EXPECT_EQ(set.trees[0].heads[0], c);
}

TEST_F(InsertionTest, StrictFormDirection) {
  // Starts at a value other than 0, so that the 0 checked below must have been written by the
  // call.
  int code = -5;
  Eigen::Vector3d dir = Eigen::Vector3d::Zero();
  ASSERT_TRUE(Joint::insert_new_node_0_strict(set, a_branches(), h, 0, 0, 20, code, dir));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(dir.isApprox(Eigen::Vector3d(1, 0, 0)));  // from the point on toward A's child side
}

TEST_F(InsertionTest, TwoDirectionsOnASegmentAndAtANode) {
  int code = -5;
  Eigen::Vector3d d1, d2;
  std::vector<virtual_node*> nodes;
  ASSERT_TRUE(Joint::insert_for_two_direction(set, a_branches(), h, 0, 0, 10, code, d1, d2, nodes));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(nodes, (std::vector<virtual_node*>{a0, a40}));
  // The two directions run opposite ways along the branch: d1 toward a40, d2 toward a0.
  EXPECT_TRUE(d1.isApprox(Eigen::Vector3d(1, 0, 0)));
  EXPECT_TRUE(d2.isApprox(Eigen::Vector3d(-1, 0, 0)));

  // A node with a parent and a first child at 20: 3 points before it the
  // point is taken at the node; 6 before, or 5 after, it lies on a segment.
  virtual_node* m = Joint::create_middle_node2(set, 0, 20, a_branches(), Eigen::Vector3d(20, 0, 0));
  ASSERT_NE(m, nullptr);
  // Emptied before each call, so that the list compared holds this call's nodes only.
  nodes.clear();
  ASSERT_TRUE(Joint::insert_for_two_direction(set, a_branches(), h, 0, 0, 17, code, d1, d2, nodes));
  EXPECT_EQ(nodes, (std::vector<virtual_node*>{m, m}));
  // At a node the directions come from the node itself, negated, first for argument 1 and then for
  // 0.
  EXPECT_EQ(d1, -Joint::node_direction(set, m, 1));
  EXPECT_EQ(d2, -Joint::node_direction(set, m, 0));
  struct Case {
    int point;
    std::vector<virtual_node*> nodes;
  };
  // Points 14 and 25 give the nodes on either side. Point 38 is 2 short of a40, which has no
  // child, so the second entry is null.
  for (const Case& c : {Case{14, {a0, m}}, Case{25, {m, a40}}, Case{38, {a40, nullptr}}}) {
    nodes.clear();
    ASSERT_TRUE(Joint::insert_for_two_direction(set, a_branches(), h, 0, 0, c.point, code, d1, d2, nodes)) << c.point;
    EXPECT_EQ(nodes, c.nodes) << c.point;
  }
}

}  // namespace
