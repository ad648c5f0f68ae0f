// The resumable run: checkpoints of a joined set, the stage list entered at
// the chosen stage, and states or folders it refuses before any stage.

#include <functional>
#include <map>
#include <set>

#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline_test_support.h"
#include "utility/stage_error.h"

using patch_gen::Fibre;
using patch_gen::polyline;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Relative path -> content of every file below the folder.
std::map<std::string, std::string> folder_files(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = read_file(e.path());
  return files;
}

std::set<std::string> entry_names(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Names in the folder that start with the resumable run's prefix.
std::vector<std::string> resume_outputs(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::is_directory(folder)) return names;
  for (const std::string& n : entry_names(folder))
    if (n.rfind("resume_", 0) == 0) names.push_back(n);
  return names;
}

}  // namespace

class ResumeRun : public PipelineTest {
protected:
  // The 2 x 2 x 1 grid of the run tests (an L fibre over three cells) and two
  // fibres in the first cell with a gap of 6 between them, loaded, prepared
  // and joined into one set as the full route does, then saved as the
  // checkpoint "temp_res/first/" of the folder `out`.
  fs::path save_joined_grid(const fs::path& out) {
    const std::vector<Fibre> fibres{polyline({{200, 200, 250}, {700, 200, 250}, {700, 700, 250}}),
                                    polyline({{150, 400, 250}, {300, 400, 250}}),
                                    polyline({{306, 400, 250}, {440, 400, 250}})};
    const auto names = patch_gen::write_patches(in(), fibres, patch_gen::grid_cells(2, 2, 1));
    captured_output([&] {
      PipeLine::set_run_parameters(in().string(), out.string(), 0, names, 0, "");
      JointParam& param = joint_param();
      param.global_res_dir = (out / "Global_res").string() + "/";
      std::vector<std::string> cells;
      std::vector<std::array<int, 3>> origins;
      PipeLine::list2para(cells, origins, names);
      std::vector<Joint> records(cells.size());
      PipeLine::load_patches(cells, origins, param.input_dir, param.output_dir + "Patch_res/",
                             Eigen::Vector3d::Ones(),
                             {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, records);
      std::vector<std::vector<Eigen::Vector3d>> ranges;
      std::vector<int> labels(records.size(), -1);
      PipeLine::prepare_patches(records, ranges, labels);
      PipeLine::combine_patches_iter(records);
      Joint& joined = records.at(0);
      ASSERT_TRUE(Joint::combine_data_new(joined));
      joined.range_boxes = ranges;
      joined.intensities = labels;
      Joint::Update_Right_nodes(joined);
      ASSERT_TRUE(PipeLine::save_temp_result(joined, "first/", 1, 0));
    });
    node_arena().clear();
    return out / "Global_res" / "temp_res" / "first";
  }

  // The driver's settings that switch the resumable run on.
  static std::function<void(JointParam&)> resume_from(const fs::path& state, int stage) {
    return [=](JointParam& param) {
      param.resume_mode = 1;
      param.resume_dir = state.string();
      param.resume_stage = stage;
    };
  }
  std::string resume(const fs::path& state, int stage, const fs::path& out, RunReport& report) {
    return captured_output(
        [&] { run_long_range(in().string(), out.string(), {}, "", report, resume_from(state, stage)); });
  }
  // The same when the run must throw; returns the console text.
  std::string refused_resume(const fs::path& state, int stage) {
    RunReport report;
    testing::internal::CaptureStdout();
    EXPECT_THROW(run_long_range(in().string(), out().string(), {}, "", report, resume_from(state, stage)),
                 StageError);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ResumeRun, CheckpointsLoadAgainAndTheRunGoesOnFromThem) {
  const fs::path first = save_joined_grid(m_root / "saved");
  EXPECT_EQ(entry_names(first), (std::set<std::string>{"other_infos.txt", "physic", "tree_num.txt", "virtual"}));

  // Stage 0 leaves the "ini/" checkpoint.
  RunReport report;
  std::string console = resume(first, 0, m_root / "a", report);
  const fs::path temp = m_root / "a" / "Global_res" / "temp_res";
  const fs::path ini = temp / "ini";
  ASSERT_TRUE(fs::is_directory(ini)) << console;
  EXPECT_EQ(entry_names(ini), (std::set<std::string>{"other_infos.txt", "physic", "tree_num.txt", "virtual"}));
  EXPECT_TRUE(fs::exists(ini / "virtual" / "virtual_nodes.txt"));
  EXPECT_EQ(read_file(temp / "iter_info.txt"), "0\n");
  EXPECT_TRUE(fs::is_directory(temp / "mid"));
  // The gap of 6 is linked by the first matching pass, which runs once more.
  EXPECT_EQ(count_lines(console, "CHECK 2"), 1) << console;
  EXPECT_TRUE(fs::is_directory(m_root / "a" / "Global_res" / "resume__2_locked"));
  EXPECT_TRUE(report.resumed);
  EXPECT_TRUE(report.files_failed.empty());
  EXPECT_EQ(joint_param().bbox_tag, "12_12_12T986_986_499");
  EXPECT_EQ(node_arena().size(), 0u);

  // Loading "ini/" and saving it again gives the same files.
  joint_param().resume_dir = ini.string();  // where the loader reads the tree count
  joint_param().global_res_dir = (m_root / "b" / "Global_res").string() + "/";
  captured_output([&] {
    Joint loaded;
    int count = -1;
    Joint::load_res_from_file((ini / "physic/").string(), count, (ini / "virtual" / "virtual_nodes.txt").string(),
                              (ini / "other_infos.txt").string(), loaded);
    PipeLine::prepare_resume(loaded);
    EXPECT_TRUE(PipeLine::save_temp_result(loaded, "again/", 1, 0));
  });
  node_arena().clear();
  const auto saved = folder_files(ini);
  EXPECT_EQ(folder_files(m_root / "b" / "Global_res" / "temp_res" / "again"), saved);

  // Stage 1 from "ini/" runs every later stage, without main trees (the state
  // does not keep their marks) and without the initial stage's checkpoint.
  report = RunReport();
  console = resume(ini, 1, m_root / "c", report);
  const fs::path res = m_root / "c" / "Global_res";
  for (const char* name : {"resume_.swc", "resume_res2_.swc", "resume_full_res2.swc", "resume_res3_.swc",
                           "resume_full_res3.swc", "resume_res_3.5_.swc", "resume_full_res3.5.swc",
                           "resume_res4_.swc", "resume_full_res4.swc"})
    EXPECT_TRUE(fs::exists(res / name)) << name << "\n" << console;
  EXPECT_TRUE(fs::is_directory(res / "resume_res4_12_12_12T986_986_499"));
  // The final step and the report close the run.
  for (const char* name : {"final_res/main0_12_12_12T986_986_499.swc", "final_res/main2_12_12_12T986_986_499.swc",
                           "final_res/main_f_12_12_12T986_986_499.swc", "resume_new1_less_.swc",
                           "resume_last_check_.swc", "resume_full_resl.swc"})
    EXPECT_TRUE(fs::exists(res / name)) << name << "\n" << console;
  EXPECT_NE(console.find(" is main branch."), std::string::npos) << console;
  ASSERT_TRUE(fs::is_directory(res / "resume__locked"));
  EXPECT_TRUE(fs::is_empty(res / "resume__locked"));
  EXPECT_FALSE(fs::exists(res / "temp_res" / "ini"));
  EXPECT_TRUE(fs::is_directory(res / "temp_res" / "mid"));
  EXPECT_EQ(console.find("MAIN : "), std::string::npos) << console;
  EXPECT_EQ(count_lines(console, "CHECK 2"), 1) << console;

  // In the middle checkpoint the gap is linked: the first matching links
  // nothing and leaves no per-pass folder.
  report = RunReport();
  console = resume(temp / "mid", 1, m_root / "d", report);
  EXPECT_TRUE(fs::exists(m_root / "d" / "Global_res" / "resume_res4_.swc")) << console;
  EXPECT_EQ(console.find("CHECK "), std::string::npos) << console;
  EXPECT_FALSE(fs::exists(m_root / "d" / "Global_res" / "resume__2_locked"));
  EXPECT_TRUE(report.files_failed.empty());
  EXPECT_FALSE(report.files_written.empty());
  EXPECT_TRUE(fs::is_directory(m_root / "c" / "Patch_res"));
}

TEST_F(ResumeRun, StageNumbersOutsideTheListRunOnlyTheReport) {
  const fs::path first = save_joined_grid(m_root / "saved");
  for (const int stage : {8, -1}) {
    SCOPED_TRACE(stage);
    fs::remove_all(out());
    RunReport report;
    const std::string console = resume(first, stage, out(), report);
    const fs::path res = out() / "Global_res";
    EXPECT_NE(console.find("LOAD TREE"), std::string::npos) << console;
    EXPECT_NE(console.find(" is main branch."), std::string::npos) << console;
    EXPECT_EQ(resume_outputs(res),
              (std::vector<std::string>{"resume_full_resl.swc", "resume_last_check_.swc",
                                        "resume_last_check_12_12_12T986_986_499"}));
    EXPECT_FALSE(fs::exists(res / "temp_res"));
    EXPECT_FALSE(fs::exists(res / "final_res"));
    EXPECT_TRUE(report.files_failed.empty());
  }
}

TEST_F(ResumeRun, RefusedStatesThrowNamingFileAndItemBeforeAnyStage) {
  const fs::path first = save_joined_grid(m_root / "saved");
  const fs::path state = m_root / "state";
  // The first node record's parent serial (its 23rd number) named past the list.
  auto serial_past_the_list = [&] {
    const fs::path file = state / "virtual" / "virtual_nodes.txt";
    std::istringstream text(read_file(file));
    std::string line, rest, word;
    std::getline(text, line);
    std::istringstream words(line);
    std::vector<std::string> fields;
    while (words >> word) fields.push_back(word);
    fields.at(22) = "99999";
    std::ostringstream out_text;
    for (const std::string& f : fields) out_text << f << " ";
    out_text << "\n" << text.rdbuf();
    std::ofstream(file) << out_text.str();
  };
  struct Case {
    const char* name;
    std::function<void()> spoil;
    fs::path resume_dir;  // empty: the spoilt state
    std::string file;     // the named file, relative to the state
    std::string item;
  };
  const std::vector<Case> cases{
      {"negative tree count", [&] { std::ofstream(state / "tree_num.txt") << "-3\n"; }, {}, "tree_num.txt",
       "tree count"},
      {"no tree count file", [&] { fs::remove(state / "tree_num.txt"); }, {}, "tree_num.txt", "cannot be opened"},
      {"node serial past the list", serial_past_the_list, {}, "virtual/virtual_nodes.txt",
       "node record 0 parent serial 99999"},
      {"resume folder is a file", [] {}, first / "tree_num.txt", "", "the resume folder is not a folder"},
      {"resume folder is missing", [] {}, m_root / "nowhere", "", "the resume folder is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(state);
    fs::remove_all(out());
    fs::copy(first, state, fs::copy_options::recursive);
    c.spoil();
    const fs::path resume_dir = c.resume_dir.empty() ? state : c.resume_dir;
    const std::string console = refused_resume(resume_dir, 0);
    const std::string named = c.file.empty() ? resume_dir.string() : (state / c.file).string();
    EXPECT_NE(console.find(named), std::string::npos) << console;
    EXPECT_NE(console.find(c.item), std::string::npos) << console;
    EXPECT_TRUE(resume_outputs(out() / "Global_res").empty());
    EXPECT_FALSE(fs::exists(out() / "Global_res" / "temp_res"));
    EXPECT_EQ(node_arena().size(), 0u);
  }
}

TEST_F(ResumeRun, StateWithoutSkeletonPointsIsRefused) {
  const fs::path state = m_root / "state";
  fs::create_directories(state / "virtual");
  std::ofstream(state / "tree_num.txt") << "0\n";
  std::ofstream(state / "virtual" / "virtual_nodes.txt");
  std::ofstream(state / "other_infos.txt") << "ranges 0 0 0 10 10 10\nrange&&intensity 0\nsignalnum 0";
  const std::string console = refused_resume(state, 1);
  EXPECT_NE(console.find("nothing to trace"), std::string::npos) << console;
  EXPECT_TRUE(resume_outputs(out() / "Global_res").empty());
}

TEST_F(ResumeRun, UnwritableResultsAreListedAndTheRunThrowsAfterItsStages) {
  const fs::path first = save_joined_grid(m_root / "saved");
  struct Case {
    const char* name;
    fs::path blocked;  // a folder made where a file is written, or a file where a folder goes
    bool as_file;
    std::string listed;
  };
  const fs::path res = out() / "Global_res";
  const std::vector<Case> cases{
      {"a stage's result file", res / "resume_res2_.swc", false, (res / "resume_res2_.swc").string()},
      {"the checkpoint folder", res / "temp_res", true, (res / "temp_res" / "mid").string() + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out());
    fs::create_directories(res);
    if (c.as_file) {
      std::ofstream(c.blocked) << "mine\n";
    } else {
      fs::create_directories(c.blocked);
    }
    RunReport report;
    testing::internal::CaptureStdout();
    EXPECT_THROW(run_long_range(in().string(), out().string(), {}, "", report, resume_from(first, 2)), StageError);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(report.files_failed, std::vector<std::string>{c.listed}) << console;
    EXPECT_NE(console.find("result files not written: " + c.listed), std::string::npos) << console;
    // Later stages ran all the same.
    EXPECT_TRUE(fs::exists(res / "resume_res4_.swc")) << console;
  }
}
