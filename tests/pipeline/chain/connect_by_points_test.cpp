// Connection through target points: non-main trees whose first series passes
// close to a main tree before its first fork are joined into it.

#include <cmath>

#include "joint/merge_tree.h"
#include "pipeline_test_support.h"
#include "utility/console_colors.h"

class ConnectByPoints : public JointTest {
protected:
  // Tree 0: a main rod along x at y 0; tree 1 along x at y 2 (within 3),
  // with a side series along +y from its point 14 when `fork` is set.
  static Joint pair(bool fork) {
    std::vector<Eigen::Vector3d> pts;
    std::vector<int> parents;
    for (int i = 0; i < 30; ++i) {
      pts.emplace_back(i, 2, 0);
      parents.push_back(i == 0 ? -1 : i);
    }
    if (fork) {
      for (int k = 1; k <= 15; ++k) {
        pts.emplace_back(14, 2 + k, 0);
        parents.push_back(k == 1 ? 15 : 30 + k - 1);
      }
    }
    Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 40), swc_table(pts, parents)},
                              {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(100)});
    joint.trees[0].heads[0]->is_main = true;
    // The branch node lists, as the joined set keeps them.
    for (const virtual_tree& t : joint.trees)
      for (virtual_node* n : t.nodes) {
        auto& phy = joint.skel.phy_trees[static_cast<std::size_t>(n->tree_idx)];
        Merge_Tree::insert_node(phy, n, n->branch_idx, n->pt_idx);
        if (n->branch_idx2 >= 0 && n->tree_idx2 >= 0)
          Merge_Tree::insert_node(joint.skel.phy_trees[static_cast<std::size_t>(n->tree_idx2)], n, n->branch_idx2,
                                  n->pt_idx2);
      }
    Joint::combine_data_new(joint);
    return joint;
  }
};

TEST_F(ConnectByPoints, OnlyASeriesWithAForkIsJoinedAtItsFirstFork) {
  for (const bool fork : {false, true}) {
    SCOPED_TRACE(fork ? "fork" : "no fork");
    ArenaReset reset;
    Joint joint = pair(fork);
    ASSERT_EQ(joint.trees.size(), 2u);
    const std::string before = link_dump(joint.trees);
    const std::string console = captured_output([&] { PipeLine::step_connect_by_pt(joint, "original_res8"); });
    if (fork) {
      EXPECT_EQ(joint.trees.size(), 1u) << console;
      EXPECT_NE(console.find("1to 0"), std::string::npos) << console;
    } else {
      EXPECT_EQ(joint.trees.size(), 2u);
      EXPECT_EQ(link_dump(joint.trees), before) << console;
    }
  }
}

TEST_F(ConnectByPoints, NodeWithoutSideSeriesHasNoTarget) {
  Joint joint = pair(false);
  std::vector<double> row{1, 2, 3};
  PipeLine::search_connect_target(joint, joint.trees[1].heads[0], row);
  EXPECT_EQ(row, std::vector<double>(7, -1.0));
}

namespace {

// A fibre along x at height y: points x0 .. x0 + n - 1, one of them moved to
// height jag_y at x jag_x (jag_x < 0: none), and a side series of 15 points
// along +y from the point at x fork_x (fork_x < 0: none).
Eigen::MatrixXd fibre(double y, int x0, int n, int fork_x = -1, int jag_x = -1, double jag_y = 0) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < n; ++i) {
    const int x = x0 + i;
    pts.emplace_back(x, x == jag_x ? jag_y : y, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  if (fork_x >= 0) {
    for (int k = 1; k <= 15; ++k) {
      pts.emplace_back(fork_x, y + k, 0);
      parents.push_back(k == 1 ? fork_x - x0 + 1 : n + k - 1);
    }
  }
  return swc_table(pts, parents);
}

// The joined set of the tables, tree 0 main, with its node lists and
// skeleton index.
Joint main_and_others(const std::vector<Eigen::MatrixXd>& tables) {
  Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(100)});
  joint.trees[0].heads[0]->is_main = true;
  index_joint(joint);
  return joint;
}

}  // namespace

TEST_F(ConnectByPoints, OnlyHitsBeforeTheFirstForkWhoseNearestForeignPointIsMainJoin) {
  // Tree 1 runs at height 2 with its first fork at x 14. The main rod lies at
  // height 0; a third tree may lie nearer to tree 1 than the main rod.
  struct Case {
    const char* name;
    int main_x0;       // first x of the main rod (40 points)
    double other_y;    // height of a third fibre along x 0..29 (NaN: none)
    bool joined;
  };
  const double none = std::nan("");
  for (const Case c : {Case{"close before the fork", 0, none, true},
                       Case{"close only beyond the fork", 20, none, false},
                       Case{"a non-main tree is nearer", 0, 3.5, false},
                       Case{"the non-main tree is farther than the main one", 0, -3.5, true}}) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    std::vector<Eigen::MatrixXd> tables{rod_table({double(c.main_x0), 0, 0}, {1, 0, 0}, 40), fibre(2, 0, 30, 14)};
    if (!std::isnan(c.other_y)) tables.push_back(rod_table({0, c.other_y, 0}, {1, 0, 0}, 30));
    Joint joint = main_and_others(tables);
    ASSERT_EQ(joint.trees.size(), tables.size());
    const std::string before = link_dump(joint.trees);
    const std::string console = captured_output([&] { PipeLine::step_connect_by_pt(joint, "original_res8"); });
    if (c.joined) {
      EXPECT_EQ(joint.trees.size(), tables.size() - 1) << console;
      EXPECT_NE(console.find("1to 0"), std::string::npos) << console;
    } else {
      EXPECT_EQ(joint.trees.size(), tables.size()) << console;
      EXPECT_EQ(link_dump(joint.trees), before) << console;
    }
  }
}

TEST_F(ConnectByPoints, TheHitOfLeastDistanceIsWhereTheTreeJoins) {
  // Tree 1 at height 2.5 dips to height 1 at one x before its fork: it joins
  // there, below the main rod's point straight under the dip.
  for (const int dip : {3, 11}) {
    SCOPED_TRACE(dip);
    ArenaReset reset;
    Joint joint = main_and_others({rod_table({0, 0, 0}, {1, 0, 0}, 40), fibre(2.5, 0, 30, 14, dip, 1)});
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    const std::string console = captured_output([&] { PipeLine::step_connect_by_pt(joint, "original_res8"); });
    ASSERT_EQ(joint.trees.size(), 1u) << console;
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
    virtual_node* joined = nullptr;
    for (virtual_node* n : joint.trees[0].nodes)
      if (n->pos == Eigen::Vector3d(dip, 1, 0)) joined = n;
    ASSERT_NE(joined, nullptr) << console;
    ASSERT_NE(joined->parent, nullptr);
    EXPECT_EQ(joined->parent->pos, Eigen::Vector3d(dip, 0, 0));
  }
}

TEST_F(ConnectByPoints, AFailedLinkLosesNothing) {
  // Every main node is a crossing twin, so the main branch takes no node. The
  // cut stays and leads tree 1: its new first head is the root made at the
  // hit, led by a copy of itself that carries both sides of the cut, and
  // every point is still written.
  Joint joint = main_and_others({rod_table({0, 0, 0}, {1, 0, 0}, 40), fibre(2.5, 0, 30, 14, 6, 1)});
  for (virtual_node* n : joint.trees[0].nodes) n->cross_twin = true;
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  ASSERT_EQ(written_line_count(joint), 82u);
  const std::string console = captured_output([&] { PipeLine::step_connect_by_pt(joint, "original_res8"); });
  EXPECT_NE(console.find(error_in_line(4035, "PipeLine::step_connect_by_pt")), std::string::npos) << console;
  ASSERT_EQ(joint.trees.size(), 2u);
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
  EXPECT_EQ(written_line_count(joint), 82u);
  virtual_node* cut = joint.trees[1].heads[0];
  EXPECT_EQ(cut->pos, Eigen::Vector3d(6, 1, 0));
  ASSERT_NE(counted_left(cut), nullptr);
  EXPECT_EQ(counted_left(cut)->pos, cut->pos);
  EXPECT_EQ(joint.trees[1].nodes.size(), before.size() - joint.trees[0].nodes.size() + 2);
}

TEST_F(ConnectByPoints, AHitBeyondTheMainRootIsRefusedAndLosesNothing) {
  // The main rod is rooted inside its branch at point 20, so its points 21 to
  // 39 lie beyond a parentless last node; tree 1 dips closest to it at x 30,
  // before its fork at x 40. The link there is refused by the insertion, and
  // the cut made at the dip leads tree 1 with both its sides written.
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 40), fibre(2.5, 20, 30, 40, 30, 1)},
                            {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(100)});
  joint.trees[0].heads[0]->is_main = true;
  root_inside_branch(joint, 0, 20);
  index_joint(joint);
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  const std::size_t written = written_line_count(joint);
  const std::string console = captured_output([&] { PipeLine::step_connect_by_pt(joint, "original_res8"); });
  EXPECT_NE(console.find(error_in_line(7634, "Joint::insert_new_node_1") +
                         error_in_line(4035, "PipeLine::step_connect_by_pt")),
            std::string::npos)
      << console;
  ASSERT_EQ(joint.trees.size(), 2u);
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
  EXPECT_EQ(joint.trees[1].heads[0]->pos, Eigen::Vector3d(30, 1, 0));
  EXPECT_EQ(written_line_count(joint), written);
  EXPECT_EQ(written, 63u);
}
