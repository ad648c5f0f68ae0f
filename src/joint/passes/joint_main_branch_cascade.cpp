// One repair pass over the free ends of the big trees: each tip with a
// possible target goes through the crossing kinds until one re-links.
#include <fstream>
#include <iostream>
#include <string>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "joint/building/touched_renumber.h"
#include "utility/console_colors.h"

namespace {

// The tip's line in the cascade's series file; c counts the lines.
void write_tip_line(std::ostream& file, const virtual_node* t, int& c) {
  write_swc_line(file, c + 1, t->pos.x(), t->pos.y(), t->pos.z(), c == 0 ? -1 : c);
  ++c;
}

void label(int& successes, const char* text, int n) {
  ++successes;
  std::cout << text << n << std::endl;
}

}  // namespace

void Joint::modify_main_branches_step0(Joint& joint, virtual_node* t, int& line, std::ostream& file, int tree_index,
                                       int /*pass*/, int /*node_index*/, const std::vector<int>& big,
                                       int& successes) {
  write_tip_line(file, t, line);
  const int n = line;
  if (check_insert_x_cross(t, joint, n, tree_index, 0, big)) {
    ++successes;
    return;
  }
  if (t->parent != nullptr) {
    if (check_insert_directly(t, joint, big) == 1) {
      std::cout << " directly " << std::endl;
      label(successes, "Step 0 self cross ", n);
      return;
    }
    virtual_node* h = Merge_Tree::series_head(t);
    if (h != nullptr && ((h->parent != nullptr && search_x_structure(t, h, joint, 0, big)) ||
                         (counted_left(h) != nullptr && search_x_structure(t, h, joint, 1, big)))) {
      label(successes, "Step 0 self cross ", n);
      return;
    }
  }
  if (check_insert_distance(t, joint, big)) return label(successes, "Step 0 distance cross ", n);
  if (check_insert_t_cross(t, joint)) return label(successes, "Step 0 T cross ", n);
  if (check_insert_reorder(t, joint)) return label(successes, "Step 0 reorder cross ", n);
}

void Joint::modify_main_branches_step1(Joint& joint, virtual_node* t, int& line, std::ostream& file, int tree_index,
                                       int /*pass*/, std::vector<int> big, int& successes) {
  write_tip_line(file, t, line);
  const int n = line;
  if (check_insert_x_cross(t, joint, n, tree_index, 1, big)) {
    ++successes;
    return;
  }
  if (check_insert_x_cross_self(t, Merge_Tree::series_head(t), joint, big))
    return label(successes, "Step 1 self cross ", n);
  if (check_insert_distance(t, joint, big)) return label(successes, "Step 1 distance cross ", n);
  if (check_insert_reorder(t, joint)) return label(successes, "Step 1 reorder cross ", n);
  if (check_insert_t_cross(t, joint)) return label(successes, "Step 1 T cross ", n);
  if (check_insert_reorder_self(t, joint, big)) return label(successes, "Step 1 reorder cross self ", n);
}

void Joint::modify_main_branches(Joint& joint, int& pass) {
  // The set is renumbered before the pass, after each big tree and at its
  // end; after the first time only the trees the pass's links touched can
  // change, so only those are renumbered, which keeps the pass linear in
  // the set.
  touched_renumber renumbering(joint.trees);
  const std::string folder = joint_param().global_res_dir + "final_res/iter_" + std::to_string(pass) + "/";
  make_result_folder(folder);
  std::vector<int> big;
  big_tree_indices(joint.trees, big);
  int successes = 0;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (!joint.trees[i].is_big) continue;
    const int index = static_cast<int>(i);
    const std::string base = folder + std::to_string(i);
    std::ofstream file0(base + "_0.swc");
    if (!file0.is_open()) report_unwritable(base + "_0.swc");
    std::ofstream file1(base + "_1.swc");
    if (!file1.is_open()) report_unwritable(base + "_1.swc");
    int line0 = 0;
    int line1 = 0;
    for (std::size_t j = 0; j < joint.trees[i].nodes.size(); ++j) {
      virtual_node* t = joint.trees[i].nodes[j];
      if (t == nullptr || t->tree_id != index || counted_left(t) != nullptr || counted_right(t) != nullptr) continue;
      if (!search_for_possible_target(t, joint)) continue;
      virtual_node* h = Merge_Tree::series_head(t);
      if (h == nullptr) {
        // A lone node has no series to repair: the tip is passed over.
        std::cout << error_in_line(8042, "Joint::modify_main_branches");
        continue;
      }
      if (counted_right(h) == t)
        modify_main_branches_step0(joint, t, line0, file0, index, pass, static_cast<int>(j), big, successes);
      else
        modify_main_branches_step1(joint, t, line1, file1, index, pass, big, successes);
    }
    renumbering.renumber();
  }
  std::cout << green << "Update Num: " << successes << reset << std::endl;
  renumbering.renumber();
  ++pass;
}
