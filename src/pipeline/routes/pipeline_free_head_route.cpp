// The free-head route: the patches combined into one set, then sweeps in
// which each tree joins another tree by its first head or end that finds a
// target there.

#include "pipeline/pipe_line.h"

#include <iostream>

#include "joint/model/joint_param.h"
#include "pipeline/run/run_guards.h"
#include "pipeline/run/stage_result_files.h"
#include "pipeline/chain/tree_heads.h"

namespace {

constexpr int kSweeps = 10;
constexpr int kHeadNeighbours = 400;
constexpr int kEndNeighbours = 100;

// The nodes below the node's new parent now belong to the target tree.
void adopt_into(virtual_node* node, const std::vector<double>& row) {
  if (node->parent != nullptr) Joint::set_subtree_tree_id(node->parent, static_cast<int>(row[5]));
}

// Tries to join tree `tree_index` into another tree at `node`; true when it
// joined. A refused candidate is passed over; an end that found a target
// keeps its tree rooted at it.
bool join_at_node(Joint& joint, int tree_index, virtual_node* node, std::vector<int>& erase_list) {
  const DistancePair radii = joint_param().connect_dist;
  int skipped = 0;
  int linked = 0;
  if (node->parent == nullptr) {
    std::vector<double> row(7, -1.0);
    std::vector<int> potentials;
    Joint::search_for_node_target_with_potentials(joint, node, tree_index, kHeadNeighbours, radii.first,
                                                  radii.second, row, 1, potentials);
    if (row[0] != -1.0 &&
        Joint::connect_final_isolate_process2({}, row, joint, node, tree_index, skipped, linked, erase_list)) {
      std::cout << tree_index << "to " << static_cast<int>(row[5]) << std::endl;
      adopt_into(node, row);
      return true;
    }
  }
  if (counted_left(node) != nullptr || counted_right(node) != nullptr) return false;
  std::vector<double> row(7, -1.0);
  Joint::search_for_node_target_connect4(joint, node, tree_index, kEndNeighbours, radii.first, radii.second, row,
                                         0);
  if (row[0] == -1.0) return false;
  // A parentless node already leads its tree.
  if (node->parent != nullptr) {
    int mode = -1;
    Joint::break_at_node(joint, node, nullptr, mode);
  }
  if (Joint::connect_final_isolate_process2({}, row, joint, node, tree_index, skipped, linked, erase_list)) {
    adopt_into(node, row);
    return true;
  }
  set_first_head(joint.trees[static_cast<std::size_t>(tree_index)], node);
  return false;
}

}  // namespace

bool PipeLine::step_connect_free_heads(Joint& joint, std::string /*prefix*/) {
  Joint::Update_all_nodes(joint.trees, "");
  std::vector<int> erase_list;
  const std::size_t count = joint.trees.size();
  for (std::size_t i = 0; i < count; ++i) {
    // A copy: a re-rooted tree keeps the list it started the sweep with.
    const std::vector<virtual_node*> nodes = joint.trees[i].nodes;
    for (virtual_node* node : nodes)
      if (node != nullptr && join_at_node(joint, static_cast<int>(i), node, erase_list)) break;
  }
  if (erase_list.empty()) return false;
  // Each tree is listed once at most; erase_trees takes a repeat once anyway.
  Joint::erase_trees(joint.trees, erase_list);
  return true;
}

void PipeLine::run_free_head_chain(std::vector<Joint>& records, std::string /*global_res_dir*/,
                                   std::string /*prefix*/, RunReport* report) {
  combine_patches_iter(records);
  if (records.size() == 1) {
    Joint& joined = records[0];
    if (!Joint::combine_data_new(joined)) fail_run("nothing to trace");
    for (int sweep = 0; sweep < kSweeps; ++sweep)
      if (!step_connect_free_heads(joined, "res_without")) break;
  }
  if (records.empty()) return;
  RunReport local;
  RunReport& files = report != nullptr ? *report : local;
  // The route's one result, not a "full_res" snapshot: skip_full_res leaves it.
  write_whole_set(records[0], joint_param().global_res_dir + "_5", &files);
  fail_on_unwritten_files(files);
}
