// The full route after loading: brightness levels, the joining of all
// records into one set, its rebuilt index and links, the edit steps and the
// result files res.swc and res/<i>.swc.

#include "pipeline/pipe_line.h"
#include "pipeline/run/stage_result_files.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

std::string region_text(const std::vector<Eigen::Vector3d>& ranges) {
  const Eigen::Vector3d& lo = ranges[0];
  const Eigen::Vector3d& hi = ranges[1];
  return std::to_string(lo.x()) + "_" + std::to_string(lo.y()) + "_" + std::to_string(lo.z()) + "T" +
         std::to_string(hi.x()) + "_" + std::to_string(hi.y()) + "_" + std::to_string(hi.z());
}

}  // namespace

void PipeLine::clear_result_folder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(fs::path(folder), ec);
  if (ec) return;
  for (const fs::directory_entry& entry : it) {
    std::error_code file_ec;
    if (entry.is_regular_file(file_ec) && entry.path().extension() == ".swc") fs::remove(entry.path(), file_ec);
  }
}

void PipeLine::run_full_chain(std::vector<Joint>& records, std::string /*global_res_dir*/, std::string /*prefix*/,
                              RunReport* report) {
  JointParam& param = joint_param();
  std::vector<std::vector<Eigen::Vector3d>> range_list;
  std::vector<int> labels;
  prepare_patches_for_combining(records, range_list, labels);

  combine_patches_iter(records);
  if (records.empty()) return;
  param.bbox_tag = region_text(records[0].ranges);
  if (records.size() != 1) return;

  Joint& joined = records[0];
  if (!Joint::combine_data_new(joined)) {
    std::ostringstream line;
    line << red << "nothing to trace" << reset << "\n";
    fail_stage(line.str());
  }
  Merge_Tree::check_pair_node(joined.trees);
  Joint::check_branch_nodes(joined);
  joined.range_boxes = range_list;
  joined.intensities = labels;
  Joint::Update_Right_nodes(joined);
  Joint::check_branch_nodes(joined);

  // The edit steps "original_res" + 0 .. 9 in table order, each named in the
  // report as it starts.
  using Step = std::function<void(Joint&, const std::string&)>;
  const std::vector<std::pair<int, Step>> steps{
      {0, [](Joint& j, const std::string& name) { step_initial_process(j, name); }},
      {1, [](Joint& j, const std::string& name) { step_extend_once(j, name, 0); }},
      {2, [](Joint& j, const std::string& name) { step_correct_between_main(j, name, true); }},
      {3, [](Joint& j, const std::string& name) { refine_loop(j, name, 0, -5); }},
      {4, [](Joint& j, const std::string& name) { step_attach_to_main(j, name); }},
      {5, [](Joint& j, const std::string& name) { refine_loop(j, name, 0, -5); }},
      {6, [](Joint& j, const std::string& name) { step_modify_v_structure(j, name); }},
      {7, [](Joint& j, const std::string& name) { refine_loop(j, name, 0, -5); }},
      {8, [](Joint& j, const std::string& name) { step_connect_by_pt(j, name); }},
      {9, [](Joint& j, const std::string& name) { refine_loop(j, name, 0, -5); }},
  };
  for (const auto& [number, run_step] : steps) {
    const std::string name = "original_res" + std::to_string(number);
    if (report != nullptr) report->steps_run.push_back(name);
    run_step(joined, name);
    if (report != nullptr && report->after_step) report->after_step(joined, name);
  }

  const std::string res = param.global_res_dir + "res";
  // The chain's own result files, kept even when the caller passes no report,
  // so that a file not written always ends the run with its name.
  RunReport files;
  int result_trees = 0, main_tree_files = 0;
  const bool res_written = Merge_Tree::save_timed(res, joined, 20, &result_trees);
  files.note_file(res + ".swc", res_written);
  clear_result_folder(res);
  const bool mains_written = Merge_Tree::save_trees_to_folder(res, joined, &main_tree_files);
  if (!mains_written) files.note_file(res + "/", false);
  for (std::size_t i = 0; i < joined.trees.size(); ++i) {
    const virtual_tree& tree = joined.trees[i];
    if (tree.heads.empty() || tree.heads[0] == nullptr || !tree.heads[0]->is_main) continue;
    const std::string path = res + "/" + std::to_string(i) + ".swc";
    if (std::filesystem::exists(path)) files.note_file(path, true);
  }
  // Step 10: each main tree joined with its cell body and projection.
  if (param.connect_cell_body) {
    if (report != nullptr) report->steps_run.push_back("original_res10");
    step_connect_cell_body(joined, "original_res10", &files);
    if (report != nullptr && report->after_step) report->after_step(joined, "original_res10");
  }
  if (report != nullptr) {
    // What the writers counted, so the user is told what is on disk.
    report->result_trees = res_written ? result_trees : -1;
    report->main_tree_files = mains_written ? main_tree_files : -1;
    report->files_written.insert(report->files_written.end(), files.files_written.begin(),
                                 files.files_written.end());
    report->files_failed.insert(report->files_failed.end(), files.files_failed.begin(), files.files_failed.end());
  }
  fail_on_unwritten_files(files);
}
