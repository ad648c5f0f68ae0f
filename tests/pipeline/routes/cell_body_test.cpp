// The cell-body step: main trees written again with their cell body and
// projection from hand-written files in the result folder.

#include <set>

#include "joint/model/joint_param.h"
#include "pipeline_test_support.h"
#include "utility/console_colors.h"

using patch_gen::polyline;

namespace {

using Points = std::vector<Eigen::Vector3d>;

// An SWC chain of the points: ids 1.., each hanging from the line before,
// the first a root; radius 1 in the hand-written inputs, 0 as the step
// writes its lines.
std::string chain_text(const Points& pts, int radius) {
  std::ostringstream text;
  for (std::size_t i = 0; i < pts.size(); ++i)
    text << i + 1 << " 0 " << pts[i].x() << " " << pts[i].y() << " " << pts[i].z() << " " << radius << " "
         << (i == 0 ? -1 : static_cast<int>(i)) << "\n";
  return text.str();
}
std::string chain_swc(const Points& pts) { return chain_text(pts, 1); }
std::string merged_text(const Points& pts) { return chain_text(pts, 0); }

Points operator+(Points a, const Points& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Trunk points x = 0 .. last - 1 on the x axis.
Points trunk(int last) {
  Points pts;
  for (int x = 0; x < last; ++x) pts.emplace_back(x, 0, 0);
  return pts;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Cell body 1 of the fixture: its box spans x 26..33; the trunk enters it at
// x 26 but first comes within 4 of a point at x 28 (B: squared distance 10).
const Points kBody{{26, 4, -1}, {31, 0, 1}, {33, -4, 0}};
// Projection 1 starts 2 from the main tree's head at the origin.
const Points kProjection{{0, 2, 0}, {0, 3, 0}, {-1, 4, 0}};

}  // namespace

class CellBody : public PipelineTest {
protected:
  void SetUp() override {
    PipelineTest::SetUp();
    point_at_results();
  }
  // The result folder of the run (the reset of the settings clears it).
  void point_at_results() {
    fs::create_directories(res());
    joint_param().global_res_dir = res().string() + "/";
  }
  fs::path res() const { return out() / "Global_res"; }
  void put(const std::string& name, const std::string& text) const {
    fs::create_directories((res() / name).parent_path());
    std::ofstream(res() / name) << text;
  }
  // Cell body 0 and projection 0 lie far away; cell body 1 is the nearest to
  // the head and projection 1 starts at it.
  void put_inputs() const {
    put("head.txt", "100 100 100\n30 0 0\n");
    put("soma_res/0.swc", chain_swc({{100, 100, 100}, {101, 100, 100}}));
    put("soma_res/1.swc", chain_swc(kBody));
    put("projection_res/0.swc", chain_swc({{40, 0, 0}, {41, 0, 0}}));
    put("projection_res/1.swc", chain_swc(kProjection));
  }
  // Tree 0: a main rod of 30 points from the origin along x (written as
  // x 0..28); tree 1: a rod at y 50, not main.
  static Joint two_rods() {
    Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({0, 50, 0}, {1, 0, 0}, 30)},
                              {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
    joint.trees[0].heads[0]->is_main = true;
    return joint;
  }
  std::string step(const Joint& joint, RunReport* report = nullptr) const {
    return captured_output([&] { PipeLine::step_connect_cell_body(joint, "original_res10", report); });
  }
};

TEST_F(CellBody, MainTreeIsCutAtItsCellBodyThenTheBodyAndProjectionFollow) {
  put_inputs();
  const Joint joint = two_rods();
  ASSERT_EQ(joint.trees[0].heads[0]->pos, Eigen::Vector3d::Zero());
  RunReport report;
  const std::string console = step(joint, &report);
  // Tree lines x 0..27 (x 28 lies within 4 of the body), the body, the projection.
  EXPECT_EQ(read_text(res() / "merged" / "0.swc"), merged_text(trunk(28) + kBody + kProjection)) << console;
  EXPECT_FALSE(fs::exists(res() / "merged" / "1.swc"));
  EXPECT_EQ(report.files_written, std::vector<std::string>{(res() / "merged" / "0.swc").string()});
  EXPECT_TRUE(report.files_failed.empty());
  EXPECT_EQ(console.find("open failed."), std::string::npos) << console;
}

TEST_F(CellBody, MissingInputsGiveOneLineAndTheFormWithoutThem) {
  const auto warning = [](const std::string& text) {
    std::ostringstream line;
    line << yellow << text << reset << "\n";
    return line.str();
  };
  const std::string no_projection = warning("main tree 0: no projection starts within 5 of its head");
  struct Case {
    const char* what;
    std::string head_txt;  // "-": no file
    Points body;
    Points projection;
    std::string printed;  // the whole console text
    Points want;
  };
  const std::vector<Case> cases{
      {"no head.txt", "-", kBody, kProjection, error_in_line(2107, "PipeLine::step_connect_cell_body"),
       trunk(29)},
      {"head.txt without positions", "\n", kBody, kProjection,
       warning((res() / "head.txt").string() +
               " holds no cell-body position; trees are merged without a cell body"),
       trunk(29)},
      {"empty cell-body file", "0 0 50\n", {}, kProjection, "", trunk(29) + kProjection},
      {"no projection near the head", "0 0 50\n", kBody, {{0, 6, 0}, {0, 7, 0}}, no_projection,
       trunk(28) + kBody},
      {"empty projection file", "0 0 50\n", kBody, {}, no_projection, trunk(28) + kBody},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(res());
    point_at_results();
    if (c.head_txt != "-") put("head.txt", c.head_txt);
    put("soma_res/0.swc", c.body.empty() ? "" : chain_swc(c.body));
    put("projection_res/0.swc", c.projection.empty() ? "" : chain_swc(c.projection));
    ArenaReset nodes;
    point_at_results();
    const Joint joint = two_rods();
    EXPECT_EQ(step(joint), c.printed);
    EXPECT_EQ(read_text(res() / "merged" / "0.swc"), merged_text(c.want));
  }
}

TEST_F(CellBody, ForksPastTheCutAreDroppedAndEarlierOnesFollowed) {
  // y_table: trunk (i, 0, 0), side series (14, k, 0) from the fork at x 14.
  struct Case {
    double body_x;
    bool side_written;
  };
  for (const Case c : {Case{10, false}, Case{20, true}}) {
    SCOPED_TRACE(c.body_x);
    ArenaReset nodes;
    point_at_results();
    const Points body{{c.body_x - 1, -2, 0}, {c.body_x + 1, 2, 0}};
    put("head.txt", "0 0 0\n");
    put("soma_res/0.swc", chain_swc(body));
    put("projection_res/0.swc", chain_swc(kProjection));
    Joint joint = build_joint({y_table()}, {Eigen::Vector3d::Constant(-50), Eigen::Vector3d::Constant(50)});
    joint.trees[0].heads[0]->is_main = true;
    step(joint);
    const auto lines = read_swc_lines(res() / "merged" / "0.swc");
    // The trunk up to the body (its first point at body_x - 1 lies 2 from it).
    const int cut = static_cast<int>(c.body_x) - 1;
    ASSERT_GT(lines.size(), static_cast<std::size_t>(cut + 2));
    for (int i = 0; i < cut; ++i) EXPECT_EQ(lines[static_cast<std::size_t>(i)].x, i);
    EXPECT_EQ(lines[static_cast<std::size_t>(cut)].x, body[0].x());
    EXPECT_EQ(lines[static_cast<std::size_t>(cut + 1)].x, body[1].x());
    int side = 0, side_parent = -2;
    for (const SwcLine& l : lines)
      if (l.y > 0 && l.x == 14 && l.y != 2) {
        if (side++ == 0) side_parent = l.parent;
      }
    EXPECT_EQ(side > 0, c.side_written);
    if (c.side_written) {
      EXPECT_EQ(side_parent, 15) << "the side series hangs from the fork's line";
    }
    EXPECT_EQ(count_roots(lines), 1);
    for (const SwcLine& l : lines) EXPECT_NE(l.parent, 0);
    EXPECT_EQ(lines.back().x, kProjection.back().x());
  }
}

TEST_F(CellBody, DriverRunsTheStepOnlyWithTheFlag) {
  // One straight fibre, made main by a start point on it.
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  write("seeds.txt", "101 200 200\n");
  for (const int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    fs::remove_all(out());
    RunReport report;
    const std::string console = captured_output([&] {
      run_long_range(in().string(), out().string(), {"0_0_0.swc"}, (in() / "seeds.txt").string(), report, {}, flag);
    });
    ASSERT_EQ(fs::exists(res() / "res" / "0.swc"), true) << console;
    // Without the flag nothing is read: the missing "head.txt" would print.
    EXPECT_EQ(console.find(error_in_line(2107, "PipeLine::step_connect_cell_body")) != std::string::npos, flag == 1)
        << console;
    EXPECT_EQ(fs::exists(res() / "merged"), flag == 1);
    EXPECT_EQ(fs::exists(res() / "merged" / "0.swc"), flag == 1);
    ASSERT_FALSE(report.steps_run.empty());
    EXPECT_EQ(report.steps_run.back() == "original_res10", flag == 1);
  }
}

TEST_F(CellBody, ChainCountsMergedFilesWrittenAndFilesItCannotWrite) {
  for (const std::string blocker : {"", "merged/0.swc/", "merged"}) {  // a folder or file in the way
    SCOPED_TRACE(blocker);
    ArenaReset nodes;
    fs::remove_all(res());
    point_at_results();
    put_inputs();
    if (!blocker.empty() && blocker.back() == '/') fs::create_directories(res() / blocker);
    if (!blocker.empty() && blocker.back() != '/') put(blocker, "mine\n");
    joint_param().connect_cell_body = true;
    std::vector<Joint> records;
    records.push_back(two_rods());
    RunReport report;
    testing::internal::CaptureStdout();
    bool threw = false;
    try {
      PipeLine::run_full_chain(records, "", "", &report);
    } catch (const StageError&) {
      threw = true;
    }
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string merged0 = (res() / "merged" / "0.swc").string();
    const std::set<std::string> written(report.files_written.begin(), report.files_written.end());
    if (blocker.empty()) {
      EXPECT_FALSE(threw) << console;
      EXPECT_TRUE(written.count(merged0)) << console;
      EXPECT_TRUE(report.files_failed.empty());
      continue;
    }
    // Reported by name, counted as failed, and the run does not end as done.
    const std::string folder = (res() / "merged").string();
    EXPECT_TRUE(threw) << console;
    EXPECT_EQ(report.files_failed, std::vector<std::string>{blocker == "merged" ? folder + "/" : merged0});
    EXPECT_FALSE(written.count(merged0));
    std::ostringstream line;
    line << red << (blocker == "merged" ? folder : merged0) << " cannot be written." << reset;
    EXPECT_NE(console.find(line.str()), std::string::npos) << console;
  }
}
