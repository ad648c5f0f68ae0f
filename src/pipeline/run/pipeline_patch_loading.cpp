// One patch record per grid cell: its region, its prepared trees and its
// signal count.

#include "pipeline/pipe_line.h"

#include <iostream>

#include "joint/model/joint_param.h"
#include "joint/io/swc_result_file.h"
#include "pipeline/patch/process.h"
#include "utility/console_colors.h"

// Names, origins and records are matched by index and the loop ends with the shortest, so the
// caller must size `records` beforehand. One node counter is handed by reference through all
// patches and printed as the total. Outcomes are appended to what the list already holds.
void PipeLine::load_patches(std::vector<std::string> cell_names, std::vector<std::array<int, 3>> origins,
                            std::string patch_dir, std::string patch_res_dir, Eigen::Vector3d scale,
                            std::vector<Eigen::Vector3d> region, std::vector<Joint>& records,
                            std::vector<PatchOutcome>* outcomes) {
  JointParam& param = joint_param();
  if (param.write_info) {
    // A stream that is still open can't be opened again, and old error flags would outlive it, so
    // both are reset first.
    if (param.info_log.is_open()) param.info_log.close();
    param.info_log.clear();
    param.info_log.open(patch_res_dir + "info.txt", std::ios::out | std::ios::trunc);
    // The log is opt-in: the run goes on without it, but says so.
    if (!param.info_log.is_open()) report_unwritable(patch_res_dir + "info.txt");
  }
  int node_counter = 0;
  for (std::size_t i = 0; i < cell_names.size() && i < origins.size() && i < records.size(); ++i) {
    PatchOutcome outcome =
        load_patch(origins[i], scale, region, patch_dir, patch_res_dir, records[i], node_counter);
    if (outcomes != nullptr) outcomes->push_back(std::move(outcome));
  }
  if (param.write_info) param.info_log.close();
  std::cout << blue << "ALL NODE NUM: " << node_counter << reset << std::endl;
}

PatchOutcome PipeLine::load_patch(const std::array<int, 3>& origin, const Eigen::Vector3d& scale,
                                  std::vector<Eigen::Vector3d> region, std::string patch_dir,
                                  std::string patch_res_dir, Joint& record, int& node_counter) {
  // A new object for each patch keeps the skip reason and the empty flag of one patch out of the
  // next one's outcome.
  PROCESS process;
  const std::string stem =
      std::to_string(origin[0]) + "_" + std::to_string(origin[1]) + "_" + std::to_string(origin[2]);
  const JointParam& param = joint_param();
  const Eigen::Vector3d margin = param.large_voxel ? Eigen::Vector3d(25, 25, 50) : Eigen::Vector3d::Constant(12.5);
  const Eigen::Vector3d p = Eigen::Vector3d(origin[0], origin[1], origin[2]).cwiseProduct(scale);
  record.ranges.resize(2);
  if (param.grid_index_mode != 0) {
    // Here the names count cells, so the grid step is multiplied in: index 2 at scale 1 starts at
    // 974 + 12.5 = 986.5.
    record.ranges[0] = 487.0 * p + Eigen::Vector3d::Constant(12.5);
    record.ranges[1] = record.ranges[0] + region[1] - Eigen::Vector3d::Constant(12.5);
  } else {
    // Neighbouring ranges meet without a gap or overlap. At scale 1, origin 487 gives 499.5 to
    // 499.5 + 499.5 - 12.5 = 986.5, and origin 974 starts at 986.5.
    record.ranges[0] = p + margin;
    record.ranges[1] = record.ranges[0] + region[1] - margin;
  }
  // Takes the margin off again: in mode 0 a range starting at 499.5 gives offset 487, the scaled
  // origin.
  Eigen::Vector3d offset = record.ranges[0] - margin;
  process.run_patch(patch_dir, patch_res_dir, stem + "/", origin[0], origin[1], origin[2], region, record.trees,
                    record.skel, offset, node_counter, param.write_info);
  // The skeleton holds one point per column, so this has to follow run_patch, which is handed the
  // skeleton to fill.
  record.signalnum = static_cast<int>(record.skel.pts.cols());
  PatchOutcome outcome;
  outcome.name = stem;
  // Any skip reason means the patch was not read; a patch that was read can still be marked empty.
  outcome.read = process.skip_reason.empty();
  outcome.empty = process.patch_empty;
  outcome.reason = process.skip_reason;
  return outcome;
}
