// The extend operator: main trees grow at their series ends by pulling the
// trees found just ahead.

#include "pipeline_test_support.h"

namespace {

const std::vector<Eigen::Vector3d> kRegion{Eigen::Vector3d::Constant(-200), Eigen::Vector3d::Constant(200)};

// The set of the tables with the first `mains` trees marked main, indexed as
// the joined set is.
Joint indexed_set(const std::vector<Eigen::MatrixXd>& tables, const std::vector<int>& mains) {
  Joint joint = build_joint(tables, kRegion);
  for (int m : mains) {
    joint.trees[static_cast<std::size_t>(m)].heads[0]->is_main = true;
    joint.main_heads.push_back(joint.trees[static_cast<std::size_t>(m)].heads[0]);
  }
  index_joint(joint);
  return joint;
}

// The main rod along +x ending at (29, 0, 0).
Eigen::MatrixXd main_rod() { return rod_table({0, 0, 0}, {1, 0, 0}, 30); }

struct Pass {
  std::string console;
  std::vector<virtual_node*> before;
};

Pass run_extend(Joint& joint) {
  Pass pass;
  pass.before = all_tree_nodes(joint);
  pass.console = captured_output([&] { PipeLine::extend(joint); });
  return pass;
}

}  // namespace

class Extend : public JointTest {};

TEST_F(Extend, EndsPullTheTreeAheadWholeFromItsRootOrItsLeaf) {
  struct Case {
    const char* name;
    Eigen::MatrixXd fragment;
    std::string line;
  };
  const std::vector<Case> cases{
      {"root ahead", rod_table({32, 0, 0}, {1, 0, 0}, 30), "1 > type0 0"},
      {"leaf ahead", rod_table({61, 0, 0}, {-1, 0, 0}, 30), "1 > type1 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint joint = indexed_set({main_rod(), c.fragment}, {0});
    virtual_node* main_head = joint.trees[0].heads[0];
    const Pass pass = run_extend(joint);
    EXPECT_EQ(count_lines(pass.console, c.line), 1) << pass.console;
    ASSERT_EQ(joint.trees.size(), 1u) << pass.console;
    EXPECT_EQ(joint.trees[0].heads[0], main_head);
    EXPECT_EQ(joint.trees[0].nodes.size(), 4u);
    expect_set_invariants(joint, pass.before);
    expect_every_node_written(joint);
  }
}

TEST_F(Extend, AChainOfTreesIsPulledInOnePass) {
  Joint joint = indexed_set(
      {main_rod(), rod_table({32, 0, 0}, {1, 0, 0}, 30), rod_table({64, 0, 0}, {1, 0, 0}, 30)}, {0});
  const Pass pass = run_extend(joint);
  EXPECT_EQ(count_lines(pass.console, "1 > type0 0"), 1) << pass.console;
  EXPECT_EQ(count_lines(pass.console, "2 > type0 0"), 1) << pass.console;
  ASSERT_EQ(joint.trees.size(), 1u) << pass.console;
  EXPECT_EQ(joint.trees[0].nodes.size(), 6u);
  expect_set_invariants(joint, pass.before);
  expect_every_node_written(joint);
}

TEST_F(Extend, MainTargetsStayAndSetsWithoutMainTreesAreOnlyRenumbered) {
  for (const std::vector<int>& mains : {std::vector<int>{0, 1}, std::vector<int>{}}) {
    SCOPED_TRACE(mains.size());
    ArenaReset reset;
    Joint joint = indexed_set({main_rod(), rod_table({32, 0, 0}, {1, 0, 0}, 30)}, mains);
    const std::string before = link_dump(joint.trees);
    const Pass pass = run_extend(joint);
    EXPECT_EQ(pass.console, "");
    EXPECT_EQ(link_dump(joint.trees), before);
  }
}

TEST_F(Extend, ATreePulledOnceIsNotFoundAgainAndOthersStay) {
  // Main 0 pulls tree 1 from its root; main 2 then runs into tree 1's middle
  // from the side, where every node of tree 1 now belongs to main 0. Tree 3
  // lies far off.
  Joint joint = indexed_set({main_rod(), rod_table({32, 0, 0}, {1, 0, 0}, 30), rod_table({46, 30, 0}, {0, -1, 0}, 28),
                             rod_table({0, 100, 0}, {1, 0, 0}, 30)},
                            {0, 2});
  virtual_node* second_main = joint.trees[2].heads[0];
  virtual_node* far_head = joint.trees[3].heads[0];
  const std::string far_links = link_dump({far_head});
  const std::string second_links = link_dump({second_main});
  const Pass pass = run_extend(joint);
  // Main 2's end meets main 0 now, and main targets stay.
  EXPECT_EQ(pass.console, "1 > type0 0\n");
  ASSERT_EQ(joint.trees.size(), 3u) << pass.console;
  EXPECT_EQ(joint.trees[0].nodes.size(), 4u) << pass.console;
  EXPECT_EQ(joint.trees[1].heads[0], second_main);
  EXPECT_EQ(joint.trees[2].heads[0], far_head);
  EXPECT_EQ(link_dump({second_main}), second_links);
  EXPECT_EQ(link_dump({far_head}), far_links);
  expect_set_invariants(joint, pass.before);
  expect_every_node_written(joint);
}

TEST_F(Extend, AnEndMeetingAPlainFibreSideOnHangsItFromANewNodeThere) {
  // Tree 1 runs along y across the line ahead of the main end, its ends 14
  // and 15 away, so neither end finds a target of its own.
  Joint joint = indexed_set({main_rod(), rod_table({32, -14, 0}, {0, 1, 0}, 30)}, {0});
  const Pass pass = run_extend(joint);
  EXPECT_EQ(count_lines(pass.console, "one line seccued.1 > 0 1"), 1) << pass.console;
  ASSERT_EQ(joint.trees.size(), 1u) << pass.console;
  // Both ends of tree 1 hang from the new node below the main end.
  EXPECT_EQ(joint.trees[0].nodes.size(), 5u);
  for (const virtual_node* n : joint.trees[0].nodes) EXPECT_EQ(n->tree_id, 0);
  expect_set_invariants(joint, pass.before);
  expect_every_node_written(joint);
}

TEST_F(Extend, ALeafOfATreeWithSideBranchesIsPulledOnlyWhenItsHeadFindsNoTarget) {
  // Tree 1 is rooted at (61, 0, 0), runs back to its leaf near the main end
  // and has a side branch at (46, k); tree 2, when present, crosses the line
  // ahead of tree 1's root, so that root could be hung there instead.
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.emplace_back(61 - i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= 15; ++k) {
    pts.emplace_back(46, k, 0);
    parents.push_back(k == 1 ? 16 : 30 + k - 1);
  }
  const Eigen::MatrixXd forked = swc_table(pts, parents);
  enum class Head { no_target, target_between_nodes, target_refused } ;
  for (const Head head : {Head::no_target, Head::target_between_nodes, Head::target_refused}) {
    SCOPED_TRACE(static_cast<int>(head));
    ArenaReset reset;
    std::vector<Eigen::MatrixXd> tables{main_rod(), forked};
    if (head != Head::no_target) tables.push_back(rod_table({64, -14, 0}, {0, 1, 0}, 30));
    Joint joint = indexed_set(tables, {0});
    if (head == Head::target_refused) {
      // Tree 2's branch starts, as far as its node list tells, with a node of
      // tree 1 at point 12 whose partner is tree 2's root: the head search
      // takes the point 2 on through the partner, but the two-sided insertion
      // snaps to that node of tree 1 itself and refuses.
      branch& br = joint.skel.phy_trees[2].branches[0];
      virtual_node* root2 = br.branch_nodes.front().first;
      virtual_node* foreign = make_node(0, 12, 2);
      foreign->tree_id = 1;
      foreign->pos = br.pts.col(12);
      foreign->partner = root2;
      root2->partner = foreign;
      br.branch_nodes.front() = {foreign, 12};
    }
    const std::string before = link_dump(joint.trees);
    const Pass pass = run_extend(joint);
    if (head == Head::no_target) {
      EXPECT_EQ(count_lines(pass.console, "op nodes succed.1 > 0"), 1) << pass.console;
      EXPECT_EQ(count_lines(pass.console, "1 > type1 0"), 1) << pass.console;
      EXPECT_EQ(joint.trees.size(), 1u) << pass.console;
    } else {
      EXPECT_EQ(count_lines(pass.console, "op nodes failed.1 > 0"), 1) << pass.console;
      EXPECT_EQ(joint.trees.size(), 3u) << pass.console;
      EXPECT_EQ(link_dump(joint.trees), before);
    }
    expect_set_invariants(joint, pass.before);
    expect_every_node_written(joint);
  }
}

TEST_F(Extend, AFoldedSideEndMovesOverIntoTheTreeAheadOfIt) {
  // Main 0: a trunk along +x with a side series from its point 14 folding
  // back along the trunk to (2, 2, 0). Tree 1: a trunk down x = -30 from its
  // root at (-30, 40, 0), with a side series leaving its point 28 down to the
  // right and running on along y 2 to its leaf at (-4, 2, 0), just ahead of
  // the main side's end. Tree 2 crosses just above tree 1's root, so that
  // root has a target of its own.
  std::vector<Eigen::Vector3d> main_pts;
  std::vector<int> main_parents;
  for (int i = 0; i < 30; ++i) {
    main_pts.emplace_back(i, 0, 0);
    main_parents.push_back(i == 0 ? -1 : i);
  }
  main_pts.emplace_back(13, 1, 0);
  main_parents.push_back(15);
  for (int x = 12; x >= 2; --x) {
    main_pts.emplace_back(x, 2, 0);
    main_parents.push_back(static_cast<int>(main_pts.size()) - 1);
  }
  std::vector<Eigen::Vector3d> t_pts;
  std::vector<int> t_parents;
  for (int k = 0; k <= 60; ++k) {
    t_pts.emplace_back(-30, 40 - k, 0);
    t_parents.push_back(k == 0 ? -1 : k);
  }
  for (int k = 1; k <= 10; ++k) {
    t_pts.emplace_back(-30 + k, 12 - k, 0);
    t_parents.push_back(k == 1 ? 29 : static_cast<int>(t_pts.size()) - 1);
  }
  for (int x = -19; x <= -4; ++x) {
    t_pts.emplace_back(x, 2, 0);
    t_parents.push_back(static_cast<int>(t_pts.size()) - 1);
  }
  Joint joint = indexed_set({swc_table(main_pts, main_parents), swc_table(t_pts, t_parents),
                             rod_table({-44, 43, 0}, {1, 0, 0}, 29)},
                            {0});
  virtual_node* main_head = joint.trees[0].heads[0];
  virtual_node* t_head = joint.trees[1].heads[0];
  const std::size_t main_nodes = joint.trees[0].nodes.size();
  const std::size_t t_nodes = joint.trees[1].nodes.size();
  const Pass pass = run_extend(joint);
  EXPECT_EQ(count_lines(pass.console, "1 > alert modify 0"), 1) << pass.console;
  ASSERT_EQ(joint.trees.size(), 3u) << pass.console;
  EXPECT_EQ(joint.trees[0].heads[0], main_head);
  EXPECT_EQ(joint.trees[1].heads[0], t_head);
  // The side series' end node leaves the main tree (its fork stays there)
  // and arrives in tree 1 with a partner copy of the fork at its far end.
  EXPECT_EQ(joint.trees[0].nodes.size(), main_nodes - 1) << pass.console;
  EXPECT_EQ(joint.trees[1].nodes.size(), t_nodes + 2) << pass.console;
  expect_set_invariants(joint, pass.before);
  expect_every_node_written(joint);
}

TEST_F(Extend, AMainHeadWithoutSeriesWalksNothing) {
  // A lone main node just before a fragment: it has no series, so no end.
  Joint joint = indexed_set({rod_table({32, 0, 0}, {1, 0, 0}, 30)}, {});
  virtual_node* lone = make_node(0, 0, 0);
  lone->pos = Eigen::Vector3d(30, 0, 0);
  lone->is_main = true;
  joint.trees.emplace_back(lone);
  joint.trees.back().nodes = {lone};
  const std::string before = link_dump(joint.trees);
  const Pass pass = run_extend(joint);
  EXPECT_EQ(pass.console, "");
  EXPECT_EQ(link_dump(joint.trees), before);
}

TEST_F(Extend, ATargetSideHandedBackInTheWalkedTreeIsNeverLinked) {
  // Main 0 is the Y tree: its side series ends at (14, 15, 0), just before
  // the leaf of tree 1 at (14, 18, 0). Tree 1's branch list starts with a
  // node of no tree, so the two-sided insertion hands back the leaf's partner
  // instead of the leaf: the main head, or the main series' end (whose head
  // has a side branch, so the op-node test decides). Either link would hang
  // the main tree below its own side end.
  for (const bool partner_is_head : {true, false}) {
    SCOPED_TRACE(partner_is_head ? "partner is the main head" : "partner is the main series' end");
    ArenaReset reset;
    Joint joint = indexed_set({y_table(), rod_table({14, 47, 0}, {0, -1, 0}, 30)}, {0});
    virtual_node* main_head = joint.trees[0].heads[0];
    branch& br = joint.skel.phy_trees[1].branches[0];
    virtual_node* leaf = br.branch_nodes.back().first;
    ASSERT_EQ(leaf->pos, Eigen::Vector3d(14, 18, 0));
    virtual_node* stray = make_node(0, 0, 1);
    stray->tree_id = 2;
    stray->pos = br.pts.col(0);
    br.branch_nodes.front().first = stray;
    virtual_node* partner = partner_is_head ? main_head : Merge_Tree::series_tail(main_head);
    ASSERT_EQ(partner->pos, partner_is_head ? Eigen::Vector3d(0, 0, 0) : Eigen::Vector3d(29, 0, 0));
    leaf->partner = partner;
    partner->partner = leaf;
    const std::string before = link_dump(joint.trees);
    const Pass pass = run_extend(joint);
    EXPECT_EQ(count_lines(pass.console, "loop refused.1 > 0"), 1) << pass.console;
    EXPECT_EQ(pass.console.find("type"), std::string::npos) << pass.console;
    ASSERT_EQ(joint.trees.size(), 2u);
    EXPECT_EQ(joint.trees[0].heads[0], main_head);
    EXPECT_EQ(link_dump(joint.trees), before);
    expect_set_invariants(joint, pass.before);
    expect_every_node_written(joint);
  }
}
