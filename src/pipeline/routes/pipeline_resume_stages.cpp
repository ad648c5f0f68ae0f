// The staged connection passes of the resumable run, between the initial
// step and the v-structure step: matching, forward, crossing, final matching
// and head connection, each repeated while it still links trees and each
// leaving its snapshot files under the stage's prefix.

#include "pipeline/pipe_line.h"

#include <iostream>
#include <string>

#include "joint/model/joint_param.h"
#include "pipeline/run/stage_result_files.h"
#include "utility/console_colors.h"

namespace {

// Links the trees of one Joint in stages, changing it in place and writing snapshots on the way.
// The first, second and third stages repeat a matching pass and a clean-up until a pass links
// nothing; the mid and forth stages go through once. run_stages calls them in the order first,
// second, mid, third, forth and may start at a later one, so each stage renews the marks or counts
// it needs itself. File names are plain joins of global_res_dir, prefix and ending, so the folder
// text must end in its separator.
std::string result_name(const std::string& prefix, const std::string& ending) {
  return joint_param().global_res_dir + prefix + ending;
}

// The clean-up between two connection passes.
void tidy_after_links(Joint& joint, bool skip_main) {
  Joint::modify_all_structures(joint);
  Joint::REMOVE_SHORT_BRANCHES(joint);
  Joint::REMOVE_SHORT_HEADS(joint);
  // skip_main reaches only this call: the first stage passes true, the second and third pass
  // false.
  Joint::MODIFY_POTENTIAL_ROOTS(joint, skip_main);
}

// The per-tree dump and all trees under `stem`, then every tree by its first
// head under `whole` (unless full results are skipped).
void write_snapshots(const Joint& joint, const std::string& stem, const std::string& whole, RunReport* report) {
  write_stage_dump(joint, stem, false, report);
  write_stage_trees(joint, stem, report);
  write_stage_whole(joint, whole, report);
}

}  // namespace

void PipeLine::step_first_connect(Joint& joint, std::string prefix, int dump, RunReport* report) {
  const std::string tag = "PipeLine::step_first_connect";
  Joint::mark_big_trees(joint.trees);
  Joint::connect_side_ends(joint);
  bool linked = Joint::connect_first_matching(joint);
  // k numbers the snapshots from 2, one for each pass that linked something: answers true, true,
  // false leave _2_locked and _3_locked, and a first false leaves neither. There is no cap on the
  // passes, so the loop ends only when connect_first_matching links nothing.
  for (int k = 2; linked; ++k) {
    tidy_after_links(joint, true);
    Joint::mark_big_trees(joint.trees);
    std::cout << "CHECK " << k << std::endl;
    write_stage_main_trees(joint, result_name(prefix, "_" + std::to_string(k) + "_locked"), report);
    linked = Joint::connect_first_matching(joint);
  }

  Joint::mark_big_trees(joint.trees);
  Joint::Update_all_nodes(joint.trees, tag + "1");
  CHECK_HEAD(joint);
  Joint::update_branch_num(joint.trees, false);
  Joint::Update_Right_nodes(joint);
  Joint::Update_all_nodes(joint.trees, tag + "2");
  Joint::MODIFY_POTENTIAL_ROOTS(joint, true);
  Joint::update_branch_num(joint.trees, false);

  write_stage_trees(joint, result_name(prefix, ""), report);
  write_stage_main_trees(joint, result_name(prefix, "_locked"), report);
  // A resumed run passes 0 here and gets no dump from this stage.
  if (dump != 0) write_stage_dump(joint, result_name(prefix, ""), false, report);
}

void PipeLine::step_second_connect(Joint& joint, std::string prefix, RunReport* report) {
  Joint::update_branch_num(joint.trees, false);
  // The forward pass answers false while it still connects trees.
  while (!Joint::connect_forward_structure(joint)) {
    // Runs only after a pass that connected trees; the last pass goes straight on to the marking
    // and ordering below.
    Joint::Update_all_nodes(joint.trees, "");
    tidy_after_links(joint, false);
    std::cout << green << "after connect 1 node num : " << Joint::total_node_count(joint.trees) << reset
              << std::endl;
  }
  Joint::mark_big_trees(joint.trees);
  Joint::modify_series_order(joint);
  Joint::Update_all_nodes(joint.trees, "PipeLine::step_second_connect1");
  write_snapshots(joint, result_name(prefix, "res2_"), result_name(prefix, "full_res2"), report);
}

void PipeLine::step_mid_process(Joint& joint, std::string prefix, RunReport* report) {
  Joint::update_branch_num(joint.trees, false);
  Joint::process_x_cross(joint);
  Joint::modify_all_structures(joint);
  Joint::Update_all_nodes(joint.trees, "3");
  CHECK_HEAD(joint);
  Joint::Update_all_nodes(joint.trees, "PipeLine::step_mid_process1");
  write_snapshots(joint, result_name(prefix, "res3_"), result_name(prefix, "full_res3"), report);
}

void PipeLine::step_third_connect(Joint& joint, std::string prefix, RunReport* report) {
  for (int i = 0; i < static_cast<int>(joint.trees.size()); ++i) Joint::modify_structure_order(joint, i);
  Joint::Update_Right_nodes(joint);
  split_orphan_nodes(joint);
  Joint::remove_merged_trees(joint.trees);
  CHECK_HEAD(joint);
  // A loop of its own, not part of the first: the split and the removal in between can change the
  // tree list, so indices are taken afresh.
  for (int i = 0; i < static_cast<int>(joint.trees.size()); ++i) Joint::check_flat_structure(joint, i);

  Joint::mark_big_trees(joint.trees);
  Joint::modify_series_order(joint);
  bool linked = Joint::connect_final_matching(joint);
  // Each linking pass is followed by the same marking and ordering that preceded the first one, so
  // every match starts from renewed marks.
  for (int n = 1; linked; ++n) {
    std::cout << n << std::endl;
    tidy_after_links(joint, false);
    Joint::mark_big_trees(joint.trees);
    Joint::modify_series_order(joint);
    linked = Joint::connect_final_matching(joint);
  }
  Joint::Update_all_nodes(joint.trees, "PipeLine::step_third_connect1");
  write_snapshots(joint, result_name(prefix, "res_3.5_"), result_name(prefix, "full_res3.5"), report);
}

void PipeLine::step_forth_connect(Joint& joint, std::string prefix, RunReport* report) {
  Joint::mark_big_trees(joint.trees);
  Joint::modify_series_order(joint);
  Joint::connect_heads(joint);
  const std::string stem = result_name(prefix, "res4_");
  write_stage_dump(joint, stem, false, report);
  write_stage_trees(joint, stem, report);
  Joint::Update_all_nodes(joint.trees, "PipeLine::step_forth_connect1");
  write_stage_whole(joint, result_name(prefix, "full_res4"), report);
}
