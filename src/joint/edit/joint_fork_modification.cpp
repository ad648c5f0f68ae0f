// Fork structure modification: re-deciding which arm continues the series at
// every fork of whole trees, by straightness or by the three-arm decision of
// the structure forms, with series re-orientation and stub re-rooting.

#include "joint/joint.h"

#include <cmath>
#include <deque>
#include <iostream>
#include <vector>

#include "joint/geometry/arm_angles.h"
#include "joint/walk/fork_segments.h"
#include "joint/walk/fork_step_bound.h"
#include "joint/merge_tree.h"
#include "joint/walk/series_turn_check.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

// Straightness order of one tree: at each fork with a parent the arm that
// continues the parent's direction more straightly becomes the first child;
// within 0.52 rad the longer arm wins and equal lengths keep the order.
void order_by_straightness(const skeleton_data& skel, virtual_node* head, const char* where) {
  if (head == nullptr) return;
  std::deque<virtual_node*> work{head};
  WalkGuard guard(where);
  while (!work.empty()) {
    guard.step();
    virtual_node* q = work.front();
    work.pop_front();
    virtual_node* first = Joint::node_left_child(q);
    virtual_node* second = Joint::node_right_child(q);
    if (first == nullptr && second == nullptr) continue;
    if (first == nullptr) {
      q->left = second;
      q->right = nullptr;
    } else if (second != nullptr && q->parent != nullptr) {
      const fork_segments s = segments_of_fork(q);
      if (s.complete()) {
        const Eigen::Matrix3Xd p = Merge_Tree::obtain_pts_by_branch(skel, s.to_parent);
        const double v = -Joint::direction_cosine(p, Merge_Tree::obtain_pts_by_branch(skel, s.to_first));
        const double x = -Joint::direction_cosine(p, Merge_Tree::obtain_pts_by_branch(skel, s.to_second));
        if (x > v) {
          Merge_Tree::swap_children(q);
        } else if (std::abs(safe_acos(v) - safe_acos(x)) < 0.52 &&
                   Joint::calc_branch_length(q, 0) < Joint::calc_branch_length(q, 1)) {
          Merge_Tree::swap_children(q);
        }
      }
    }
    if (virtual_node* c = Joint::node_left_child(q)) work.push_back(c);
    if (virtual_node* c = Joint::node_right_child(q)) work.push_back(c);
  }
}

void print_tree_id_if_head_forks(const virtual_node* head) {
  if (head->left != nullptr && head->right != nullptr) std::cout << yellow << head->tree_id << reset << std::endl;
}

// The counted first child replaces the front of the work list, or the front
// is dropped.
void walk_on(std::deque<virtual_node*>& work) {
  if (virtual_node* next = Joint::node_left_child(work.front())) {
    work.front() = next;
  } else {
    work.pop_front();
  }
}

}  // namespace

void Joint::modify_series_order(Joint& joint) {
  for (virtual_tree& tree : joint.trees)
    if (tree.is_big && !tree.heads.empty()) order_by_straightness(joint.skel, tree.heads[0], "Joint::modify_series_order");
}

void Joint::modify_structure_order(Joint& joint, int tree_index) {
  if (tree_index < 0 || tree_index >= static_cast<int>(joint.trees.size())) return;
  const virtual_tree& tree = joint.trees[static_cast<std::size_t>(tree_index)];
  if (!tree.heads.empty()) order_by_straightness(joint.skel, tree.heads[0], "Joint::modify_structure_order");
}

void Joint::modify_structure(Joint& joint, virtual_tree& tree, const skeleton_data& skel,
                             std::vector<Eigen::Vector3d> box) {
  if (tree.heads.empty() || tree.heads[0] == nullptr) return;
  virtual_node* head = tree.heads[0];
  if (head->is_main) return;
  if (head->left == nullptr) {
    std::cout << error_in_line(8378, "Joint::modify_structure");
    return;
  }
  print_tree_id_if_head_forks(head);

  std::deque<virtual_node*> work{head->left};
  std::vector<virtual_node*> stubs;
  ForkStepBound bound("Joint::modify_structure", head, tree.nodes.size());
  // Steps past a fork with a missing segment are not counted by the bound;
  // a run of them that comes round again is a cycle of first-child links.
  WalkGuard uncounted("Joint::modify_structure");
  while (!work.empty()) {
    virtual_node* q = work.front();
    const bool fork = node_right_child(q) != nullptr && q->parent != nullptr;
    fork_segments s;
    if (q->left != nullptr && fork) {
      s = segments_of_fork(q);
      if (!s.complete()) {
        uncounted.step();
        walk_on(work);
        continue;
      }
    }
    if (!bound.step()) break;
    uncounted = WalkGuard("Joint::modify_structure");
    if (q->left == nullptr) {
      work.pop_front();
      continue;
    }
    if (!fork) {
      walk_on(work);
      continue;
    }
    virtual_node* second = node_right_child(q);
    if (std::abs(s.to_second.from - s.to_second.to) < 15 && node_left_child(second) == nullptr)
      stubs.push_back(second);
    int r = Merge_Tree::modify_y_cross_struct(skel.phy_trees, s.to_parent, s.to_first, s.to_second, q->parent,
                                              node_left_child(q), second, box);
    // A side series that runs into another tree cannot be turned: keep the fork.
    if (r == 2 && !side_series_turn_completes(q)) r = 0;
    if (r == 1) Merge_Tree::swap_children(q);
    if (r != 2) {
      if (virtual_node* side = node_right_child(q)) work.push_back(side);
      walk_on(work);
      continue;
    }
    Merge_Tree::climb_to_head(q);
    virtual_node* far_end = Merge_Tree::reverse_down(q);
    virtual_node* former_parent = q->parent;
    q->parent = q->right;
    q->right = former_parent;
    work.pop_front();
    if (far_end != nullptr) work.push_back(far_end);
  }

  // A short stub whose fork folds the series back is where the tree starts.
  std::vector<virtual_node*> folding;
  for (virtual_node* s : stubs) {
    if (node_left_child(s) != nullptr || s->parent == nullptr) continue;
    if (node_direction(joint, s->parent, 0).dot(node_direction(joint, s->parent, 1)) > 0) folding.push_back(s);
  }
  if (folding.size() == 1) {
    int mode = -1;
    break_at_node(joint, folding[0], nullptr, mode);
  }
}

void Joint::modify_structure_test(virtual_tree& tree, const skeleton_data& skel, std::vector<Eigen::Vector3d> box) {
  if (tree.heads.empty() || tree.heads[0] == nullptr) return;
  virtual_node* head = tree.heads[0];
  if (head->left == nullptr) {
    std::cout << error_in_line(8516, "Joint::modify_structure_test");
    return;
  }
  print_tree_id_if_head_forks(head);
  std::deque<virtual_node*> work{head->left};
  WalkGuard guard("Joint::modify_structure_test");
  while (!work.empty()) {
    guard.step();
    virtual_node* q = work.front();
    if (q->left == nullptr) {
      work.pop_front();
      continue;
    }
    virtual_node* second = node_right_child(q);
    if (second != nullptr && q->parent != nullptr) {
      const fork_segments s = segments_of_fork(q);
      if (s.complete()) {
        // A decision of 2 is read as 0 here: this pass never re-orients.
        const int r =
            Merge_Tree::modify_y_cross_struct(skel.phy_trees, s.to_parent, s.to_first, s.to_second, q->parent,
                                              node_left_child(q), second, box, Merge_Tree::size_rule_form{});
        if (r == 1) Merge_Tree::swap_children(q);
        if (virtual_node* side = node_right_child(q)) work.push_back(side);
      }
    }
    walk_on(work);
  }
}
