// Connection through target points: non-main trees whose first series passes
// close to a main tree before its first fork are joined into it.

#include "joint/merge_tree.h"
#include "pipeline_test_support.h"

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
