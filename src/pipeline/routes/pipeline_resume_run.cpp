// The resumable run: a joined state saved by an earlier run is loaded and
// the long-range stages run on it from a chosen stage to the end; two of the
// stages leave checkpoints in the same layout for a later run to start from.

#include "pipeline/pipe_line.h"

#include <filesystem>
#include <fstream>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "pipeline/run/run_guards.h"
#include "pipeline/run/stage_result_files.h"
#include "utility/file_system_utils.h"

namespace fs = std::filesystem;

namespace {

const char* const kPrefix = "resume_";

// One integer and a line break, replacing the file.
bool write_count_file(const std::string& path, long long value) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  out << value << "\n";
  return close_swc_file(out, path);
}

std::string folder_text(const std::string& folder) { return (fs::path(folder) / "").string(); }

// Stages 0 to 7 in table order from `first` (any other number runs none),
// then the main-branch report, which closes every resumed run.
void run_stages(Joint& joint, int first, RunReport& report) {
  const std::string prefix = kPrefix;
  const std::string temp = joint_param().global_res_dir + "temp_res/";
  if (first >= 0 && first <= 7) {
    if (first <= 0) {
      PipeLine::step_initial_process(joint, prefix);
      report.note_file(temp + "ini/", PipeLine::save_temp_result(joint, "ini/", 1, 0));
    }
    if (first <= 1) PipeLine::step_first_connect(joint, prefix, 0, &report);
    if (first <= 2) PipeLine::step_second_connect(joint, prefix, &report);
    if (first <= 3) {
      PipeLine::step_mid_process(joint, prefix, &report);
      report.note_file(temp + "mid/", PipeLine::save_temp_result(joint, "mid/", 1, 0));
    }
    if (first <= 4) PipeLine::step_third_connect(joint, prefix, &report);
    if (first <= 5) PipeLine::step_forth_connect(joint, prefix, &report);
    if (first <= 6) PipeLine::step_modify_v_structure(joint, prefix);
    PipeLine::step_final(joint, prefix, &report);
  }
  PipeLine::report_main_branch_relations(joint, prefix, &report);
}

}  // namespace

void PipeLine::resume_run(RunReport* report) {
  RunNodeRelease release_nodes;
  RunReport local;
  RunReport& out = report != nullptr ? *report : local;
  out.resumed = true;
  JointParam& param = joint_param();

  param.patch_dir = param.input_dir;
  param.patch_res_dir = param.output_dir + "Patch_res/";
  param.global_res_dir = param.output_dir + "Global_res/";
  param.debug_dir = param.global_res_dir + "debug/";
  // A mistyped resume folder is refused before anything is made on disk.
  std::error_code ec;
  if (param.resume_dir.empty() || !fs::is_directory(param.resume_dir, ec))
    fail_run("the resume folder is not a folder: " + param.resume_dir);
  for (const std::string& folder : {param.output_dir, param.patch_res_dir, param.global_res_dir})
    if (!create_directory_level(folder)) fail_run("the output folder cannot be made: " + folder);

  Joint joint;
  const std::string state = folder_text(param.resume_dir);
  Joint::load_res_from_file(state + "physic/", param.resume_iter, state + "virtual/virtual_nodes.txt",
                            state + "other_infos.txt", joint);
  prepare_resume(joint);
  run_stages(joint, param.resume_stage, out);
  fail_on_unwritten_files(out);
}

void PipeLine::prepare_resume(Joint& joint) {
  Joint::Update_all_nodes(joint.trees, "");
  if (!Joint::combine_data_new(joint)) fail_run("nothing to trace: the saved state holds no skeleton point");
  Joint::update_branch_num(joint.trees, false);
  Joint::mark_big_trees(joint.trees);
  joint_param().bbox_tag = Merge_Tree::region_tag(joint.ranges);
}

bool PipeLine::save_temp_result(Joint& joint, std::string name, int flag, int iteration) {
  Joint::Update_all_nodes(joint.trees, "");
  const std::string temp = joint_param().global_res_dir + "temp_res/";
  const std::string folder = folder_text(temp + name);
  if (!make_result_folder(temp) || !make_result_folder(folder)) return false;
  if (!Joint::save_res_to_file(folder + "physic/", folder + "virtual/", folder, flag != 0, true, true, joint))
    return false;
  if (!write_count_file(folder + "tree_num.txt", static_cast<long long>(joint.skel.phy_trees.size()))) return false;
  return write_count_file(temp + "iter_info.txt", iteration);
}
