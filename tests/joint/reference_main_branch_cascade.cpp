/*
 * Makes one pass over the big trees and hands each branch tip that has a possible target to one of
 * two linking steps, each with its own result file and line counter. The whole set is renumbered
 * after each big tree.
 */
#include "joint/reference_main_branch_cascade.h"

#include <fstream>
#include <iostream>
#include <string>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "utility/console_colors.h"

void reference_modify_main_branches(Joint& joint, int& pass) {
  Joint::Update_all_nodes(joint.trees, "");
  const std::string folder = joint_param().global_res_dir + "final_res/iter_" + std::to_string(pass) + "/";
  make_result_folder(folder);
  std::vector<int> big;
  Joint::big_tree_indices(joint.trees, big);
  int successes = 0;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (!joint.trees[i].is_big) continue;
    const int index = static_cast<int>(i);
    const std::string base = folder + std::to_string(i);
    // Both files are opened before any tip is tried, so a big tree without links still leaves them
    // in the folder.
    std::ofstream file0(base + "_0.swc");
    if (!file0.is_open()) report_unwritable(base + "_0.swc");
    std::ofstream file1(base + "_1.swc");
    if (!file1.is_open()) report_unwritable(base + "_1.swc");
    int line0 = 0;
    int line1 = 0;
    for (std::size_t j = 0; j < joint.trees[i].nodes.size(); ++j) {
      virtual_node* t = joint.trees[i].nodes[j];
      if (t == nullptr || t->tree_id != index || counted_left(t) != nullptr || counted_right(t) != nullptr) continue;
      if (!Joint::search_for_possible_target(t, joint)) continue;
      virtual_node* h = Merge_Tree::series_head(t);
      if (h == nullptr) {
        std::cout << error_in_line(8042, "Joint::modify_main_branches");
        continue;
      }
      // A series hanging as its head's right child goes to step 0, any other to step 1.
      if (counted_right(h) == t)
        Joint::modify_main_branches_step0(joint, t, line0, file0, index, pass, static_cast<int>(j), big, successes);
      else
        Joint::modify_main_branches_step1(joint, t, line1, file1, index, pass, big, successes);
    }
    // The next big tree filters its nodes by tree_id, so the ids must already reflect the links
    // just made.
    Joint::Update_all_nodes(joint.trees, "");
  }
  std::cout << green << "Update Num: " << successes << reset << std::endl;
  Joint::Update_all_nodes(joint.trees, "");
  ++pass;
}
