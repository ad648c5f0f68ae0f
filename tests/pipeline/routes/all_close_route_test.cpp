// The all-close route: after combining, tree ends (never heads) are linked to
// close branch points of other trees, one link per pass.

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline_test_support.h"

using patch_gen::Fibre;
using patch_gen::polyline;

namespace {

// Over a 2 x 2 x 1 grid: A along x at y 200 (two cells); B and B2 from y 700
// down to leaf ends at y 203, 3 from A, at x 300 (cell 0_0_0) and x 700
// (cell 487_0_0, whose points the first cell's index does not hold); A2
// along x at y 497 in cell 487_0_0; C from a head at y 500 (cell
// 487_487_0), 3 from A2, up to y 700.
std::vector<Fibre> leaf_and_head_fibres() {
  return {polyline({{100, 200, 250}, {900, 200, 250}}), polyline({{300, 700, 250}, {300, 203, 250}}),
          polyline({{700, 700, 250}, {700, 203, 250}}), polyline({{550, 497, 250}, {950, 497, 250}}),
          polyline({{750, 500, 250}, {750, 700, 250}})};
}

const SwcLine* line_at(const std::vector<SwcLine>& lines, double x, double y, double z) {
  for (const SwcLine& l : lines)
    if (l.x == x && l.y == y && l.z == z) return &l;
  return nullptr;
}

const SwcLine* line_by_id(const std::vector<SwcLine>& lines, int id) {
  for (const SwcLine& l : lines)
    if (l.id == id) return &l;
  return nullptr;
}

}  // namespace

class AllCloseRoute : public PipelineTest {};

TEST_F(AllCloseRoute, LeafEndLinksHeadNeverOnTheJoinedGrid) {
  const auto names = patch_gen::write_patches(in(), leaf_and_head_fibres(), patch_gen::grid_cells(2, 2, 1));
  ASSERT_EQ(names.size(), 4u);
  RunReport report;
  const std::string console = run(names, report, [](JointParam& p) { p.connect_all_close = 1; });
  const fs::path global = out() / "Global_res";
  EXPECT_EQ(joint_param().bbox_tag, "12_12_12T986_986_499");
  EXPECT_TRUE(fs::is_directory(global / "testini_3.5_12_12_12T986_986_499")) << console;
  EXPECT_TRUE(fs::exists(global / "testfull_res3.5.swc"));
  EXPECT_FALSE(fs::exists(global / "res.swc"));  // the full chain did not run
  EXPECT_EQ(report.files_written.size(), 4u);
  EXPECT_TRUE(report.files_failed.empty());
  EXPECT_NE(console.find("\033[0;1;34mSIZE 1"), std::string::npos) << console;

  const auto before = read_swc_lines(global / "testini_3.5_.swc");
  const auto after = read_swc_lines(global / "testres_3.5_.swc");
  EXPECT_EQ(count_roots(before), 5) << console;
  EXPECT_EQ(count_roots(after), 3) << console;
  // B and B2 now hang from A by their former leaf ends: the lowest line's
  // parent lies on A.
  for (const double x : {300.0, 700.0}) {
    SCOPED_TRACE(x);
    const SwcLine* end = nullptr;
    for (const SwcLine& l : after)
      if (l.x == x && l.y > 200 && l.y < 210 && (end == nullptr || l.y < end->y)) end = &l;
    ASSERT_NE(end, nullptr);
    const SwcLine* on_a = line_by_id(after, end->parent);
    ASSERT_NE(on_a, nullptr);
    EXPECT_EQ(on_a->y, 200.0);
  }
  // C's head, as close to A2, is still a root.
  const SwcLine* head = line_at(after, 750, 500, 250);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->parent, -1);
}

TEST_F(AllCloseRoute, UnwritableResultIsListedAndTheRunThrowsAfterTheOtherFiles) {
  const auto names = patch_gen::write_patches(in(), leaf_and_head_fibres(), patch_gen::grid_cells(2, 2, 1));
  fs::create_directories(out() / "Global_res" / "testres_3.5_.swc");  // a folder where the file goes
  RunReport report;
  testing::internal::CaptureStdout();
  EXPECT_THROW(run_long_range(in().string(), out().string(), names, "", report,
                              [](JointParam& p) { p.connect_all_close = 2; }),
               StageError);
  const std::string console = testing::internal::GetCapturedStdout();
  const std::string lost = (out() / "Global_res" / "testres_3.5_.swc").string();
  EXPECT_NE(console.find(lost + " cannot be written."), std::string::npos) << console;
  EXPECT_NE(console.find("result files not written: " + lost), std::string::npos) << console;
  EXPECT_EQ(report.files_failed, std::vector<std::string>{lost});
  EXPECT_TRUE(fs::exists(out() / "Global_res" / "testfull_res3.5.swc"));
}

class AllCloseStep : public PipelineStepTest {
protected:

  // Tree 0: a rod along x at y 0 (201 points, its leaf end far off); tree 1:
  // a rod of 80 points coming down y whose leaf end lies `gap` above point 30
  // of tree 0;
  // tree 2 (with `with_head`): a rod going down y from a head 3 below point
  // 45, its leaf end 62 away.
  static Joint set(int gap, bool with_head) {
    std::vector<Eigen::MatrixXd> tables{rod_table({0, 0, 0}, {1, 0, 0}, 201),
                                        rod_table({30, gap + 79.0, 0}, {0, -1, 0}, 80)};
    if (with_head) tables.push_back(rod_table({45, -3, 0}, {0, -1, 0}, 60));
    Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
    index_joint(joint);
    return joint;
  }
};

TEST_F(AllCloseStep, OnlyLeafEndsCloserThanFiftyLink) {
  struct Case {
    int gap;
    bool linked;
  };
  for (const Case c : {Case{3, true}, Case{49, true}, Case{50, false}}) {
    SCOPED_TRACE(c.gap);
    ArenaReset reset;  // restores the settings too: the files still go to out()
    joint_param().global_res_dir = out().string() + "/";
    Joint joint = set(c.gap, true);
    virtual_node* leaf = Merge_Tree::series_tail(joint.trees[1].heads[0]);
    virtual_node* head = joint.trees[2].heads[0];
    ASSERT_NE(leaf, nullptr);
    const std::string console = captured_output([&] { PipeLine::step_connect_all_close(joint, "t"); });
    EXPECT_EQ(joint.trees.size(), c.linked ? 2u : 3u) << console;
    EXPECT_EQ(head->parent, nullptr);
    if (c.linked) {
      ASSERT_NE(leaf->parent, nullptr);
      EXPECT_EQ(leaf->tree_id, joint.trees[0].heads[0]->tree_id);
      EXPECT_EQ(leaf->parent->pos.y(), 0.0);
    } else {
      EXPECT_NE(leaf->parent, nullptr);  // still the end of its own rod
      EXPECT_EQ(leaf->tree_id, 1);
    }
  }
}

TEST_F(AllCloseStep, ARefusedLinkLeavesTheTreeRootedAtItsEndAndTheSearchGoesOn) {
  // Tree 0 is rooted at point 140 of its rod: the nearest points to tree 1's
  // leaf end (2 above point 150) lie past that parentless last node, which
  // the check accepts and the link refuses; the points before it take the end.
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 201), rod_table({150, 81, 0}, {0, -1, 0}, 80)},
                            {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
  root_inside_branch(joint, 0, 140);
  index_joint(joint);
  virtual_node* old_head = joint.trees[1].heads[0];
  virtual_node* leaf = Merge_Tree::series_tail(old_head);
  ASSERT_NE(leaf, nullptr);
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  const std::string console = captured_output([&] { PipeLine::step_connect_all_close(joint, "t"); });
  EXPECT_NE(console.find("error in 8692 PipeLine::step_connect_all_close"), std::string::npos) << console;
  EXPECT_NE(old_head->parent, nullptr);  // the tree stays turned at the end
  EXPECT_EQ(joint.trees.size(), 1u);
  ASSERT_NE(leaf->parent, nullptr);
  EXPECT_EQ(leaf->parent->pos.y(), 0.0);
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
}

TEST_F(AllCloseStep, EveryTreeCanLinkInItsOwnPassAndFilesFollowTheSettings) {
  // Trees 1 and 3 both end 3 above tree 0: two passes link them both.
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 201), rod_table({30, 82, 0}, {0, -1, 0}, 80),
                             rod_table({45, -3, 0}, {0, -1, 0}, 60), rod_table({10, 82, 0}, {0, -1, 0}, 80)},
                            {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
  index_joint(joint);
  // skip_full_res is set until a run's parameters clear it.
  captured_output([&] { EXPECT_TRUE(PipeLine::step_connect_all_close(joint, "t")); });
  EXPECT_EQ(joint.trees.size(), 2u);
  EXPECT_EQ(count_roots(read_swc_lines(out() / "tini_3.5_.swc")), 4);
  EXPECT_EQ(count_roots(read_swc_lines(out() / "tres_3.5_.swc")), 2);
  EXPECT_FALSE(fs::exists(out() / "tfull_res3.5.swc"));
  joint_param().skip_full_res = false;
  captured_output([&] { PipeLine::step_connect_all_close(joint, "t"); });
  EXPECT_TRUE(fs::exists(out() / "tfull_res3.5.swc"));
}
