// Re-pairing the arms at a crossing of a tip with another tree's fork through
// a cross twin of the fork.
#include <iostream>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/walk/series_turn_check.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

const char* const kWhere = "Joint::update_x_cross";

// A cross twin of `fork` for the tip's tree; a partner the fork had is
// released by copy_node, after the fork's line.
virtual_node* cross_twin_of(virtual_node* fork, int tree_id, int partnered_line) {
  if (fork->partner != nullptr) std::cout << error_in_line(partnered_line, kWhere);
  virtual_node* twin = copy_node(fork);
  fork->cross_twin = true;
  twin->cross_twin = true;
  twin->tree_id = tree_id;
  return twin;
}

void hang_left(virtual_node* parent, virtual_node* child) {
  parent->left = child;
  if (child != nullptr) child->parent = parent;
}

}  // namespace

void Joint::update_x_cross(virtual_node* t, virtual_node* h, int choice) {
  if (choice != 0 && choice != 1) fail_stage(error_in_line(11465, kWhere));
  virtual_node* twin = cross_twin_of(h, t->tree_id, choice == 0 ? 11422 : 11447);
  if (choice == 0) {
    hang_left(twin, h->left);
    h->left = h->right;
  } else {
    hang_left(twin, h->right);
  }
  h->right = nullptr;
  hang_left(t, twin);
}

bool Joint::update_x_cross(virtual_node* t, virtual_node* d, virtual_node* w, int choice, Joint& joint,
                           const std::vector<int>& allowed) {
  if (choice != 0 && choice != 1) fail_stage(error_in_line(11632, kWhere));
  const bool w_first = w != nullptr && w == counted_left(d);
  const bool w_second = w != nullptr && w == counted_right(d);
  if (choice == 1) {
    if (!w_first && !w_second) fail_stage(error_in_line(11626, kWhere));
    virtual_node* twin = cross_twin_of(d, t->tree_id, 11591);
    if (w_first) {
      hang_left(twin, d->right);
    } else {
      hang_left(twin, d->left);
      d->left = w;
    }
    d->right = nullptr;
    hang_left(t, twin);
    return true;
  }
  // Choice 0: the tip runs on through d toward d's parent, and the met fibre
  // turns from d's other arm into w; that arm's far end must find a place in
  // an allowed tree, and every refusal is decided before a link changes.
  if (!w_first && !w_second) {
    std::cout << error_in_line(11486, kWhere);
    return false;
  }
  virtual_node* q = w_first ? counted_right(d) : counted_left(d);
  if (q == nullptr) {
    std::cout << error_in_line(11582, kWhere);
    return false;
  }
  virtual_node* qe = Merge_Tree::series_tail(q);
  if (qe == nullptr) qe = q;
  std::vector<double> row(7, -1.0);
  const DistancePair& radii = joint_param().insert_dist;
  virtual_node* r = search_for_neareast_node(joint, qe, qe->tree_id, 50, radii.first, radii.second, row);
  if (r == nullptr || !contains_id(r->tree_id, allowed)) return false;
  if (row[4] == 1.0) {
    std::cout << error_in_line(w_first ? 11501 : 11546, kWhere);
    return false;
  }
  const int target_tree = static_cast<int>(row[0]);
  const int target_branch = static_cast<int>(row[1]);
  const int target_point = static_cast<int>(row[2]);
  if (target_tree < 0 || static_cast<std::size_t>(target_tree) >= joint.skel.phy_trees.size()) return false;
  int code = -1;
  int head_flag = -1;
  if (!insert_new_node_0(joint.skel.phy_trees[static_cast<std::size_t>(target_tree)].branches, qe, target_tree,
                         target_branch, target_point, nullptr, 1, code, head_flag))
    return false;
  if (w_first && !side_series_turn_completes(d)) return false;
  if (w_first)
    Merge_Tree::reverse_down(d);
  else
    Merge_Tree::reverse_series(d);
  virtual_node* twin = cross_twin_of(d, d->tree_id, w_first ? 11510 : 11542);
  hang_left(q, twin);
  hang_left(twin, w);
  d->right = nullptr;
  virtual_node* old_parent = t->parent;
  Merge_Tree::climb_to_head(t);
  t->left = old_parent;
  t->parent = d;
  d->left = t;
  if (!insert_new_node_1_by_row(joint, qe, row, 1)) {
    // The re-linked arm stays a tree of its own rather than a fibre in none.
    std::cout << error_in_line(w_first ? 11531 : 11568, kWhere);
    push_tree(joint.trees, virtual_tree(qe));
  }
  return true;
}
