// Reading patch files: number tables, one table per tree, the kept region,
// faulty files skipped, patch regions and offsets.

#include <algorithm>
#include <sstream>

#include "joint/model/joint_param.h"
#include "pipeline/patch/process.h"
#include "pipeline_test_support.h"

using patch_gen::polyline;

class PatchLoading : public PipelineTest {
protected:
  // Loads in()/name through the preparation's reader, cut to the region.
  bool load(const std::string& stem, std::vector<phy_tree>& trees, std::string* reason = nullptr) {
    PROCESS process;
    bool ok = false;
    captured_output([&] {
      ok = process.load_patch_trees(in().string() + "/", stem + "/",
                                    {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, trees, true);
    });
    if (reason != nullptr) *reason = process.skip_reason;
    return ok;
  }
};

namespace {

// Lines "id 0 x y z 1 parent" for points along x from x0 (step dx), one tree.
std::string chain_lines(int first_id, int count, double x0, double dx = 1) {
  std::ostringstream s;
  for (int i = 0; i < count; ++i)
    s << first_id + i << " 0 " << x0 + i * dx << " 100 100 1 " << (i == 0 ? -1 : first_id + i - 1) << "\n";
  return s.str();
}

Eigen::Index point_count(const std::vector<phy_tree>& trees) {
  Eigen::Index n = 0;
  for (const phy_tree& t : trees)
    for (const branch& b : t.branches) n += b.pts.cols();
  return n;
}

}  // namespace

// The branch builder leaves the last line of every run out, so a chain of
// n lines keeps n - 1 points.
TEST_F(PatchLoading, EachTreeOfTheFileBecomesItsOwnTableAndTenPointsAreEnough) {
  // 5 + 4 lines, ids 1..9: two trees, 7 points kept, treated as missing.
  write("0_0_0.swc", chain_lines(1, 5, 100) + chain_lines(6, 4, 200));
  std::vector<phy_tree> trees;
  std::string reason;
  EXPECT_FALSE(load("0_0_0", trees, &reason));
  EXPECT_TRUE(trees.empty());
  EXPECT_NE(reason.find("9 points"), std::string::npos);
  // 6 + 5 lines keep 9 points: still missing.
  write("0_0_0.swc", chain_lines(1, 6, 100) + chain_lines(7, 5, 200));
  EXPECT_FALSE(load("0_0_0", trees));
  // 6 + 6 lines keep 10: two trees of five points each.
  write("0_0_0.swc", chain_lines(1, 6, 100) + chain_lines(7, 6, 200));
  ASSERT_TRUE(load("0_0_0", trees));
  ASSERT_EQ(trees.size(), 2u);
  for (std::size_t t = 0; t < 2; ++t) {
    EXPECT_EQ(trees[t].tree_id, static_cast<int>(t));
    EXPECT_EQ(point_count({trees[t]}), 5);
  }
  EXPECT_EQ(trees[1].branches[0].pts(0, 0), 200.0);
}

TEST_F(PatchLoading, RegionCornersAreInside) {
  struct Case {
    double x0, dx;
    bool kept;
  };
  // Eleven lines from the corner inward keep ten points when the first
  // lies on the corner, nine when it lies just outside.
  for (const Case c : {Case{12.5, 1, true}, Case{12.4, 1, false}, Case{499.5, -1, true}, Case{499.6, -1, false}}) {
    SCOPED_TRACE(c.x0);
    write("0_0_0.swc", chain_lines(1, 11, c.x0, c.dx));
    std::vector<phy_tree> trees;
    EXPECT_EQ(load("0_0_0", trees), c.kept);
  }
}

TEST_F(PatchLoading, SideBranchOfALaterTreeHangsWhereItsParentIdSays) {
  // The second tree's ids start at 11; its side branch (ids 26..35) hangs
  // from id 15, its trunk's fifth point (index 4).
  std::ostringstream side;
  for (int k = 0; k < 10; ++k) side << 26 + k << " 0 104 " << 101 + k << " 100 1 " << (k == 0 ? 15 : 25 + k) << "\n";
  write("0_0_0.swc", chain_lines(1, 10, 300) + chain_lines(11, 15, 100) + side.str());
  std::vector<phy_tree> trees;
  ASSERT_TRUE(load("0_0_0", trees));
  ASSERT_EQ(trees.size(), 2u);
  const phy_tree& second = trees[1];
  ASSERT_GE(second.branches.size(), 2u);
  // Whatever the cut into branches, the side run starts beside (104, 100).
  bool found = false;
  for (const branch& b : second.branches) {
    if (b.pts(1, 0) != 101.0 && !(b.pts.cols() > 1 && b.pts(1, 1) == 101.0)) continue;
    const auto [bi, pi] = b.head_tail_info[0];
    ASSERT_GE(bi, 0);
    const Eigen::Vector3d at = second.branches[static_cast<std::size_t>(bi)].pts.col(pi);
    EXPECT_EQ(at.x(), 104.0);
    EXPECT_EQ(at.y(), 100.0);
    found = true;
  }
  EXPECT_TRUE(found);
}

TEST_F(PatchLoading, ShuffledTreeLinesLoadAsTheOrderedFile) {
  const patch_gen::PatchText text = patch_gen::cut_patch(
      {polyline({{100, 100, 100}, {160, 100, 100}}), patch_gen::fork(0, 20, {{120, 101, 100}, {120, 140, 100}})},
      {0, 0, 0});
  write("0_0_0.swc", text.text());
  std::vector<phy_tree> ordered, shuffled;
  ASSERT_TRUE(load("0_0_0", ordered));
  write("0_0_0.swc", patch_gen::shuffled(text, 7));
  ASSERT_TRUE(load("0_0_0", shuffled));
  ASSERT_EQ(ordered.size(), shuffled.size());
  for (std::size_t t = 0; t < ordered.size(); ++t) {
    ASSERT_EQ(ordered[t].branches.size(), shuffled[t].branches.size());
    for (std::size_t b = 0; b < ordered[t].branches.size(); ++b) {
      EXPECT_EQ(ordered[t].branches[b].pts, shuffled[t].branches[b].pts);
      EXPECT_EQ(ordered[t].branches[b].head_tail_info, shuffled[t].branches[b].head_tail_info);
    }
  }
}

TEST_F(PatchLoading, NumberReaderStopsAtAWordAndRefusesCountsOutOfSevens) {
  const std::string path = (in() / "t.swc").string();
  Eigen::MatrixXd table;
  std::vector<int> lines;
  write("t.swc", "1 0 1 2 3 1 -1\n2 0 2 2 3 1 1\nend 3 0 3 2 3 1 2\n");
  std::string console = captured_output([&] { EXPECT_TRUE(read_swc_matrix(path, table, &lines)); });
  EXPECT_EQ(table.cols(), 2);
  EXPECT_EQ(lines, (std::vector<int>{1, 2}));
  EXPECT_NE(console.find(path + " line 3"), std::string::npos) << console;

  write("t.swc", "1 0 1 2 3 1 -1\n2 0 2 2 3 1\n");
  console = captured_output([&] { EXPECT_FALSE(read_swc_matrix(path, table)); });
  EXPECT_EQ(console, "swc load error : " + path + "\n");

  EXPECT_FALSE(read_swc_matrix((in() / "none.swc").string(), table));
}

TEST_F(PatchLoading, FaultyPatchesAreSkippedWithTheirReasonAndTheRestIsTraced) {
  const std::vector<patch_gen::Fibre> fibres{polyline({{101, 200, 200}, {160, 200, 200}}),
                                             polyline({{600, 200, 200}, {660, 200, 200}})};
  const patch_gen::PatchText bad_source = patch_gen::cut_patch(fibres, {487, 0, 0});
  struct Case {
    const char* label;
    std::string text;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"truncated", patch_gen::truncated(bad_source), "swc load error"},
      {"bad parent", patch_gen::bad_parent(bad_source), "parent outside its tree"},
      {"header line", patch_gen::with_header(bad_source), "9 points or fewer"},
      {"repeated id", bad_source.text() + "1 0 1 1 1 1 -1\n1 0 2 1 1 1 1\n", "id repeated"},
      {"cycle", bad_source.text() + "1 0 1 1 1 1 -1\n2 0 2 1 1 1 3\n3 0 3 1 1 1 2\n", "cycle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write("0_0_0.swc", patch_gen::cut_patch(fibres, {0, 0, 0}).text());
    write("487_0_0.swc", c.text);
    RunReport report;
    const std::string console = run({"0_0_0.swc", "487_0_0.swc"}, report);
    ASSERT_EQ(report.patches.size(), 2u) << console;
    // Grid order: x from the top down.
    EXPECT_EQ(report.patches[0].name, "487_0_0");
    EXPECT_FALSE(report.patches[0].read);
    EXPECT_FALSE(report.patches[0].empty);  // failed: not read whole
    EXPECT_NE(report.patches[0].reason.find(c.reason), std::string::npos) << report.patches[0].reason;
    EXPECT_TRUE(report.patches[1].read);
    EXPECT_EQ(read_swc_lines(out() / "Global_res" / "res.swc").size(), 58u) << console;
  }
}

TEST_F(PatchLoading, ReadablePatchesWithoutPointsInTheirRegionAreEmpty) {
  // 9 points at local x 0..8, all in the margin the neighbour keeps; a file
  // without any line.
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  write("487_0_0.swc", patch_gen::cut_patch({polyline({{487, 200, 200}, {495, 200, 200}})}, {487, 0, 0}).text());
  write("0_0_487.swc", "");
  RunReport report;
  const std::string console = run({"0_0_0.swc", "487_0_0.swc", "0_0_487.swc"}, report);
  ASSERT_EQ(report.patches.size(), 4u) << console;
  struct Expected {
    std::string name, reason;
  };
  for (const Expected& e : {Expected{"487_0_0", "empty: 0 of 9 points lie inside its region (10 are needed)"},
                            Expected{"0_0_487", "empty: the file holds no point"}}) {
    const auto it = std::find_if(report.patches.begin(), report.patches.end(),
                                 [&](const PatchOutcome& p) { return p.name == e.name; });
    ASSERT_NE(it, report.patches.end()) << e.name;
    EXPECT_FALSE(it->read);
    EXPECT_TRUE(it->empty);
    EXPECT_EQ(it->reason, e.reason);
    EXPECT_NE(console.find("patch " + e.name + " is " + e.reason), std::string::npos) << console;
  }
  EXPECT_EQ(report.patches_read(), 1u);
  EXPECT_EQ(report.result_trees, 1);
}

TEST_F(PatchLoading, ForksOnConsecutiveFirstPointsLoadAndRun) {
  // A stub from the trunk, a side fibre from the stub's first point and
  // another from that one's first point: each side branch starts at the
  // first point of its parent branch.
  const std::vector<patch_gen::Fibre> fibres{
      polyline({{101, 200, 200}, {200, 200, 200}}),
      patch_gen::fork(0, 50, {{151, 201, 200}, {151, 207, 200}}),
      patch_gen::fork(1, 0, {{152, 202, 200}, {180, 230, 200}}),
      patch_gen::fork(2, 0, {{151, 203, 200}, {120, 240, 200}})};
  write("0_0_0.swc", patch_gen::cut_patch(fibres, {0, 0, 0}).text());
  RunReport report;
  std::string console;
  EXPECT_NO_THROW(console = run({"0_0_0.swc"}, report));
  ASSERT_EQ(report.patches.size(), 1u) << console;
  EXPECT_TRUE(report.patches[0].read);
  EXPECT_GE(read_swc_lines(out() / "Global_res" / "res.swc").size(), 150u) << console;
}

TEST_F(PatchLoading, CellRegionsAndOffsets) {
  struct Case {
    int mode;
    std::array<int, 3> origin;
  };
  // Both name the block at (974, 0, 487); neither has a file.
  for (const Case c : {Case{0, {974, 0, 487}}, Case{1, {2, 0, 1}}}) {
    SCOPED_TRACE(c.mode);
    joint_param().grid_index_mode = c.mode;
    joint_param().large_voxel = false;
    Joint record;
    int counter = 0;
    const std::string console = captured_output([&] {
      PipeLine::load_patch(c.origin, Eigen::Vector3d::Ones(),
                           {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, in().string() + "/",
                           out().string() + "/", record, counter);
    });
    EXPECT_EQ(record.ranges[0], Eigen::Vector3d(986.5, 12.5, 499.5));
    EXPECT_EQ(record.ranges[1], Eigen::Vector3d(1473.5, 499.5, 986.5));
    EXPECT_EQ(record.signalnum, 0);
    EXPECT_TRUE(record.trees.empty());
  }
}
