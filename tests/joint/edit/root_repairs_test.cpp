/*
 * Checks the repairs that decide which end of a tree's main series is its head, and that turn the
 * series when side arms or the distance to the region's faces speak for the other end. Merge_Tree
 * and Joint each have a form of this repair, and the tests pin where the forms differ in
 * weighting, return value and error handling. One group builds whole trees from point tables. The
 * other links bare nodes by hand, so that a series runs into a node of another tree and has to be
 * hung there, after which its old head is dropped. Refused cases compare link dumps from before
 * and after.
 */
#include <gtest/gtest.h>

#include "joint/merge_tree.h"
#include "fork_fixtures.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

// Trunk of 41 points on x; a side arm of `side_points` points leaves point
// 20 toward +y, leaning forward (+x) or backward (-x).
Eigen::MatrixXd leaning_fork(int side_points, bool backward) {
  // The trunk's head is at x = 0, so a backward arm leans toward the head, as if the fibre came
  // from the far end; such an arm speaks for turning the series.
  return trunk_table(41, {{20, Eigen::Vector3d(backward ? -1 : 1, 1, 0), side_points}});
}

class RootRepairsTest : public JointTest {
protected:
  // Follows first children only, so side arms are not entered. A head without a first child is its
  // own end; h must not be null.
  static virtual_node* series_end(virtual_node* h) {
    while (Joint::node_left_child(h) != nullptr) h = Joint::node_left_child(h);
    return h;
  }
  // Two equal corners make a box without extent. The calls that get it also pass false for the
  // flag before it.
  const std::vector<Eigen::Vector3d> no_region{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
};

TEST_F(RootRepairsTest, MergeFormTurnsBackwardForksOnly) {
  for (bool backward : {false, true}) {
    Joint set = build_joint({leaning_fork(15, backward)});
    virtual_tree& tree = set.trees[0];
    virtual_node* old_head = tree.heads[0];
    // Must be looked up before the call: after a turn, the walk from the old head no longer leads
    // here.
    virtual_node* end = series_end(old_head);
    Merge_Tree::modify_potential_roots_in_trees(set.skel, tree);
    ASSERT_EQ(tree.heads.size(), 1u);
    ASSERT_EQ(tree.tails.size(), 1u);
    if (backward) {
      EXPECT_EQ(tree.heads[0], end);
      EXPECT_EQ(tree.tails[0], old_head);
      EXPECT_EQ(end->parent, nullptr);
      // Walking from the new head down to the old one shows that the links were reversed, not just
      // the heads entry swapped.
      EXPECT_EQ(series_end(end), old_head);
    } else {
      EXPECT_EQ(tree.heads[0], old_head);
      EXPECT_EQ(tree.tails[0], end);
    }
  }
}

TEST_F(RootRepairsTest, JointFormWeightsBySideLength) {
  // Side columns include the fork point: 5 columns weigh 0 (equal sums keep
  // the series), 8 columns without a continuing side are not taken, 60 turn.
  struct Case {
    int side_points;
    bool turned;
  };
  // With the fork point added, 4, 7 and 59 side points make 5, 8 and 60 columns.
  for (const Case c : {Case{4, false}, Case{7, false}, Case{59, true}}) {
    Joint set = build_joint({leaning_fork(c.side_points, true)});
    virtual_tree& tree = set.trees[0];
    virtual_node* old_head = tree.heads[0];
    virtual_node* end = series_end(old_head);
    const std::string before = link_dump(set.trees);
    // True comes back for a kept series as well as for a turned one, so only the heads entry tells
    // the two apart.
    EXPECT_TRUE(Joint::modify_potential_roots_in_trees(set.skel, tree, false, no_region, 0));
    EXPECT_EQ(tree.heads[0], c.turned ? end : old_head) << c.side_points;
    if (!c.turned) {
      EXPECT_EQ(link_dump(set.trees), before) << c.side_points;
    }
  }
}

TEST_F(RootRepairsTest, JointFormCountsShortSidesThatContinue) {
  // The backward side arm has a node at its point j (a sub-arm leaves there),
  // so the side child continues: 5 side points or fewer weigh 0, 8 count.
  for (int j : {4, 7}) {
    std::vector<Eigen::Vector3d> pts;
    std::vector<int> parents;
    for (int i = 0; i <= 40; ++i) {
      pts.emplace_back(i, 0, 0);
      // Parents are row numbers counted from 1, with -1 for the root. Trunk point i is row i + 1,
      // so its parent is row i.
      parents.push_back(i == 0 ? -1 : i);
    }
    for (int k = 1; k <= 12; ++k) {
      pts.emplace_back(20 - k, k, 0);
      // Arm point k is row 41 + k. The first hangs on row 21, which is trunk point 20, and each
      // later one on the row before it.
      parents.push_back(k == 1 ? 21 : 41 + k - 1);
    }
    // The position of arm point j, where the sub-arm leaves.
    const Eigen::Vector3d at(20 - j, j, 0);
    for (const Eigen::Vector3d& p : ray(at, Eigen::Vector3d(0, 0, 1), 5)) {
      // 53 rows exist before the first sub-arm point (41 trunk, 12 arm), and that point hangs on
      // row 41 + j: 45 or 48. Later ones hang on the last row so far, so the parent must be pushed
      // before the point.
      parents.push_back(pts.size() == 53 ? 41 + j : static_cast<int>(pts.size()));
      pts.push_back(p);
    }
    Joint set = build_joint({swc_table(pts, parents)});
    virtual_tree& tree = set.trees[0];
    virtual_node* old_head = tree.heads[0];
    virtual_node* end = series_end(old_head);
    EXPECT_TRUE(Joint::modify_potential_roots_in_trees(set.skel, tree, false, no_region, 0));
    // For j = 7 the fork point and 7 side points make 8 columns, which count and turn the series;
    // for j = 4 there are 5, which weigh 0.
    EXPECT_EQ(tree.heads[0], j == 7 ? end : old_head) << j;
  }
}

TEST_F(RootRepairsTest, JointFormCopiesAnEndWithASideChild) {
  Joint set = build_joint({leaning_fork(59, true)});
  virtual_tree& tree = set.trees[0];
  virtual_node* end = series_end(tree.heads[0]);
  // As head, the end would carry the reversed series and this side child together. A partner copy
  // is set above it instead, with the end as its only child.
  link_right(end, make_node(0, 0, 5));
  EXPECT_TRUE(Joint::modify_potential_roots_in_trees(set.skel, tree, false, no_region, 0));
  virtual_node* head = tree.heads[0];
  ASSERT_NE(head, end);
  EXPECT_EQ(head->partner, end);
  EXPECT_EQ(head->left, end);
  EXPECT_EQ(end->parent, head);
  EXPECT_EQ(head->parent, nullptr);
}

TEST_F(RootRepairsTest, TestFormBoundaryRule) {
  // box_gap is the nearest face distance: a huge box and positions set by hand.
  const double l = 50000;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d(-l, -l, -l), Eigen::Vector3d(l, l, l)};
  struct Case {
    double head_gap, end_gap;
    bool result, turned;
  };
  // The middle row returns true although the head stays, so the result does not say whether the
  // series was turned.
  for (const Case c : {Case{1500, 300, true, true}, Case{1200, 500, true, false}, Case{2000, 2000, false, false}}) {
    // A forward arm of this length gives no reason to turn in the merge form's test, so the turn
    // in the first row has to come from the gaps.
    Joint set = build_joint({leaning_fork(15, false)});
    virtual_tree& tree = set.trees[0];
    virtual_node* old_head = tree.heads[0];
    virtual_node* end = series_end(old_head);
    // A gap of 1500 puts the head at x = -48500, which is 1500 from the low x face and 50000 from
    // the y and z faces, so the x gap is the nearest one.
    old_head->pos = Eigen::Vector3d(-l + c.head_gap, 0, 0);
    end->pos = Eigen::Vector3d(-l + c.end_gap, 0, 0);
    const std::string before = link_dump(set.trees);
    EXPECT_EQ(Joint::modify_potential_roots_in_trees_test(set.skel, tree, true, region), c.result);
    EXPECT_EQ(tree.heads[0], c.turned ? end : old_head);
    if (!c.turned) {
      EXPECT_EQ(link_dump(set.trees), before);
    }
  }
}

// h1 - x1, with x1's first link naming g of another tree (one-sided).
class RehangTest : public RootRepairsTest {
protected:
  static std::string rehang_refused(const std::string& where) {
    // The colour codes and the line break belong to the expected text; only the function name
    // differs between the two forms.
    return "\x1b[0;1;31m" + where + ": the node the first link names has both children; the series stays\x1b[0m\n";
  }
  void SetUp() override { build(); }
  // Kept apart from SetUp so that a test can make the nodes again after an arena reset.
  void build() {
    h1 = make_node(0, 0);
    x1 = make_node(0, 9);
    link_left(h1, x1);
    g_parent = make_node(1, 0);
    g = make_node(1, 9);
    link_left(g_parent, g);
    // One-sided: g still names g_parent as its parent. A walk down from h1 therefore leaves its
    // own tree at x1.
    x1->left = g;
    h2 = make_node(2, 0);
    link_left(h2, make_node(2, 9));
  }
  virtual_node *h1, *x1, *g_parent, *g, *h2;
};

TEST_F(RehangTest, MergeFormDropsRehungHead) {
  virtual_node* lone = make_node(4, 0);
  virtual_tree tree;
  tree.heads = {h1, h2, lone};
  skeleton_data skel;
  Merge_Tree::modify_potential_roots_in_trees(skel, tree);
  // The series of h1 now hangs below g in another tree, so h1 heads nothing and leaves the list;
  // the other two keep their order.
  EXPECT_EQ(tree.heads, (std::vector<virtual_node*>{h2, lone}));
  EXPECT_EQ(tree.tails, (std::vector<virtual_node*>{h2->left, lone}));  // a lone head is its own tail
  EXPECT_EQ(x1->parent, g);
  EXPECT_EQ(g->left, x1);  // g had no first child
  // The series is reversed as it is hung: x1 comes directly under g, and h1 becomes the leaf.
  EXPECT_EQ(x1->left, h1);
  EXPECT_EQ(h1->parent, x1);
}

TEST_F(RehangTest, ClimbPastTheHeadIsRefusedUnchanged) {
  virtual_node* above = make_node(3, 0);
  link_left(above, h1);  // the head hangs as another node's first child
  virtual_tree tree;
  tree.heads = {h1};
  skeleton_data skel;
  // The dump starts from all three nodes so that it covers the chain above h1 and the tree of g as
  // well.
  const std::string before = link_dump(std::vector<virtual_node*>{h1, above, g_parent});
  EXPECT_EQ(captured_output([&] { Merge_Tree::modify_potential_roots_in_trees(skel, tree); }),
            error_in_line(2385, "Merge_Tree::modify_potential_roots_in_trees"));
  EXPECT_EQ(link_dump(std::vector<virtual_node*>{h1, above, g_parent}), before);
  EXPECT_EQ(tree.heads, (std::vector<virtual_node*>{h1}));
  // The refused head keeps its entry, but the tail beside it is null, so code that reads tails has
  // to expect that.
  EXPECT_EQ(tree.tails, (std::vector<virtual_node*>{nullptr}));
  // The joint form treats the same state as a stage error, where the merge form prints its line
  // and goes on.
  expect_stage_error([&] { Joint::modify_potential_roots_in_trees(skel, tree, false, no_region, 0); },
                     error_in_line(9051, "Joint::modify_potential_roots_in_trees"));
  EXPECT_EQ(link_dump(std::vector<virtual_node*>{h1, above, g_parent}), before);
}

TEST_F(RehangTest, HeadCountsAndThePass) {
  skeleton_data skel;
  virtual_tree empty;
  // An empty tree is reported but still returns true in both Joint forms; the merge form below
  // accepts it without heads or tails.
  EXPECT_EQ(captured_output([&] { EXPECT_TRUE(Joint::modify_potential_roots_in_trees(skel, empty, false, no_region, 0)); }),
            error_in_line(8939, "Joint::modify_potential_roots_in_trees"));
  EXPECT_EQ(captured_output([&] { EXPECT_TRUE(Joint::modify_potential_roots_in_trees_test(skel, empty, false, no_region)); }),
            error_in_line(9078, "Joint::modify_potential_roots_in_trees_test"));
  Merge_Tree::modify_potential_roots_in_trees(skel, empty);
  EXPECT_TRUE(empty.heads.empty());
  virtual_tree two;
  two.heads = {h1, h2};
  // The Joint form takes exactly one head. Two heads print both lines and end in a stage error,
  // while the merge form works through a list of heads.
  expect_stage_error([&] { Joint::modify_potential_roots_in_trees(skel, two, false, no_region, 0); },
                     error_in_line(8939, "Joint::modify_potential_roots_in_trees") +
                         error_in_line(8944, "Joint::modify_potential_roots_in_trees"));

  // The pass: the re-hung tree (9027) leaves, a main tree is skipped with the flag.
  Joint set;
  // g_parent heads the tree that x1 links into, so the re-hung nodes stay in the set under that
  // tree when the entry for h1 goes.
  set.trees = {virtual_tree(h1), virtual_tree(g_parent), virtual_tree(h2)};
  EXPECT_EQ(captured_output([&] { Joint::MODIFY_POTENTIAL_ROOTS(set, false); }),
            error_in_line(9027, "Joint::modify_potential_roots_in_trees"));
  ASSERT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(set.trees[0].heads[0], g_parent);
  EXPECT_EQ(set.trees[1].heads[0], h2);
}

TEST_F(RehangTest, ANodeWithBothChildrenTakesNoSeries) {
  // g has a series below it and a side series: re-hanging x1's series there
  // would overwrite one of them. Both forms refuse, links unchanged.
  for (const bool merge_form : {true, false}) {
    SCOPED_TRACE(merge_form ? "merge form" : "pass of the joint form");
    ArenaReset reset;
    // The pointers set by SetUp name nodes from before the reset, so the links have to be built
    // again for each form.
    build();
    virtual_node* g_first = make_node(1, 20);
    link_left(g, g_first);
    link_left(g_first, make_node(1, 30));
    // With g_first on the left and this series on the right, g has no slot left for x1.
    link_right(g, make_node(3, 0));
    link_left(g->right, make_node(3, 9));
    const std::vector<virtual_node*> start{h1, g_parent, h2};
    // Taken before the pass form renumbers the nodes, so the comparison at the end covers that
    // step too.
    const std::string before = link_dump(start);
    skeleton_data skel;
    if (merge_form) {
      virtual_tree tree;
      tree.heads = {h1};
      EXPECT_EQ(captured_output([&] { Merge_Tree::modify_potential_roots_in_trees(skel, tree); }),
                rehang_refused("Merge_Tree::modify_potential_roots_in_trees"));
      EXPECT_EQ(tree.heads, (std::vector<virtual_node*>{h1}));
      EXPECT_EQ(tree.tails, (std::vector<virtual_node*>{nullptr}));
    } else {
      // g's tree is main and left alone; the others stay, every node written.
      g_parent->is_main = true;
      Joint set;
      set.trees = {virtual_tree(h1), virtual_tree(g_parent), virtual_tree(h2)};
      Joint::Update_all_nodes(set.trees, "");
      // Collected before the pass, so that the check afterwards is made against the nodes the set
      // held at the start.
      const std::vector<virtual_node*> nodes = all_tree_nodes(set);
      EXPECT_EQ(captured_output([&] { Joint::MODIFY_POTENTIAL_ROOTS(set, true); }),
                rehang_refused("Joint::modify_potential_roots_in_trees"));
      // A refused tree stays in the set; only a tree whose series was really hung elsewhere leaves
      // it.
      ASSERT_EQ(set.trees.size(), 3u);
      expect_set_invariants(set, nodes);
      expect_every_node_written(set);
    }
    EXPECT_EQ(link_dump(start), before);
  }
}

TEST_F(RehangTest, PassSkipsMainTrees) {
  // Without this mark the pass would hang the series below g, whose first slot is free, and drop
  // the tree.
  h1->is_main = true;
  Joint set;
  set.trees = {virtual_tree(h1), virtual_tree(h2)};
  // g_parent is dumped too, because a re-hanging would also change the links of g.
  const std::string before = link_dump(std::vector<virtual_node*>{h1, g_parent});
  EXPECT_EQ(captured_output([&] { Joint::MODIFY_POTENTIAL_ROOTS(set, true); }), "");
  EXPECT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(link_dump(std::vector<virtual_node*>{h1, g_parent}), before);
}

}  // namespace
