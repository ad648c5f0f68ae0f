// Nearest-node search for a tip, and the head search that hangs a whole
// series by whichever of its ends finds a target.
#include <iostream>

#include "joint/walk/climb_check.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/model/link_snapshot.h"
#include "joint/merge_tree.h"
#include "joint/search/target_search_scans.h"
#include "utility/console_colors.h"

virtual_node* Joint::search_for_neareast_node(Joint& joint, virtual_node* tip, int own_tree, int k, double outer,
                                              double inner) {
  return target_search_scans::nearest_node(joint, insertion_probe_over(joint.skel), tip, own_tree, k,
                                           outer, inner, nullptr);
}

virtual_node* Joint::search_for_neareast_node(Joint& joint, virtual_node* tip, int own_tree, int k, double outer,
                                              double inner, std::vector<double>& row) {
  return target_search_scans::nearest_node(joint, insertion_probe_over(joint.skel), tip, own_tree, k,
                                           outer, inner, &row);
}

namespace {

const char* const kHeadSearch = "Joint::search_for_head_node";

// The end's target under head_dist; a found row without a place counts as none.
bool end_target(Joint& joint, virtual_node* end, std::vector<double>& row) {
  row.assign(7, -1.0);
  const DistancePair& radii = joint_param().head_dist;
  if (!Joint::search_for_node_target2(joint, end, end->tree_id, 400, radii.first, radii.second, row)) return false;
  if (row[0] == -1.0) {
    row.assign(7, -1.0);
    return false;
  }
  return true;
}

bool link_head(Joint& joint, virtual_node* head, const std::vector<double>& row, int fail_line) {
  if (Joint::insert_new_node_1_by_row(joint, head, row, 1)) return true;
  std::cout << error_in_line(fail_line, kHeadSearch);
  return false;
}

}  // namespace

bool Joint::search_for_head_node(Joint& joint, virtual_node* head) {
  if (head == nullptr) return false;
  virtual_node* far_end = Merge_Tree::series_tail(head);
  std::vector<double> head_row, far_row;
  const bool at_head = end_target(joint, head, head_row);
  const bool at_far_end = far_end != nullptr && end_target(joint, far_end, far_row);
  if (!at_head && !at_far_end) return false;
  if (at_head && !at_far_end) return link_head(joint, head, head_row, 9529);
  if (at_head) {
    const int target = static_cast<int>(head_row[5]);
    const bool big = target >= 0 && target < static_cast<int>(joint.trees.size()) &&
                     joint.trees[static_cast<std::size_t>(target)].is_big;
    if (big) return false;
    return link_head(joint, head, head_row, 9498);
  }
  // Only the far end: turn the series so that it leads, checked first so a
  // climb that would stop short of the head changes nothing.
  if (!climb_ends_at_head(far_end, head)) {
    std::cout << error_in_line(9540, kHeadSearch);
    return false;
  }
  link_snapshot before;
  before.add_path_up(far_end, head);
  virtual_node* former_parent = far_end->parent;
  Merge_Tree::climb_to_head(far_end);
  far_end->left = former_parent;
  far_end->parent = nullptr;
  if (Joint::insert_new_node_1_by_row(joint, far_end, far_row, 1)) return true;
  std::cout << error_in_line(9548, kHeadSearch);
  before.restore();
  return false;
}
