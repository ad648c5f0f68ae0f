// The target searches on real trees with the set's own insertion logic.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class TargetSearchTest : public JointTest {};

const std::vector<Eigen::Vector3d> kWideRegion{{-50, -50, -50}, {90, 90, 50}};

Joint indexed(const std::vector<Eigen::MatrixXd>& tables, bool wide = false) {
  Joint set = wide ? build_joint(tables, kWideRegion) : build_joint(tables);
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
  EXPECT_TRUE(Joint::combine_data_new(set));
  return set;
}

// A: 41 points on x (tree 0); B: a rod on +y whose head lies g above A's
// point 20, its fibre leaving the head toward it (tree 1).
Joint t_approach(double g, bool wide = false) {
  return indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, g, 0}, {0, 1, 0}, 16)}, wide);
}

virtual_node* head_of(Joint& set, int tree) { return set.trees[static_cast<std::size_t>(tree)].heads[0]; }

TEST_F(TargetSearchTest, NodeTargetAlongTheApproach) {
  struct Case {
    double g;
    bool found;
    std::vector<double> row;
  } cases[] = {
      {3, true, {0, 0, 20, 0, -1, 0, 1}},    // immediate hit
      {5, true, {0, 0, 20, 0, -1, 0, -1}},   // outer band, [6] untouched
      {10, true, {0, 0, 20, 0, -1, 0, -1}},  // near band with R 8
      {12, false, std::vector<double>(7, -1.0)},
  };
  for (const Case& c : cases) {
    Joint set = t_approach(c.g);
    std::vector<double> row(7, -1.0);
    EXPECT_EQ(Joint::search_for_node_target(set, head_of(set, 1), 1, 400, 8, 4, row, 1), c.found) << c.g;
    EXPECT_EQ(row, c.row) << "g " << c.g;
  }
}

TEST_F(TargetSearchTest, DistanceOnlyAndPossibleTarget) {
  Joint set = t_approach(5);
  std::vector<double> row(7, -1.0);
  ASSERT_TRUE(Joint::search_for_node_target2(set, head_of(set, 1), 1, 400, 8, 4, row));
  EXPECT_EQ(row, (std::vector<double>{0, 0, 20, 25, -1, 0, -1}));
  EXPECT_TRUE(Joint::search_for_possible_target(head_of(set, 1), set));
  Joint lone = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41)});
  EXPECT_FALSE(Joint::search_for_possible_target(head_of(lone, 0), lone));
}

TEST_F(TargetSearchTest, NearestNodeGivesTheReceivingNodeAndRow) {
  // B's tail at (20, 3, 0), its fibre arriving from +y.
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, 18, 0}, {0, -1, 0}, 16)});
  virtual_node* tail = Merge_Tree::series_tail(head_of(set, 1));
  std::vector<double> row(7, -1.0);
  virtual_node* got = Joint::search_for_neareast_node(set, tail, tail->tree_id, 50, 8, 4, row);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->tree_id, 0);
  EXPECT_EQ(row, (std::vector<double>{0, 0, 20, 0, -1, 0, 1}));
  // A head has no parent: nothing.
  EXPECT_EQ(Joint::search_for_neareast_node(set, head_of(set, 1), 1, 50, 8, 4), nullptr);
}

TEST_F(TargetSearchTest, ConnectTargetLinksAndFlagsBothTrees) {
  struct Case {
    double g;
    bool linked;
  } cases[] = {{1.5, true}, {3, true}, {5, false}};  // close band, selection (R 4), too far
  for (const Case& c : cases) {
    Joint set = t_approach(c.g);
    std::vector<int> flags{-1, -1};
    const std::string before = link_dump(set.trees);
    EXPECT_EQ(Merge_Tree::search_for_connect_target(set.trees, set.skel, 1, flags, 100, 4, 2), c.linked) << c.g;
    if (c.linked) {
      EXPECT_EQ(flags, (std::vector<int>{1, 1}));
      EXPECT_EQ(head_of(set, 1)->branch_idx2, 0) << "hung on A's branch";
    } else {
      EXPECT_EQ(flags, (std::vector<int>{-1, -1}));
      EXPECT_EQ(link_dump(set.trees), before);
    }
  }
  // The single target tree already joined this pass: nothing.
  Joint set = t_approach(3);
  std::vector<int> flags{1, -1};
  EXPECT_FALSE(Merge_Tree::search_for_connect_target(set.trees, set.skel, 1, flags, 100, 4, 2));
  EXPECT_EQ(flags, (std::vector<int>{1, -1}));
}

TEST_F(TargetSearchTest, ConnectTargetTurnsATreeWhoseHeadEndsTheBranch) {
  // A turned so that its head is the node at point 40; B's head 1.5 off it.
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({41.5, 0, 0}, {1, 0, 0}, 10)});
  virtual_node* a0 = head_of(set, 0);
  virtual_node* a40 = Merge_Tree::series_tail(a0);
  Merge_Tree::reverse_series(a0);
  a0->parent = a40;
  a0->left = nullptr;
  set.trees[0].heads[0] = a40;
  std::vector<int> flags{-1, -1};
  ASSERT_TRUE(Merge_Tree::search_for_connect_target(set.trees, set.skel, 1, flags, 100, 4, 2));
  EXPECT_EQ(set.trees[0].heads[0], a0) << "the old tail leads again";
  EXPECT_EQ(head_of(set, 1)->parent, a40);
}

TEST_F(TargetSearchTest, ConnectTargetRefusalsChangeNothing) {
  // A head-flag target whose tree has no series end: line, tree untouched.
  {
    Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({41.5, 0, 0}, {1, 0, 0}, 10)});
    virtual_node* a40 = Merge_Tree::series_tail(head_of(set, 0));
    a40->parent->left = nullptr;
    a40->parent = nullptr;
    set.trees[0].heads = {a40};
    const std::string before = link_dump(set.trees);
    std::vector<int> flags{-1, -1};
    bool got = true;
    EXPECT_EQ(captured_output([&] {
                got = Merge_Tree::search_for_connect_target(set.trees, set.skel, 1, flags, 100, 4, 2);
              }),
              error_in_line(5876, "Merge_Tree::search_for_connect_target"));
    EXPECT_FALSE(got);
    EXPECT_EQ(link_dump(set.trees), before);
    EXPECT_EQ(flags, (std::vector<int>{-1, -1}));
  }
  // A link refused after the turn (the branch's last node is a second head):
  // the turn is undone and the first head restored.
  {
    Joint set = indexed({y_table(), rod_table({29, 1.5, 0}, {0, 1, 0}, 10)});
    virtual_node* head = head_of(set, 0);
    virtual_node* tail = nullptr;
    for (virtual_node* n : set.trees[0].nodes)
      if (n->branch_idx == 0 && n->pt_idx == 29) tail = n;
    ASSERT_NE(tail, nullptr);
    tail->parent->left = nullptr;
    tail->parent = nullptr;
    set.trees[0].heads = {head, tail};
    const std::string before = link_dump(set.trees);
    std::vector<int> flags{-1, -1};
    bool got = true;
    const std::string out = captured_output([&] {
      got = Merge_Tree::search_for_connect_target(set.trees, set.skel, 1, flags, 100, 4, 2);
    });
    EXPECT_FALSE(got);
    EXPECT_NE(out.find(error_in_line(5884, "Merge_Tree::search_for_connect_target")), std::string::npos) << out;
    EXPECT_EQ(link_dump(set.trees), before);
    EXPECT_EQ(set.trees[0].heads[0], head);
    EXPECT_EQ(flags, (std::vector<int>{-1, -1}));
  }
}

TEST_F(TargetSearchTest, ConnectLoopPassesToItsFixedPoint) {
  joint_param().large_voxel = false;
  // Heads at the region faces: nothing tried, true, nothing changed.
  {
    Joint set = t_approach(1.5);
    const std::string before = link_dump(set.trees);
    EXPECT_TRUE(Merge_Tree::connect_loop(set.trees, set.skel));
    EXPECT_EQ(link_dump(set.trees), before);
  }
  // Inside a wide region both heads are tried: A's finds nothing, B's hangs
  // into A (1 of 2: false, B erased); the next pass has nothing to join.
  Joint set = t_approach(1.5, true);
  EXPECT_FALSE(Merge_Tree::connect_loop(set.trees, set.skel));
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_TRUE(Merge_Tree::connect_loop(set.trees, set.skel));
  EXPECT_EQ(set.trees.size(), 1u);
}

TEST_F(TargetSearchTest, HeadSearchHangsWhicheverEndHasATarget) {
  // Head end: B's head 3 above A.
  {
    Joint set = t_approach(3);
    EXPECT_TRUE(Joint::search_for_head_node(set, head_of(set, 1)));
    EXPECT_EQ(head_of(set, 1)->branch_idx2, 0);
  }
  // Far end only: the series is turned and its far end hung.
  {
    Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, 18, 0}, {0, -1, 0}, 16)});
    virtual_node* head = head_of(set, 1);
    virtual_node* far_end = Merge_Tree::series_tail(head);
    ASSERT_TRUE(Joint::search_for_head_node(set, head));
    EXPECT_EQ(head->parent, far_end) << "the series now runs from its far end";
    EXPECT_EQ(Joint::node_left_child(head), nullptr);
    EXPECT_NE(far_end->parent, nullptr) << "hung into A";
    EXPECT_EQ(far_end->parent->tree_id, 0);
  }
  // Both ends with a target and the head's target big: nothing.
  {
    Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, 3, 0}, {0, 1, 0}, 10),
                         rod_table({0, 15, 0}, {1, 0, 0}, 41)});
    set.trees[0].is_big = true;
    const std::string before = link_dump(set.trees);
    EXPECT_FALSE(Joint::search_for_head_node(set, head_of(set, 1)));
    EXPECT_EQ(link_dump(set.trees), before);
    set.trees[0].is_big = false;
    EXPECT_TRUE(Joint::search_for_head_node(set, head_of(set, 1)));
    EXPECT_EQ(head_of(set, 1)->branch_idx2, 0) << "the head's row is used";
  }
  // A start node that hangs under another: the climb would stop short of it.
  {
    Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, 30, 0}, {0, -1, 0}, 28)});
    virtual_node* head = head_of(set, 1);
    virtual_node* far_end = Merge_Tree::series_tail(head);
    virtual_node* top = make_node(0, 0, 1);
    top->parent = nullptr;
    head->parent = top;  // as if head hung below another node
    top->left = head;
    (void)far_end;
    const std::string before = link_dump(set.trees);
    bool got = true;
    EXPECT_EQ(captured_output([&] { got = Joint::search_for_head_node(set, head); }),
              error_in_line(9540, "Joint::search_for_head_node"));
    EXPECT_FALSE(got);
    EXPECT_EQ(link_dump(set.trees), before);
  }
}

TEST_F(TargetSearchTest, ToConnectLinksIntoAMainTreeOnly) {
  joint_param().connect_dist = {8.0, 4.0};
  Joint set = t_approach(3);
  EXPECT_FALSE(Joint::search_for_node_target_to_connect(set, head_of(set, 1), true));
  head_of(set, 0)->is_main = true;
  EXPECT_TRUE(Joint::search_for_node_target_to_connect(set, head_of(set, 1), true));
  EXPECT_EQ(head_of(set, 1)->branch_idx2, 0);
}

TEST_F(TargetSearchTest, EachScoredMemberNamesItsOwnUnsetLine) {
  struct Case {
    const char* name;
    int line;
    std::function<bool(Joint&, virtual_node*, std::vector<double>&)> search;
  } cases[] = {
      {"Joint::search_for_node_target", 12227,
       [](Joint& j, virtual_node* n, std::vector<double>& r) { return Joint::search_for_node_target(j, n, 0, 400, 8, 4, r, 0); }},
      {"Joint::search_for_node_target_connect4", 12521,
       [](Joint& j, virtual_node* n, std::vector<double>& r) {
         return Joint::search_for_node_target_connect4(j, n, 0, 100, 8, 4, r, 0);
       }},
      {"Joint::search_for_node_target_with_potentials", 11937,
       [](Joint& j, virtual_node* n, std::vector<double>& r) {
         std::vector<int> potentials;
         return Joint::search_for_node_target_with_potentials(j, n, 0, 400, 8, 4, r, 0, potentials);
       }},
  };
  for (const Case& c : cases) {
    Joint set = indexed({rod_table({0, 20, 0}, {0, -1, 0}, 21), rod_table({-5, -3, 0}, {1, 0, 0}, 11)});
    virtual_node* tail = Merge_Tree::series_tail(head_of(set, 0));
    std::vector<double> row(7, -1.0);
    ASSERT_TRUE(c.search(set, tail, row)) << c.name << " finds tree 1 ahead";
    tail->pos(0) = kUnsetCoordinate;
    bool got = true;
    EXPECT_EQ(captured_output([&] { got = c.search(set, tail, row); }), error_in_line(c.line, c.name));
    EXPECT_FALSE(got) << c.name;
  }
  // search_for_node_target1 queries at the run's first point, a skeleton point.
  Joint set = indexed({rod_table({0, 20, 0}, {0, -1, 0}, 21), rod_table({-5, -3, 0}, {1, 0, 0}, 11)});
  std::vector<double> row(7, -1.0);
  EXPECT_TRUE(Joint::search_for_node_target1(set, Merge_Tree::series_tail(head_of(set, 0)), 0, 400, 8, 4, row, true));
}

TEST_F(TargetSearchTest, StrictFindsTheCrossingPointAtTheSecondProbe) {
  // Tail at (0, 0, 0) leaving along -y; tree 1 crosses 6 ahead along x.
  Joint set = indexed({rod_table({0, 11, 0}, {0, -1, 0}, 12), rod_table({-5, -6, 0}, {1, 0, 0}, 11)});
  virtual_node* tail = Merge_Tree::series_tail(head_of(set, 0));
  std::vector<double> row(7, -1.0);
  EXPECT_FALSE(Joint::search_for_node_target_strict(set, tail, 0, 40, 4.0, row, true, 0.0, 0, false));
  ASSERT_TRUE(Joint::search_for_node_target_strict(set, tail, 0, 40, 4.0, row, true, 4.0, 0, false));
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[2], 5);
  EXPECT_EQ(row[4], -1);
  EXPECT_EQ(row[5], 1);
  EXPECT_DOUBLE_EQ(row[6], 2.0);
  EXPECT_NEAR(row[3], 0.0, 1e-9) << "the target branch runs across the end";
  std::vector<double> strong(7, -1.0);
  EXPECT_FALSE(Joint::search_for_node_target_strict(set, tail, 0, 40, 4.0, strong, true, 4.0, 0, true));
  EXPECT_EQ(strong, std::vector<double>(7, -1.0));
}

// Trunk 0..29 on x with 15-point side series going +y at the given trunk
// points, and for each side a rod coming down +y to 4 past its end.
std::vector<Eigen::MatrixXd> sides_with_targets(const std::vector<int>& forks) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int f : forks)
    for (int k = 1; k <= 15; ++k) {
      pts.emplace_back(f, k, 0);
      parents.push_back(k == 1 ? f + 1 : static_cast<int>(pts.size()) - 1);
    }
  std::vector<Eigen::MatrixXd> tables{swc_table(pts, parents)};
  for (int f : forks) tables.push_back(rod_table({double(f), 30, 0}, {0, -1, 0}, 12));
  return tables;
}

TEST_F(TargetSearchTest, SideEndsReRootAtTheOneClearTarget) {
  Joint set = indexed(sides_with_targets({14}));
  virtual_node* fork_end = Merge_Tree::side_series_tail(Merge_Tree::series_tail(head_of(set, 0))->parent);
  ASSERT_NE(fork_end, nullptr);
  const std::string out = captured_output([&] { Joint::connect_side_ends(set); });
  EXPECT_EQ(out, "0 1\n");
  EXPECT_EQ(head_of(set, 0), fork_end);
  EXPECT_TRUE(fork_end->fixed_root);
  EXPECT_EQ(fork_end->parent, nullptr);
  EXPECT_EQ(fork_end->tree_id, 0);
  EXPECT_EQ(head_of(set, 1)->parent, nullptr) << "nothing is linked";
}

TEST_F(TargetSearchTest, SideEndsLeaveATreeWithTwoTargetsAndMainTrees) {
  Joint set = indexed(sides_with_targets({8, 20}));
  const std::string before = link_dump(set.trees);
  EXPECT_EQ(captured_output([&] { Joint::connect_side_ends(set); }), "0 1\n0 2\n");
  EXPECT_EQ(link_dump(set.trees), before);

  Joint main_set = indexed(sides_with_targets({14}));
  head_of(main_set, 0)->is_main = true;
  const std::string main_before = link_dump(main_set.trees);
  EXPECT_EQ(captured_output([&] { Joint::connect_side_ends(main_set); }), "");
  EXPECT_EQ(link_dump(main_set.trees), main_before);
}

}  // namespace
