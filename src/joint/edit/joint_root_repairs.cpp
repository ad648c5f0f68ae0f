// Root repair of a joined tree with one head: the weighted fork rule, its
// boundary-first test form and the pass over every tree of a set.

#include "joint/joint.h"

#include <iostream>

#include "joint/walk/climb_check.h"
#include "joint/edit/main_series_roots.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// The weighted rule on head h; `copy_head` gives a series end that has a
// side child a partner copy as the new head. Returns false when re-hung.
bool repair_single_head(const skeleton_data& skel, virtual_tree& tree, int climb_line, const char* where,
                        bool copy_head, bool only_taken, int rehang_line) {
  virtual_node* h = tree.heads[0];
  if (h->left == nullptr) return true;
  const main_series_walk walk = walk_main_series(skel, h, fork_weighting::by_side_length, only_taken);
  if ((walk.rehang_at != nullptr || walk.turn()) && !series_turn_possible(walk, h))
    fail_stage(error_in_line(climb_line, where));
  if (walk.rehang_at != nullptr) {
    if (!rehang_slot_free(walk.rehang_at)) {
      std::cout << rehang_refused_line(where);
      return true;
    }
    rehang_series_at(h, walk.rehang_at);
    if (rehang_line == 0) return true;
    std::cout << error_in_line(rehang_line, where);
    return false;
  }
  if (!walk.turn()) return true;
  virtual_node* s = walk.end;
  turn_series_at(s);
  virtual_node* new_head = s;
  if (copy_head && counted_right(s) != nullptr) {
    // A head may not have a second child: its copy leads, s below it.
    new_head = copy_node(s);
    new_head->left = s;
    s->parent = new_head;
  }
  tree.heads[0] = new_head;
  return true;
}

}  // namespace

bool Joint::modify_potential_roots_in_trees(const skeleton_data& skel, virtual_tree& tree, bool /*bound_flag*/,
                                            std::vector<Eigen::Vector3d> /*region*/, int /*unused*/) {
  const char* where = "Joint::modify_potential_roots_in_trees";
  if (tree.heads.size() != 1) {
    std::cout << error_in_line(8939, where);
    if (tree.heads.empty()) return true;
    fail_stage(error_in_line(8944, where));
  }
  return repair_single_head(skel, tree, 9051, where, true, true, 9027);
}

bool Joint::modify_potential_roots_in_trees_test(const skeleton_data& skel, virtual_tree& tree, bool bound_flag,
                                                 std::vector<Eigen::Vector3d> region) {
  const char* where = "Joint::modify_potential_roots_in_trees_test";
  if (tree.heads.size() != 1) {
    std::cout << error_in_line(9078, where);
    if (tree.heads.empty()) return true;
  }
  if (bound_flag) {
    virtual_node* h = tree.heads[0];
    if (node_left_child(h) == nullptr) return false;
    virtual_node* t = h;
    WalkGuard guard(where);
    while (node_left_child(t) != nullptr) {
      guard.step();
      t = node_left_child(t);
    }
    const double g_h = box_gap(h->pos, region);
    const double g_t = box_gap(t->pos, region);
    if (g_h - g_t > 1024 && g_t < 1024) {
      if (!climb_ends_at_head(t, h)) fail_stage(error_in_line(9097, where));
      turn_series_at(t);
      tree.heads[0] = t;
      return true;
    }
    if (g_h > 1024 && g_t > 1024) return false;
  }
  repair_single_head(skel, tree, 9185, where, false, false, 0);
  return true;
}

void Joint::MODIFY_POTENTIAL_ROOTS(Joint& joint, bool skip) {
  std::vector<int> rehung;
  const std::vector<Eigen::Vector3d> no_region{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    virtual_tree& tree = joint.trees[i];
    if (tree.heads.empty()) continue;
    if (skip && (tree.heads[0]->is_main || tree.heads[0]->fixed_root)) continue;
    if (!modify_potential_roots_in_trees(joint.skel, tree, false, no_region, 0)) rehung.push_back(static_cast<int>(i));
  }
  erase_trees(joint.trees, rehung);
  Update_all_nodes(joint.trees, "");
}
