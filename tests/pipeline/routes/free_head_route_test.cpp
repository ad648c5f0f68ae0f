// The free-head route: sweeps in which each tree joins another tree by its
// first head or end that finds a target there, until a sweep joins nothing.

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline_test_support.h"

using patch_gen::Fibre;
using patch_gen::polyline;

class FreeHeadStep : public PipelineStepTest {
protected:
  // Tree 0: a rod along x at y 0 (201 points); tree 1: a rod of 80 points
  // along y whose head (from_head) or leaf end lies 2 above point 30.
  static Joint set(bool from_head) {
    const Eigen::MatrixXd rod =
        from_head ? rod_table({30, 2, 0}, {0, 1, 0}, 80) : rod_table({30, 81, 0}, {0, -1, 0}, 80);
    Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 201), rod},
                              {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
    index_joint(joint);
    return joint;
  }
};

TEST_F(FreeHeadStep, HeadOrEndTwoFromABranchJoinsInTheFirstSweepOnly) {
  for (const bool from_head : {true, false}) {
    SCOPED_TRACE(from_head ? "head" : "end");
    ArenaReset reset;
    Joint joint = set(from_head);
    virtual_node* near = from_head ? joint.trees[1].heads[0] : Merge_Tree::series_tail(joint.trees[1].heads[0]);
    ASSERT_NE(near, nullptr);
    bool first = false;
    bool second = true;
    const std::string console = captured_output([&] {
      first = PipeLine::step_connect_free_heads(joint, "res_without");
      second = PipeLine::step_connect_free_heads(joint, "res_without");
    });
    EXPECT_TRUE(first) << console;
    EXPECT_FALSE(second) << console;
    ASSERT_EQ(joint.trees.size(), 1u);
    ASSERT_NE(near->parent, nullptr);
    EXPECT_EQ(near->parent->pos.y(), 0.0);
    EXPECT_EQ(near->tree_id, joint.trees[0].heads[0]->tree_id);
    // Only a joined head is reported.
    EXPECT_EQ(count_lines(console, "1to 0"), from_head ? 1 : 0) << console;
  }
}

TEST_F(FreeHeadStep, AnEndWhoseTargetRefusesTheLinkKeepsItsTreeRootedThere) {
  // Tree 0 (big) is rooted at point 140 of its rod, so the points past it lie
  // beyond a parentless last node: a row there carries the head flag, and a
  // big tree is never turned to take a link. Tree 1's leaf end lies 2 above
  // point 150.
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 201), rod_table({150, 81, 0}, {0, -1, 0}, 80)},
                            {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
  root_inside_branch(joint, 0, 140);
  index_joint(joint);
  joint.trees[0].is_big = true;
  virtual_node* old_head = joint.trees[1].heads[0];
  virtual_node* end = Merge_Tree::series_tail(old_head);
  ASSERT_NE(end, nullptr);
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  bool joined = true;
  const std::string console = captured_output([&] { joined = PipeLine::step_connect_free_heads(joint, "res_without"); });
  EXPECT_FALSE(joined) << console;
  ASSERT_EQ(joint.trees.size(), 2u);
  EXPECT_EQ(joint.trees[1].heads[0], end);
  EXPECT_EQ(end->parent, nullptr);
  EXPECT_NE(old_head->parent, nullptr);
  Joint::Update_all_nodes(joint.trees, "");
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
}

class FreeHeadRoute : public PipelineTest {};

TEST_F(FreeHeadRoute, HeadsAndEndsJoinAcrossTheGridAndTheSetIsSaved) {
  // A along x at y 200 with B's leaf end 3 above it; A2 along x at y 498 with
  // C's head at y 500 (the next cell), 2 from it.
  const std::vector<Fibre> fibres{polyline({{100, 200, 250}, {900, 200, 250}}),
                                  polyline({{300, 700, 250}, {300, 203, 250}}),
                                  polyline({{550, 498, 250}, {950, 498, 250}}),
                                  polyline({{750, 500, 250}, {750, 700, 250}})};
  const auto names = patch_gen::write_patches(in(), fibres, patch_gen::grid_cells(2, 2, 1));
  ASSERT_EQ(names.size(), 4u);
  RunReport report;
  // The set is the route's result, written even while "full_res" files are skipped.
  const std::string console = run(names, report, [](JointParam& p) {
    p.full_route = false;
    p.skip_full_res = true;
  });
  const fs::path global = out() / "Global_res";
  const auto lines = read_swc_lines(global / "_5.swc");
  EXPECT_EQ(count_roots(lines), 2) << console;
  EXPECT_FALSE(fs::exists(global / "res.swc"));
  EXPECT_EQ(report.files_written, std::vector<std::string>{(global / "_5.swc").string()});
  int joined_heads = 0;
  std::istringstream text(console);
  for (std::string line; std::getline(text, line);)
    joined_heads += line.find("to ") != std::string::npos && line.find_first_not_of("0123456789") != 0 ? 1 : 0;
  EXPECT_EQ(joined_heads, 1) << console;
}
