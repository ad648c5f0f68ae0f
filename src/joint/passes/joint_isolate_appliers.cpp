// Applying one candidate row: hanging a tree's head (or, turned, its tail)
// into the target branch. Every check runs before the first re-root, so a
// refused candidate leaves the trees as they were.

#include "joint/joint.h"

#include <iostream>

#include "joint/search/candidate_row_check.h"
#include "joint/walk/series_turn_check.h"
#include "utility/console_colors.h"

namespace {

bool has_head_flag(const std::vector<double>& row) { return row.size() > 4 && row[4] == 1.0; }

// The check form of the insertion at the row's place.
bool insertion_allowed(Joint& joint, const candidate_place& place, virtual_node* head) {
  int target_code = -1;
  int head_flag = -1;
  auto& branches = joint.skel.phy_trees[static_cast<std::size_t>(place.tree)].branches;
  return Joint::insert_new_node_0(branches, head, place.tree, place.branch, place.point, nullptr, 1, target_code,
                                  head_flag);
}

bool link_at(Joint& joint, const candidate_place& place, virtual_node* end) {
  int tree_id = -1;
  auto& branches = joint.skel.phy_trees[static_cast<std::size_t>(place.tree)].branches;
  return Joint::insert_new_node_1(branches, end, place.tree, place.branch, place.point, nullptr, 1, tree_id);
}

// Re-roots the target tree at its series end (already checked to exist) and
// names the new root in its head list.
void turn_target_tree(virtual_tree& target) {
  virtual_node* end = turn_series_to_end(target.heads[0]);
  target.heads[0] = end;
}

// The target tree of a head-flag row when it can be turned: none (with
// `big` set for a large tree) otherwise.
virtual_tree* turnable_target(Joint& joint, const candidate_place& place, bool& big) {
  virtual_tree& target = joint.trees[static_cast<std::size_t>(place.target)];
  big = target.is_big;
  if (big) return nullptr;
  if (target.heads.empty() || series_turn_end(target.heads[0]) == nullptr) return nullptr;
  return &target;
}

// A pair one of whose trees already took part in a link of this pass.
bool refused_by_done_marks(const std::vector<int>& done, int target, int source, int& skipped, int& out) {
  if (done.at(static_cast<std::size_t>(target)) != 1 && done.at(static_cast<std::size_t>(source)) != 1) return false;
  ++skipped;
  out = 0;
  return true;
}

void record_link(std::vector<int>& done, int target, int source, int& linked, std::vector<int>& erase_list) {
  erase_list.push_back(source);
  done[static_cast<std::size_t>(source)] = 1;
  done[static_cast<std::size_t>(target)] = 1;
  ++linked;
}

}  // namespace

bool Joint::connect_final_isolate_process(std::vector<int>& done, const std::vector<double>& row, Joint& joint,
                                          virtual_node* head, int source, int& skipped, int& linked,
                                          std::vector<int>& erase_list, int& out) {
  const char* where = "Joint::connect_final_isolate_process";
  const candidate_place place = checked_candidate_place(joint, row, true, where);
  if (refused_by_done_marks(done, place.target, source, skipped, out)) return false;
  if (!insertion_allowed(joint, place, head)) {
    out = -1;
    return false;
  }
  virtual_tree* target = nullptr;
  if (has_head_flag(row)) {
    bool big = false;
    target = turnable_target(joint, place, big);
    if (target == nullptr) {
      if (!big) std::cout << error_in_line(4320, where);
      ++skipped;
      out = -1;
      return false;
    }
    turn_target_tree(*target);
  }
  if (!link_at(joint, place, head)) {
    std::cout << error_in_line(4329, where);
    ++skipped;
    out = -1;
    return false;
  }
  record_link(done, place.target, source, linked, erase_list);
  return true;
}

bool Joint::connect_final_isolate_process1(std::vector<int>& done, const std::vector<double>& row, Joint& joint,
                                           virtual_node* head, virtual_node* tail, int source, int& skipped,
                                           int& linked, std::vector<int>& erase_list, int& out) {
  const char* where = "Joint::connect_final_isolate_process1";
  const candidate_place place = checked_candidate_place(joint, row, true, where);
  if (refused_by_done_marks(done, place.target, source, skipped, out)) return false;
  virtual_tree* target = nullptr;
  if (has_head_flag(row)) {
    bool big = false;
    target = turnable_target(joint, place, big);
    if (target == nullptr) {
      if (!big) std::cout << error_in_line(4364, where);
      ++skipped;
      out = -1;
      return false;
    }
  }
  if (series_turn_end(head) != tail || tail == nullptr) {
    std::cout << error_in_line(4373, where);
    out = -1;
    return false;
  }
  if (target != nullptr) turn_target_tree(*target);
  // The target's turn may have run through the source's series only when both
  // are one tree; the source is turned from its own head either way.
  virtual_tree& own = joint.trees.at(static_cast<std::size_t>(source));
  if (series_turn_end(head) == tail) {
    turn_series_to_end(head);
    if (!own.heads.empty()) own.heads[0] = tail;
  }
  if (!link_at(joint, place, tail)) {
    std::cout << error_in_line(4385, where);
    ++skipped;
    out = -1;
    return false;
  }
  record_link(done, place.target, source, linked, erase_list);
  return true;
}

bool Joint::connect_final_isolate_process2(const std::vector<int>& /*unused*/, const std::vector<double>& row,
                                           Joint& joint, virtual_node* node, int source, int& skipped,
                                           int& linked, std::vector<int>& erase_list) {
  const char* where = "Joint::connect_final_isolate_process2";
  const bool head_flag = has_head_flag(row);
  const candidate_place place = checked_candidate_place(joint, row, head_flag, where);
  if (!insertion_allowed(joint, place, node)) {
    std::cout << error_in_line(4402, where);
    return false;
  }
  if (head_flag) {
    std::cout << error_in_line(4408, where);
    bool big = false;
    virtual_tree* target = turnable_target(joint, place, big);
    if (target == nullptr) {
      if (!big) std::cout << error_in_line(4421, where);
      ++skipped;
      return false;
    }
    turn_target_tree(*target);
  }
  if (!link_at(joint, place, node)) {
    std::cout << error_in_line(4430, where);
    ++skipped;
    return false;
  }
  erase_list.push_back(source);
  ++linked;
  return true;
}
