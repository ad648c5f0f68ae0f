// The run parameters and the run itself: grid, folders, loading and the
// route the settings choose; and the window's Tracing action without the
// window.

#include "pipeline/pipe_line.h"

#include <iostream>

#include "joint/model/joint_param.h"
#include "pipeline/run/run_guards.h"
#include "utility/file_system_utils.h"

// Counts patches without a skip reason, including those that were read but found empty.
std::size_t RunReport::patches_read() const {
  std::size_t n = 0;
  for (const PatchOutcome& p : patches) n += p.read ? 1 : 0;
  return n;
}

// Fills the shared JointParam that `run` reads later, so it must come first. It also resets
// switches such as write_info, large_voxel and connect_all_close; a caller who wants them on has
// to set them after this call. Fields not named here keep their values from before.
void PipeLine::set_run_parameters(std::string input_folder, std::string output_folder, int grid_index_mode,
                                  std::vector<std::string> file_list, int cell_body, std::string seed_file) {
  JointParam& param = joint_param();
  param.write_info = false;
  param.skip_full_res = false;
  param.connect_all_close = 0;
  // The slash is added here because later code joins file and folder names straight onto these
  // strings.
  param.input_dir = input_folder + "/";
  param.output_dir = output_folder + "/";
  std::cout << input_folder << " ||| " << output_folder << std::endl;
  param.grid_index_mode = grid_index_mode;
  param.large_voxel = false;
  param.file_list = std::move(file_list);
  param.connect_cell_body = cell_body != 0;
  param.seed_file = seed_file;
  std::cout << seed_file << std::endl;
}

// Turns the names into a grid, makes the folders, loads one record per cell and passes the records
// to one of three chains. The parameters must be set before; `report` may be null, and then
// nothing is collected.
void PipeLine::run(RunReport* report) {
  RunNodeRelease release_nodes;
  JointParam& param = joint_param();
  std::cout << param.run_name << std::endl;

  std::vector<std::string> names = param.file_list;
  // A given file list wins over the folder search. The result can be ignored: an empty list leads
  // to no cells and is refused further down.
  if (names.empty()) list_patch_files(param.input_dir, names, "*.swc");
  std::vector<std::string> cell_names;
  std::vector<std::array<int, 3>> origins;
  list2para(cell_names, origins, names);
  // Counts grid cells, which can be more than the files, since gaps inside the bounds are cells
  // too.
  if (report != nullptr) report->cells = cell_names.size();

  param.patch_dir = param.input_dir;
  param.patch_res_dir = param.output_dir + "Patch_res/";
  param.global_res_dir = param.output_dir + "Global_res/";
  param.debug_dir = param.global_res_dir + "debug/";
  // The output folder is made one level deep: a mistyped parent is refused
  // rather than created.
  if (!create_directory_level(param.output_dir)) fail_run("the output folder cannot be made: " + param.output_dir);
  if (!create_directory_level(param.patch_res_dir))
    fail_run("the output folder cannot be made: " + param.patch_res_dir);
  if (!create_directory_level(param.global_res_dir))
    fail_run("the output folder cannot be made: " + param.global_res_dir);
  // Comes after the folders are made, so a run refused here leaves them behind.
  if (cell_names.empty()) fail_run("nothing to trace");

  const bool large = param.large_voxel;
  const Eigen::Vector3d scale = large ? Eigen::Vector3d(2, 2, 4) : Eigen::Vector3d::Ones();
  // The first entry is the margin and the second the far corner; their difference is one scaled
  // grid step. That is 499.5 - 12.5 = 487 at scale 1, and 999 - 25 = 974 and 1998 - 50 = 1948 at
  // scales 2 and 4. Changing one of these numbers alone would open gaps or overlaps between
  // patches.
  const std::vector<Eigen::Vector3d> region =
      large ? std::vector<Eigen::Vector3d>{Eigen::Vector3d(25, 25, 50), Eigen::Vector3d(999, 999, 1998)}
            : std::vector<Eigen::Vector3d>{Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)};

  std::vector<Joint> records(cell_names.size());
  const bool all_close = param.connect_all_close != 0;
  if (!all_close) std::cout << cell_names.size() << std::endl;
  load_patches(cell_names, origins, param.patch_dir, param.patch_res_dir, scale, region, records,
               report != nullptr ? &report->patches : nullptr);
  // Patches without trees are tolerated one by one; the run is refused only when no patch gave a
  // tree.
  bool any_tree = false;
  for (const Joint& r : records) {
    any_tree = any_tree || !r.trees.empty();
    if (report != nullptr) report->nodes += static_cast<std::size_t>(Joint::total_node_count(r.trees));
  }
  if (!any_tree) fail_run("nothing to trace");
  // connect_all_close is tested first, so it overrides full_route when both are set.
  if (all_close)
    run_all_close_chain(records, param.global_res_dir, param.out_prefix, report);
  else if (param.full_route)
    run_full_chain(records, param.global_res_dir, param.out_prefix, report);
  else
    run_free_head_chain(records, param.global_res_dir, param.out_prefix, report);
}

void LongRangeDriver::operator()(const std::string& input_folder, const std::string& output_folder,
                                 const std::vector<std::string>& names, const std::string& seed_file,
                                 RunReport& report, const std::function<void(JointParam&)>& settings,
                                 int cell_body) const {
  // The report is emptied for the new run, but the callback in it belongs to the caller, so it is
  // carried across the reset.
  auto after_step = std::move(report.after_step);
  report = RunReport();
  report.after_step = std::move(after_step);
  PipeLine::set_run_parameters(input_folder, output_folder, 0, names, cell_body, seed_file);
  JointParam& param = joint_param();
  if (param.large_voxel) {
    param.x_cross_dist = {80, 80};
    param.insert_dist = param.connect_dist = param.forward_dist = param.final_dist = param.head_dist = {30, 10};
  } else {
    param.x_cross_dist = {40, 40};
    param.insert_dist = {15, 5};
    param.connect_dist = param.forward_dist = param.final_dist = param.head_dist = {8, 4};
  }
  // After the pairs: set_run_parameters resets connect_all_close, and a hook
  // may want other distances than the window's.
  if (settings) settings(param);
  // Read after the settings hook, so the hook can still choose between resuming and a new run.
  if (param.resume_mode != 0) {
    PipeLine::resume_run(&report);
  } else {
    PipeLine::run(&report);
  }
}
