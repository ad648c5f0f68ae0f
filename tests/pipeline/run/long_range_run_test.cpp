// End-to-end runs from generated patch files to Global_res/res.swc.

#include <algorithm>
#include <set>

#include "joint/model/erase_index_list.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline_test_support.h"

using patch_gen::Fibre;
using patch_gen::polyline;

class LongRangeRun : public PipelineTest {};

TEST_F(LongRangeRun, StraightFibreInOnePatchGivesOneSeries) {
  // 60 points at x 101..160 in the block 0_0_0.
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  RunReport report;
  const std::string console = run({"0_0_0.swc"}, report);
  const auto lines = read_swc_lines(out() / "Global_res" / "res.swc");
  ASSERT_EQ(lines.size(), 58u) << console;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].x, 101.0 + static_cast<double>(i));
    EXPECT_EQ(lines[i].parent, i == 0 ? -1 : static_cast<int>(i));
  }
  EXPECT_EQ(report.cells, 1u);
  EXPECT_EQ(report.patches_read(), 1u);
  EXPECT_EQ(report.result_trees, 1);
  EXPECT_EQ(report.main_tree_files, 0);
  EXPECT_TRUE(fs::is_directory(out() / "Patch_res"));
  EXPECT_TRUE(fs::is_empty(out() / "Patch_res"));
  EXPECT_TRUE(fs::is_directory(out() / "Global_res" / "res"));
  EXPECT_TRUE(fs::is_empty(out() / "Global_res" / "res"));
  EXPECT_EQ(node_arena().size(), 0u);
}

TEST_F(LongRangeRun, FibreAcrossTheXFaceIsJoinedIntoOneSeries) {
  const std::vector<Fibre> fibres{polyline({{401, 200, 200}, {635, 200, 200}})};
  const auto names = patch_gen::write_patches(in(), fibres, patch_gen::grid_cells(2, 1, 1));
  ASSERT_EQ(names.size(), 2u);
  RunReport report;
  const std::string console = run(names, report);
  const auto lines = read_swc_lines(out() / "Global_res" / "res.swc");
  ASSERT_FALSE(lines.empty()) << console;
  EXPECT_EQ(count_roots(lines), 1) << console;
  std::vector<double> xs;
  for (const SwcLine& l : lines) xs.push_back(l.x);
  std::sort(xs.begin(), xs.end());
  EXPECT_LE(xs.front(), 403.0);
  EXPECT_GE(xs.back(), 633.0);
  for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_LE(xs[i] - xs[i - 1], 2.0) << "gap after x " << xs[i - 1];
}

TEST_F(LongRangeRun, LFibreOverThreeOfFourCellsGivesOneTree) {
  // Along x in the y row 0, then along y in the x column 487: the cell
  // 0_487_0 holds nothing.
  const std::vector<Fibre> fibres{polyline({{200, 200, 250}, {700, 200, 250}, {700, 700, 250}})};
  const auto written = patch_gen::write_patches(in(), fibres, patch_gen::grid_cells(2, 2, 1));
  ASSERT_EQ(written.size(), 3u);
  for (const bool with_empty_cell : {true, false}) {
    SCOPED_TRACE(with_empty_cell ? "empty cell listed" : "empty cell not listed");
    std::vector<std::string> names = written;
    if (with_empty_cell) {
      write("0_487_0.swc", "");
      names.push_back("0_487_0.swc");
    }
    RunReport report;
    const std::string console = run(names, report);
    // The combining passes print their record counts after "REMOVE DONE. ".
    const std::size_t passes = console.find("REMOVE DONE. \n");
    ASSERT_NE(passes, std::string::npos) << console;
    EXPECT_EQ(console.substr(passes + 14, 4), "4\n2\n") << console;
    EXPECT_EQ(joint_param().bbox_tag, "12.500000_12.500000_12.500000T986.500000_986.500000_499.500000");
    const auto lines = read_swc_lines(out() / "Global_res" / "res.swc");
    EXPECT_EQ(count_roots(lines), 1) << console;
    EXPECT_EQ(report.cells, 4u);
    EXPECT_EQ(report.patches_read(), 3u);
    fs::remove(in() / "0_487_0.swc");
  }
}

TEST_F(LongRangeRun, StaleResultTreesGoAndOtherFilesStay) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  fs::create_directories(out() / "Global_res" / "res");
  std::ofstream(out() / "Global_res" / "res" / "7.swc") << "1 0 1 1 1 0 -1\n";
  std::ofstream(out() / "Global_res" / "res" / "notes.txt") << "mine\n";
  RunReport report;
  run({"0_0_0.swc"}, report);
  EXPECT_FALSE(fs::exists(out() / "Global_res" / "res" / "7.swc"));
  EXPECT_TRUE(fs::exists(out() / "Global_res" / "res" / "notes.txt"));
}

TEST_F(LongRangeRun, RefusedRunsThrowBeforeWritingResults) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  RunReport report;
  // An output folder whose parent is missing.
  const fs::path orphan = m_root / "missing" / "out";
  testing::internal::CaptureStdout();
  EXPECT_THROW(run_long_range(in().string(), orphan.string(), {"0_0_0.swc"}, "", report), StageError);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(m_root / "missing"));
  EXPECT_EQ(console.find("<<<<<"), std::string::npos) << "a patch was read";
  EXPECT_EQ(node_arena().size(), 0u);

  // No cell at all, and cells whose patches hold no tree.
  for (const std::vector<std::string>& names :
       {std::vector<std::string>{"x.swc"}, std::vector<std::string>{"974_0_0.swc"}}) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(run_long_range(in().string(), out().string(), names, "", report), StageError);
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("nothing to trace"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(out() / "Global_res" / "res.swc"));
    EXPECT_TRUE(fs::is_directory(out() / "Patch_res"));
  }
}

TEST_F(LongRangeRun, RefusalsPrintInColourAndThrowPlainText) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  const std::string in_folder = in().string(), out_folder = out().string();
  struct Case {
    const char* name;
    std::function<void()> refused;
    const char* text;
  };
  const std::vector<Case> cases{
      {"output folder", [&] { RunReport r; run_long_range(in_folder, (m_root / "no" / "out").string(), {"0_0_0.swc"}, "", r); },
       "the output folder cannot be made: "},
      {"no cell", [&] { RunReport r; run_long_range(in_folder, out_folder, {"x.swc"}, "", r); }, "nothing to trace"},
      {"no tree", [&] { RunReport r; run_long_range(in_folder, out_folder, {"974_0_0.swc"}, "", r); },
       "nothing to trace"},
      {"grid too large",
       [&] { RunReport r; run_long_range(in_folder, out_folder, {"0_0_0.swc", "0_0_974000000.swc", "0_974000000_0.swc"}, "", r); },
       "the patch grid spans "},
      {"result file", [&] {
         fs::create_directories(out() / "Global_res" / "res.swc");
         RunReport r;
         run_long_range(in_folder, out_folder, {"0_0_0.swc"}, "", r);
       },
       "result files not written: "},
      {"resume folder", [&] {
         RunReport r;
         run_long_range(in_folder, out_folder, {}, "", r, [&](JointParam& p) {
           p.resume_mode = 1;
           p.resume_dir = (m_root / "nowhere").string();
         });
       },
       "the resume folder is not a folder: "},
      {"erase list", [] { checked_erase_list({5}, 3, "test"); }, "index 5 outside a list of 3 in test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    testing::internal::CaptureStdout();
    try {
      c.refused();
      ADD_FAILURE() << "not refused";
    } catch (const StageError& e) {
      message = e.what();
    }
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message.find('\033'), std::string::npos) << message;
    EXPECT_EQ(message.rfind(c.text, 0), 0u) << message;
    // The console line is the same text, in red.
    EXPECT_NE(console.find("\033[0;1;31m" + message.substr(0, message.size() - 1) + "\033[0m"), std::string::npos)
        << console;
    joint_param().restore_defaults();
    fs::remove_all(out());
  }
}

TEST_F(LongRangeRun, EmptyListTakesEverySwcFileOfTheFolder) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  write("notes.txt", "not a patch");
  RunReport report;
  const std::string console = run({}, report);
  EXPECT_EQ(report.cells, 1u) << console;
  EXPECT_EQ(read_swc_lines(out() / "Global_res" / "res.swc").size(), 58u);
}

class ResultFiles : public PipelineTest {};

TEST_F(ResultFiles, ShortTreesLeaveResSwcButMainTreesGetTheirFile) {
  // Tree 0: 20 lines (length 19), a main tree; tree 1: 40 lines, not main.
  std::vector<Joint> records;
  records.push_back(build_joint({rod_table({100, 100, 100}, {1, 0, 0}, 20), rod_table({100, 200, 100}, {1, 0, 0}, 40)}, {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(400)}));
  records[0].trees[0].heads[0]->is_main = true;
  fs::create_directories(out() / "Global_res");
  joint_param().global_res_dir = (out() / "Global_res").string() + "/";
  RunReport report;
  captured_output([&] { PipeLine::run_full_chain(records, "", "", &report); });
  const auto res = read_swc_lines(out() / "Global_res" / "res.swc");
  EXPECT_EQ(count_roots(res), 1);
  for (const SwcLine& l : res) EXPECT_EQ(l.y, 200.0);
  EXPECT_TRUE(fs::exists(out() / "Global_res" / "res" / "0.swc"));
  EXPECT_FALSE(fs::exists(out() / "Global_res" / "res" / "1.swc"));
  EXPECT_EQ(report.files_written.size(), 2u);
  // The counts the window shows are the writers' own.
  EXPECT_EQ(report.result_trees, 1);
  EXPECT_EQ(report.main_tree_files, 1);
}

TEST_F(ResultFiles, TreesUnderTwentyPointsLeaveResSwcEmptyAndCountNone) {
  std::vector<Joint> records;
  records.push_back(build_joint({rod_table({100, 100, 100}, {1, 0, 0}, 20), rod_table({100, 200, 100}, {1, 0, 0}, 15)},
                                {Eigen::Vector3d::Zero(), Eigen::Vector3d::Constant(400)}));
  fs::create_directories(out() / "Global_res");
  joint_param().global_res_dir = (out() / "Global_res").string() + "/";
  RunReport report;
  captured_output([&] { PipeLine::run_full_chain(records, "", "", &report); });
  EXPECT_TRUE(read_swc_lines(out() / "Global_res" / "res.swc").empty());
  EXPECT_TRUE(fs::exists(out() / "Global_res" / "res.swc"));
  EXPECT_EQ(report.result_trees, 0);
  EXPECT_EQ(report.main_tree_files, 0);
}

TEST_F(ResultFiles, AStartPointChoosesTheMainTreeThatGetsItsFile) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}}),
                                           polyline({{101, 300, 200}, {160, 300, 200}})},
                                          {0, 0, 0})
                         .text());
  const fs::path seeds = m_root / "seeds.txt";
  std::ofstream(seeds) << "130 300 200\n";
  RunReport report;
  captured_output([&] { run_long_range(in().string(), out().string(), {"0_0_0.swc"}, seeds.string(), report); });
  EXPECT_EQ(report.result_trees, 2);
  EXPECT_EQ(count_roots(read_swc_lines(out() / "Global_res" / "res.swc")), 2);
  ASSERT_EQ(report.main_tree_files, 1);
  std::vector<fs::path> mains;
  for (const auto& entry : fs::directory_iterator(out() / "Global_res" / "res")) mains.push_back(entry.path());
  ASSERT_EQ(mains.size(), 1u);
  for (const SwcLine& l : read_swc_lines(mains[0])) EXPECT_EQ(l.y, 300.0);
}

TEST_F(ResultFiles, UnwritableResSwcStillWritesTheRestThenThrows) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  fs::create_directories(out() / "Global_res" / "res.swc");  // a folder where the file should go
  RunReport report;
  testing::internal::CaptureStdout();
  EXPECT_THROW(run_long_range(in().string(), out().string(), {"0_0_0.swc"}, "", report), StageError);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("result files not written: " + (out() / "Global_res" / "res.swc").string()),
            std::string::npos)
      << console;
  EXPECT_TRUE(fs::is_directory(out() / "Global_res" / "res"));
  ASSERT_EQ(report.files_failed.size(), 1u);
}

TEST_F(LongRangeRun, CrossingFibreGridIsJoinedFibreByFibre) {
  // Two fibres along x and two along y (each with a fork stub) over 2 x 2 x 1
  // cells: every fibre crosses a face and comes out as one tree.
  const auto names = patch_gen::write_patches(in(), patch_gen::crossing_fibres(2, 2, 1), patch_gen::grid_cells(2, 2, 1));
  ASSERT_EQ(names.size(), 4u);
  RunReport report;
  const std::string console = run(names, report);
  EXPECT_EQ(report.patches_read(), 4u);
  EXPECT_EQ(count_roots(read_swc_lines(out() / "Global_res" / "res.swc")), 4) << console;
  EXPECT_TRUE(fs::is_empty(out() / "Global_res" / "res"));
}

TEST_F(LongRangeRun, PatchLogAndSnapshotsOnlyWhenAskedFor) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  captured_output([&] {
    PipeLine::set_run_parameters(in().string(), out().string(), 0, {"0_0_0.swc"}, 0, "");
    joint_param().write_info = true;
    PipeLine::run();
  });
  const fs::path patch = out() / "Patch_res" / "0_0_0";
  EXPECT_EQ(read_swc_lines(patch / "0_0_0_ini.swc").front().x, 101.0);
  EXPECT_EQ(read_swc_lines(patch / "0_0_0_ini_ori.swc").front().x, 101.0);  // patch 0_0_0: no offset
  EXPECT_TRUE(fs::exists(patch / "trees_iter" / "0.swc"));
  EXPECT_TRUE(fs::exists(patch / "trees_iter0" / "whole_patch.swc"));
  std::ifstream log(out() / "Patch_res" / "info.txt");
  std::string stem, size, unit;
  log >> stem >> size >> unit;
  EXPECT_EQ(stem, "0_0_0");
  EXPECT_EQ(unit, "kb");
  EXPECT_GT(std::stod(size), 0.0);
}

TEST_F(ResultFiles, SideSeriesHangsFromItsForkLine) {
  // y_table: trunk (i, 0, 0), side (14, k, 0) from trunk point 14.
  std::vector<Joint> records;
  records.push_back(build_joint({y_table()}, {Eigen::Vector3d::Constant(-50), Eigen::Vector3d::Constant(50)}));
  fs::create_directories(out() / "Global_res");
  joint_param().global_res_dir = (out() / "Global_res").string() + "/";
  captured_output([&] { PipeLine::run_full_chain(records, "", "", nullptr); });
  const auto lines = read_swc_lines(out() / "Global_res" / "res.swc");
  int fork_line = -1, side_parent = 0;
  for (const SwcLine& l : lines) {
    if (l.x == 14 && l.y == 0) fork_line = l.id;
    if (l.x == 14 && l.y == 1) side_parent = l.parent;
  }
  EXPECT_EQ(count_roots(lines), 1);
  EXPECT_NE(fork_line, -1);
  EXPECT_EQ(side_parent, fork_line);
}

TEST_F(LongRangeRun, SettingsHookRunsAfterTheWindowsSettings) {
  write("0_0_0.swc", patch_gen::cut_patch({polyline({{101, 200, 200}, {160, 200, 200}})}, {0, 0, 0}).text());
  joint_param().connect_all_close = 3;  // left from an earlier run: reset before the hook sees it
  for (const int cell_body : {0, 1}) {
    SCOPED_TRACE(cell_body);
    int all_close = -1;
    bool body = !cell_body;
    DistancePair connect{0, 0};
    RunReport report;
    const std::string console = run({"0_0_0.swc"}, report, [&](JointParam& p) {
      all_close = p.connect_all_close;
      body = p.connect_cell_body;
      connect = p.connect_dist;
      p.run_name = "hooked run";
    }, cell_body);
    EXPECT_EQ(all_close, 0);
    EXPECT_EQ(body, cell_body != 0);
    EXPECT_EQ(connect, DistancePair(8, 4));
    EXPECT_EQ(count_lines(console, "hooked run"), 1) << console;  // the run reads what the hook wrote
  }
}
