// The final step of a resumed run: the big trees' structure settled,
// isolated branches attached, the main-branch correction passes, the head
// search, and the snapshot files of each stage of it.

#include "pipeline/pipe_line.h"

#include <iostream>
#include <string>
#include <vector>

#include "joint/model/joint_param.h"
#include "joint/walk/series_turn_check.h"
#include "joint/io/swc_result_file.h"
#include "pipeline/run/stage_result_files.h"
#include "utility/console_colors.h"

namespace {

// The correction passes run until the pass number reaches this.
constexpr int kLastPass = 2;

std::string main_file(const std::string& res, const std::string& tag) {
  return res + "final_res/main" + tag + "_" + joint_param().bbox_tag + ".swc";
}

void note(RunReport* report, const std::string& path, bool written) {
  if (report != nullptr) report->note_file(path, written);
}

// The big trees into one file.
void write_main_branches(const Joint& joint, const std::string& path, RunReport* report) {
  note(report, path, Joint::save_main_branch(path, joint));
}

bool has_head(const virtual_tree& tree) { return !tree.heads.empty() && tree.heads[0] != nullptr; }

// Re-roots and structure checks of every big tree.
void settle_big_trees(Joint& joint) {
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (!joint.trees[i].is_big) continue;
    std::cout << i << std::endl;
    Joint::modify_structure_test(joint.trees[i], joint.skel, joint.ranges);
    if (!Joint::modify_potential_roots_in_trees_test(joint.skel, joint.trees[i], true, joint.ranges)) {
      std::cout << "CHECK FLAT " << std::endl;
      Joint::check_flat_structure_test(joint, static_cast<int>(i));
    }
  }
}

void attach_isolated_branches(Joint& joint) {
  for (int round = 0; round < 5; ++round) {
    for (std::size_t i = 0; i < joint.trees.size(); ++i)
      if (!joint.trees[i].is_big) Joint::process_isolate_branches(joint, static_cast<int>(i));
    Joint::remove_merged_trees(joint.trees);
    Joint::Update_all_nodes(joint.trees, "");
  }
}

// Child order by straightness in every tree; trees that are not big and
// whose head points back into them are printed.
void order_all_trees(Joint& joint) {
  for (std::size_t j = 0; j < joint.trees.size(); ++j) {
    Joint::modify_structure_order(joint, static_cast<int>(j));
    const virtual_tree& tree = joint.trees[j];
    if (tree.is_big || !has_head(tree)) continue;
    if (Joint::check_direction_with_score(joint.skel, tree.heads[0], 1) < 0)
      std::cout << green << j << reset << std::endl;
  }
}

// Big trees with their head away from the region faces, and every other
// tree by its head or, turned, by its far end, are hung into other trees.
void search_heads(Joint& joint) {
  const Eigen::Vector3d margin(100, 100, 50);
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    std::cout << "DEBUG " << i << "/" << joint.trees.size() << std::endl;
    if (!has_head(joint.trees[i])) continue;
    virtual_node* a = joint.trees[i].heads[0];
    if (joint.trees[i].is_big) {
      if (Joint::check_node_near_bound(a, joint.ranges, margin)) continue;
      if (Joint::search_for_head_node(joint, a)) Joint::Update_all_nodes(joint.trees, "");
      continue;
    }
    if (Joint::search_for_head_node(joint, a)) {
      Joint::Update_all_nodes(joint.trees, "");
      continue;
    }
    virtual_node* start = turn_series_to_end(a);
    if (start == nullptr) continue;
    if (Joint::search_for_head_node(joint, start))
      Joint::Update_all_nodes(joint.trees, "");
    else
      joint.trees[i].heads[0] = start;
  }
}

}  // namespace

void PipeLine::write_final_results(Joint& joint, int& pass, RunReport* report) {
  Joint::mark_big_trees(joint.trees);
  Joint::modify_series_order(joint);
  Joint::Update_Right_nodes(joint);
  Joint::modify_main_branches(joint, pass);
  Joint::remove_merged_trees(joint.trees);
  CHECK_HEAD(joint);
  Joint::Update_all_nodes(joint.trees, "");
  write_main_branches(joint, main_file(joint_param().global_res_dir, std::to_string(pass)), report);
}

void PipeLine::step_final(Joint& joint, std::string step_name, RunReport* report) {
  JointParam& param = joint_param();
  const std::string res = param.global_res_dir;
  const std::string named = res + step_name;
  // Every "final_res/" file below needs the folder; a failure is noted and
  // the writers then report their files too.
  note(report, res + "final_res/", make_result_folder(res + "final_res/"));

  int n = param.main_index;
  CHECK_HEAD(joint);
  settle_big_trees(joint);
  write_stage_trees(joint, named + "res6tt_" + std::to_string(n) + "_", report);
  write_stage_dump(joint, named + "res6tt_" + std::to_string(n) + "_", true, report);

  attach_isolated_branches(joint);
  write_main_branches(joint, main_file(res, std::to_string(n)), report);
  write_stage_dump(joint, named + "res6_" + std::to_string(n) + "_", false, report);
  write_stage_trees(joint, named + "res6_" + std::to_string(n) + "_", report);

  for (std::size_t i = 0; i < joint.trees.size(); ++i)
    if (joint.trees[i].is_big) std::cout << "Main branch : " << i << std::endl;
  while (n < kLastPass) {
    write_final_results(joint, n, report);
    std::cout << "Done. " << std::endl;
    write_stage_trees(joint, res + "res6_" + std::to_string(n), report);
  }

  order_all_trees(joint);
  write_main_branches(joint, main_file(res, "_f"), report);
  write_stage_dump(joint, res + "main_f_" + std::to_string(n) + "_", true, report);
  write_stage_trees(joint, named + "new0_less_", report);
  write_stage_dump(joint, named + "new0_", false, report);
  std::cout << yellow << "DONE 1." << reset << std::endl;
  write_whole_set(joint, named + "full", report);

  if (param.large_voxel) {
    param.head_dist.first *= 3;
    param.head_dist.second *= 3;
  }
  search_heads(joint);

  Joint::remove_merged_trees(joint.trees);
  // The erasure shifts tree indices: the report reads them next.
  Joint::Update_all_nodes(joint.trees, "");
  write_stage_trees(joint, named + "new1_less_", report);
  write_stage_dump(joint, named + "new1_", false, report);
}
