// Direction scores and flat structures: which way a series runs, judged from
// the geometry of its forks, and the passes that re-root a tree rooted on the
// wrong side of a fork.

#include "joint/joint.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

#include "joint/walk/fork_segments.h"
#include "joint/merge_tree.h"
#include "joint/walk/series_turn_check.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

int span_of(const seg_id& s) { return s.tree == -1 ? 0 : std::abs(s.from - s.to); }

// The forks a score looks at: upward from n while n continues its parent's
// series (side 0), or downward from the stored child link, the series end
// itself never taken (sides 1 and 2).
bool collect_scored_forks(virtual_node* n, int side, std::vector<virtual_node*>& taken) {
  WalkGuard guard("Joint::check_direction_with_score");
  if (side == 0) {
    for (virtual_node* c = n; c->parent != nullptr && c->parent->left == c; c = c->parent) {
      guard.step();
      taken.push_back(c->parent);
    }
    return true;
  }
  virtual_node* q = side == 1 ? n->left : n->right;
  if (q == nullptr) return false;
  for (virtual_node* next = Joint::node_left_child(q); next != nullptr; next = Joint::node_left_child(q)) {
    guard.step();
    taken.push_back(q);
    q = next;
  }
  return true;
}

// F of the flat-structure passes: the head, then every fork on its series.
std::vector<virtual_node*> head_and_main_forks(virtual_node* head) {
  std::vector<virtual_node*> forks;
  std::vector<virtual_node*> chain;
  Merge_Tree::collect_chain_inclusive(head, forks, chain, 1);
  forks.insert(forks.begin(), head);
  return forks;
}

std::vector<double> downstream_minus_upstream(const skeleton_data& skel,
                                              const std::vector<virtual_node*>& members) {
  std::vector<double> d;
  d.reserve(members.size());
  for (virtual_node* f : members)
    d.push_back(Joint::check_direction_with_score(skel, f, 1) - Joint::check_direction_with_score(skel, f, 0));
  return d;
}

// Re-roots the tree at the far end of fork k's side series: the tree then runs
// from that end up the old side series to k and on down k's old series, and
// the part that led from the old head to k hangs at k as its second child.
// Refuses (false, nothing changed) when the side series cannot be turned.
bool reroot_at_side_end(virtual_tree& tree, virtual_node* k) {
  if (!side_series_turn_completes(k)) return false;
  virtual_node* side_child = Joint::node_right_child(k);
  virtual_node* old_parent = k->parent;
  virtual_node* far_end = Merge_Tree::reverse_down(k);
  Merge_Tree::climb_to_head(k);
  k->parent = side_child;
  k->right = old_parent;
  tree.heads[0] = far_end;
  return true;
}

virtual_tree* first_headed_tree(Joint& joint, int tree_index) {
  if (tree_index < 0 || tree_index >= static_cast<int>(joint.trees.size())) return nullptr;
  virtual_tree& tree = joint.trees[static_cast<std::size_t>(tree_index)];
  if (tree.heads.empty() || tree.heads[0] == nullptr) return nullptr;
  return &tree;
}

}  // namespace

double Joint::check_direction_with_score(const skeleton_data& skel, virtual_node* n, int side) {
  if (n == nullptr) fail_stage(error_in_line(1623, "Joint::check_direction_with_score"));
  std::vector<virtual_node*> taken;
  if (!collect_scored_forks(n, side, taken)) return 1.0;
  double score = 0.0;
  for (virtual_node* f : taken) {
    const fork_segments s = segments_of_fork(f);
    if (!s.complete()) continue;
    const Eigen::Matrix3Xd a = Merge_Tree::obtain_pts_by_branch(skel, s.to_first);
    const Eigen::Matrix3Xd b = Merge_Tree::obtain_pts_by_branch(skel, s.to_second);
    const Eigen::Matrix3Xd c = Merge_Tree::obtain_pts_by_branch(skel, s.to_parent);
    const double c1 = direction_cosine(a, b);
    const double c2 = direction_cosine(b, c);
    virtual_node* side_child = node_right_child(f);
    const double g = fork_arm_directions(side_child, skel);
    const int w = static_cast<int>(b.cols()) + span_of(Merge_Tree::obtain_seg_id_in_trees2(side_child, 1));
    if (w <= 5) continue;
    const double u = (g + 2) * c1 * 0.5;
    const double v = (g + 2) * c2 * 0.5;
    score += std::min(w, 40) * (u - v);
  }
  return score;
}

bool Joint::check_flat_structure(Joint& joint, int tree_index) {
  virtual_tree* tree = first_headed_tree(joint, tree_index);
  if (tree == nullptr) return false;
  virtual_node* head = tree->heads[0];
  if (head->parent != nullptr) {
    std::cout << error_in_line(1842, "Joint::check_flat_structure");
    return false;
  }
  const std::vector<virtual_node*> members = head_and_main_forks(head);
  const std::vector<double> d = downstream_minus_upstream(joint.skel, members);
  const std::size_t best = static_cast<std::size_t>(std::max_element(d.begin(), d.end()) - d.begin());
  virtual_node* k = members[best];
  if (k == head || check_direction_with_score(joint.skel, k, 2) > 0) return false;
  if (reroot_at_side_end(*tree, k)) return true;
  // The side series runs into another tree: the tree stays as it is.
  std::cout << error_in_line(1873, "Joint::check_flat_structure");
  return false;
}

void Joint::check_flat_structure_test(Joint& joint, int tree_index) {
  virtual_tree* tree = first_headed_tree(joint, tree_index);
  if (tree == nullptr) return;
  virtual_node* head = tree->heads[0];
  if (head->parent != nullptr) {
    std::cout << error_in_line(1892, "Joint::check_flat_structure_test");
    return;
  }
  const std::vector<virtual_node*> members = head_and_main_forks(head);
  if (members.size() == 1) return;
  if (members.size() <= 3) {
    if (!reroot_at_side_end(*tree, members[1]))
      std::cout << error_in_line(1924, "Joint::check_flat_structure_test");
    return;
  }
  const std::vector<double> d = downstream_minus_upstream(joint.skel, members);
  std::vector<std::size_t> order(members.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d[a] > d[b]; });
  std::vector<double> seen;
  for (std::size_t i : order) {
    if (std::find(seen.begin(), seen.end(), d[i]) != seen.end()) continue;
    seen.push_back(d[i]);
    virtual_node* k = members[i];
    if (node_right_child(k) == nullptr) continue;
    const virtual_node* end = Merge_Tree::side_series_tail(k);
    if (end == nullptr || box_gap(end->pos, joint.ranges) >= 20) continue;
    if (!reroot_at_side_end(*tree, k)) std::cout << error_in_line(1953, "Joint::check_flat_structure_test");
    return;
  }
}

bool Joint::check_collinear_segments(virtual_node* n, const skeleton_data& skel, int side, double threshold) {
  const seg_id to_parent = Merge_Tree::obtain_seg_id_in_trees2(n, 0);
  const seg_id to_side = Merge_Tree::obtain_seg_id_in_trees2(n, side);
  const int m = std::min(span_of(to_side), std::min(span_of(to_parent), 30));
  if (m == 0) return false;
  const Eigen::Matrix3Xd parent_run = Merge_Tree::obtain_pts_by_branch(skel, to_parent);
  const Eigen::Matrix3Xd side_run = Merge_Tree::obtain_pts_by_branch(skel, to_side);
  if (parent_run.cols() < m || side_run.cols() < m) return false;
  const Eigen::Matrix3Xd p = parent_run.leftCols(m);
  const Eigen::Matrix3Xd q = side_run.leftCols(m);
  if (direction_cosine(q, p) > threshold) return true;
  // 10 degrees with pi taken as 3.14, as the system has always measured it.
  return (p.col(m - 1) - q.col(m - 1)).norm() < 2 * 1.5 * m * std::sin(0.17444444444444443);
}

bool Joint::check_head_away_from_bound(const virtual_node* node, const std::vector<Eigen::Vector3d>& box) {
  return !check_node_near_bound(node, box, Eigen::Vector3d(20, 20, 40));
}
