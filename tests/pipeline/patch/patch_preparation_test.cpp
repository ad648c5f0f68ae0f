// Per-patch preparation: the drop of short isolated trees, the head checks and
// the in-patch connection.

#include <map>

#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline/pipe_line.h"
#include "pipeline/patch/process.h"
#include "pipeline_test_support.h"
#include "utility/console_colors.h"

class PatchPreparation : public JointTest {};

namespace {

const std::vector<Eigen::Vector3d> kRegion{Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(300)};

}  // namespace

TEST_F(PatchPreparation, DropRuleKeepsTreesNearFacesLongTreesAndCrowdedHeads) {
  const Eigen::Vector3d x(1, 0, 0), z(0, 0, 1);
  // Points elsewhere in the patch, so that a short tree's K nearest reach
  // beyond its own points.
  const Eigen::MatrixXd far = rod_table({200, 250, 250}, x, 41);
  struct Case {
    const char* label;
    std::vector<Eigen::MatrixXd> tables;  // table 0 is the tree under test
    int length;                           // its length in skeleton points
    bool kept;
  };
  // A chain of n lines has length n - 1: 13 lines give length 12, so K = 17,
  // and its own 13 points lie within 12 of its head.
  const std::vector<Case> cases = {
      {"head 9.9 from the x face", {rod_table({9.9, 100, 100}, x, 13), far}, 12, true},
      {"head 10.0 from the x face", {rod_table({10.0, 100, 100}, x, 13), far}, 12, false},
      {"17 points within 20 of the head",
       {rod_table({100, 100, 100}, x, 13), rod_table({100, 100, 117}, z, 41)}, 12, true},
      {"16 points within 20 of the head",
       {rod_table({100, 100, 100}, x, 13), rod_table({100, 100, 118}, z, 41)}, 12, false},
      {"length 20, isolated", {rod_table({100, 100, 100}, x, 21), far}, 20, true},
      {"length 19, isolated", {rod_table({100, 100, 100}, x, 20), far}, 19, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    node_arena().clear();
    Joint joint = build_joint(c.tables, kRegion);
    ASSERT_TRUE(Joint::combine_data_new(joint));
    ASSERT_EQ(Merge_Tree::count_serias(joint.trees[0].heads[0], joint.skel), c.length);
    virtual_node* head = joint.trees[0].heads[0];
    PROCESS::drop_short_isolated_trees(joint.trees, joint.skel);
    const bool kept = !joint.trees.empty() && joint.trees[0].heads[0] == head;
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(joint.trees.size(), c.tables.size() - (c.kept ? 0 : 1));
  }
}

TEST_F(PatchPreparation, LaterHeadsBecomeTreesByEachSplitRule) {
  // One record with three heads: h0, h1 hanging under another node, h2 free.
  auto three_heads = [] {
    std::vector<virtual_tree> trees(1);
    virtual_node* h0 = make_node(0, 0);
    virtual_node* h1 = make_node(0, 5);
    virtual_node* h2 = make_node(0, 9);
    link_left(make_node(1, 0), h1);
    trees[0].heads = {h0, h1, h2};
    return trees;
  };
  std::vector<virtual_tree> process_trees = three_heads();
  const std::string process_console = captured_output([&] { PROCESS::CHECK_HEAD(process_trees); });
  ASSERT_EQ(process_trees.size(), 3u);
  for (const virtual_tree& t : process_trees) EXPECT_EQ(t.heads.size(), 1u);
  EXPECT_EQ(process_trees[1].heads[0]->pt_idx, 5);
  EXPECT_EQ(process_trees[2].heads[0]->pt_idx, 9);
  // The head with a parent is reported before and after the split.
  EXPECT_EQ(process_console, error_in_line(139, "PROCESS::check_header_num") +
                                 error_in_line(139, "PROCESS::check_header_num"));

  Joint record;
  record.trees = three_heads();
  const std::string pipeline_console = captured_output([&] { PipeLine::CHECK_HEAD(record); });
  ASSERT_EQ(record.trees.size(), 2u);
  EXPECT_EQ(record.trees[0].heads.size(), 1u);
  EXPECT_EQ(record.trees[1].heads[0]->pt_idx, 9);
  EXPECT_EQ(pipeline_console, error_in_line(134, "PipeLine::check_header_num"));
}

TEST_F(PatchPreparation, SingleHeadsPassEvenWithAParentAndEmptyRecordsDoNot) {
  std::vector<virtual_tree> trees(2);
  trees[0].heads = {make_node(0, 0)};
  virtual_node* hanging = make_node(0, 3);
  link_left(make_node(1, 0), hanging);
  trees[1].heads = {hanging};
  bool single = false;
  const std::string console = captured_output([&] { single = PROCESS::check_header_num(trees); });
  EXPECT_TRUE(single);
  EXPECT_EQ(console, error_in_line(139, "PROCESS::check_header_num"));
  EXPECT_EQ(captured_output([&] { PROCESS::CHECK_HEAD(trees); }), console);
  EXPECT_EQ(trees.size(), 2u);

  trees.emplace_back();  // a record without a head cannot be repaired
  EXPECT_NE(captured_output([&] { PROCESS::CHECK_HEAD(trees); }).find(error_in_line(122, "PROCESS::CHECK_HEAD")),
            std::string::npos);
}

TEST_F(PatchPreparation, PatchBoxFollowsTheVoxelSize) {
  std::vector<Eigen::Vector3d> box;
  joint_param().large_voxel = false;
  set_patch_box(box, Eigen::Vector3d(974, 0, 487));
  EXPECT_EQ(box[0], Eigen::Vector3d(986.5, 12.5, 499.5));
  EXPECT_EQ(box[1], Eigen::Vector3d(1473.5, 499.5, 986.5));
  joint_param().large_voxel = true;
  set_patch_box(box, Eigen::Vector3d(10, 20, 30));
  EXPECT_EQ(box[0], Eigen::Vector3d(10, 20, 30));
  EXPECT_EQ(box[1], Eigen::Vector3d(984, 994, 1978));
}

class InPatchConnection : public PipelineTest {};

TEST_F(InPatchConnection, FragmentsTouchingAFibreAreJoinedOnePerPassUntilNoneIsLeft) {
  // A 201-point fibre along x and eight 15-point fragments starting one voxel
  // beside it. The fibre's tree takes one link per pass, so eight passes are
  // needed; each fragment is too short for res.swc on its own.
  std::vector<patch_gen::Fibre> fibres{patch_gen::polyline({{100, 200, 200}, {300, 200, 200}})};
  for (int j = 0; j < 8; ++j) {
    const double x = 115 + 20 * j;
    fibres.push_back(patch_gen::polyline({{x, 201, 200}, {x, 215, 200}}));
  }
  write("0_0_0.swc", patch_gen::cut_patch(fibres, {0, 0, 0}).text());
  RunReport report;
  const std::string console = run({"0_0_0.swc"}, report);
  const auto lines = read_swc_lines(out() / "Global_res" / "res.swc");
  ASSERT_EQ(lines.size(), 303u) << console;
  EXPECT_EQ(count_roots(lines), 1);
  // 199 lines of the fibre, then 13 of each fragment, its first hanging
  // from a fibre line written before it.
  std::map<double, int> fragment_lines;
  for (const SwcLine& l : lines) {
    EXPECT_LT(l.parent, l.id);
    if (l.y == 200) continue;
    ++fragment_lines[l.x];
    if (l.y == 201 && l.parent > 0) {
      EXPECT_EQ(lines[static_cast<std::size_t>(l.parent - 1)].y, 200) << l.id;
    }
  }
  ASSERT_EQ(fragment_lines.size(), 8u);
  for (const auto& [x, count] : fragment_lines) EXPECT_EQ(count, 13) << "fragment at x " << x;
}
