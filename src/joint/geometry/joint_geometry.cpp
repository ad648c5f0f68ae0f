// Directions, distances and boxes: the local geometry by which the joining
// algorithms decide. Every operation reads the records and changes nothing.

#include "joint/joint.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// Only x is compared, so y and z have no say in whether a position counts as set.
bool position_set(const Eigen::Vector3d& p) { return p.x() != kUnsetCoordinate; }

// Unit vector of v, or (0, 0, 0) when v has no length.
Eigen::Vector3d unit_or_zero(const Eigen::Vector3d& v) {
  // The test avoids a division by zero; the zero vector then stands for "no direction" in the code
  // below.
  const double n = v.norm();
  return n > 0 ? Eigen::Vector3d(v / n) : Eigen::Vector3d::Zero();
}

// The neighbour a direction falls back to when the stretch next to the node is
// missing or too short: the parent for side 0, the counted child for sides 1, 2.
virtual_node* fallback_node(virtual_node* node, int side) {
  if (side == 0) return node->parent;
  if (side == 1) return Joint::node_left_child(node);
  return Joint::node_right_child(node);
}

// The shared walk of node_direction and node_arm_direction: the first stretch
// is measured with `first_start`, every fallback with the start of 2. A loop,
// not recursion, so a cycle of links ends at the walk bound.
Eigen::Vector3d direction_along(const Joint& joint, virtual_node* node, int side, int first_start) {
  if (side < 0 || side > 2 || node == nullptr) return Eigen::Vector3d::Zero();
  WalkGuard guard("Joint::node_direction");
  int start = first_start;
  for (;;) {
    guard.step();
    const seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(node, side);
    virtual_node* next = fallback_node(node, side);
    Eigen::Vector3d d = Eigen::Vector3d::Zero();
    // An unset segment leaves d at zero, so it falls back just as a stretch of fewer than four
    // points does.
    if (seg.tree != -1) d = Joint::fitted_direction(Merge_Tree::obtain_pts_by_branch(joint, seg), start);
    if (!d.isZero(0) || next == nullptr) return d;
    node = next;
    // After the step into the second child the walk goes on along first children, while side 0
    // keeps climbing.
    side = side == 0 ? 0 : 1;
    start = 2;
  }
}

}  // namespace

// Adds the unit vectors from column e to each column before it, so near and far points weigh the
// same, and the result points back toward the run's start: points at x = 0, 1, 2 give (-1, 0, 0).
// It is zero for fewer than two points or when all coincide.
Eigen::Vector3d Joint::run_direction(Eigen::Matrix3Xd run) {
  const int n = static_cast<int>(run.cols());
  if (n < 2) return Eigen::Vector3d::Zero();
  const int e = std::min(n - 1, 7);
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (int k = e - 1; k >= 0; --k) sum += unit_or_zero(run.col(k) - run.col(e));
  return unit_or_zero(sum);
}

Eigen::Vector3d Joint::fitted_direction(Eigen::Matrix3Xd run, int start) {
  const int n = static_cast<int>(run.cols());
  // With start 2, a run of 4 to 8 points gets the single vector from its last to its second point;
  // from 9 points on the weighted sum applies.
  if (n < start + 7) {
    if (n < 4) return Eigen::Vector3d::Zero();
    return unit_or_zero(run.col(1) - run.col(n - 1));
  }
  const int far = std::min(n - 1, start + 7);
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (int k = start; k <= start + 4; ++k) {
    // The weights are 25, 16, 9, 4 and 1 over 55, so column start counts most. k stays below far,
    // which is at least start + 6.
    const double w = static_cast<double>((start + 5 - k) * (start + 5 - k)) / 55.0;
    sum += w * unit_or_zero(run.col(k) - run.col(far));
  }
  return unit_or_zero(sum);
}

// A run without a direction makes this 0, the same value as a right angle.
double Joint::direction_cosine(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b) {
  return run_direction(a).dot(run_direction(b));
}

double Joint::direction_cosine(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b, int start) {
  return fitted_direction(a, start).dot(fitted_direction(b, start));
}

Eigen::Vector3d Joint::node_direction(const Joint& joint, virtual_node* node, int side) {
  return direction_along(joint, node, side, 2);
}

// If the first stretch has 15 or more points, its columns 0 to 7 are left out; a shorter one takes
// the short-run rule of fitted_direction.
Eigen::Vector3d Joint::node_arm_direction(const Joint& joint, virtual_node* node, int side) {
  return direction_along(joint, node, side, 8);
}

// Goes down first children to the nearest node with two children, a parent and three set segments,
// and scores that one, or returns 0 if the series ends before. Cosines of 0.8 to the first arm and
// -0.6 to the parent's give 1.4.
double Joint::fork_arm_directions(virtual_node* node, const skeleton_data& skel) {
  WalkGuard guard("Joint::fork_arm_directions");
  virtual_node* n = node;
  seg_id first, second, up;
  for (;;) {
    guard.step();
    virtual_node* left = node_left_child(n);
    if (left == nullptr) return 0.0;
    virtual_node* right = node_right_child(n);
    if (right != nullptr && n->parent != nullptr) {
      first = Merge_Tree::obtain_seg_id_in_trees2(n, left, false);
      second = Merge_Tree::obtain_seg_id_in_trees2(n, right, false);
      up = Merge_Tree::obtain_seg_id_in_trees2(n, n->parent, false);
      if (first.tree != -1 && second.tree != -1 && up.tree != -1) break;
    }
    n = left;
  }
  const Eigen::Matrix3Xd a = Merge_Tree::obtain_pts_by_branch(skel, first);
  const Eigen::Matrix3Xd b = Merge_Tree::obtain_pts_by_branch(skel, second);
  const Eigen::Matrix3Xd c = Merge_Tree::obtain_pts_by_branch(skel, up);
  return direction_cosine(a, b) - direction_cosine(b, c);
}

double Joint::node_distance(const virtual_node* a, const virtual_node* b) {
  // This is also a cap: nodes farther apart than 1000, or without a set position, give 1000.
  double best = 1000.0;
  for (const Eigen::Vector3d* pa : {&a->pos, &a->pos2}) {
    if (!position_set(*pa)) continue;
    for (const Eigen::Vector3d* pb : {&b->pos, &b->pos2})
      if (position_set(*pb)) best = std::min(best, (*pa - *pb).norm());
  }
  return best;
}

double Joint::compute_node_distances(const virtual_node* a, const virtual_node* b, int which_a,
                                     int which_b) {
  if ((which_a != 0 && which_a != 1) || (which_b != 0 && which_b != 1))
    fail_stage(error_in_line(3905, "Joint::compute_node_distances"));
  const Eigen::Vector3d& pa = which_a == 0 ? a->pos : a->pos2;
  const Eigen::Vector3d& pb = which_b == 0 ? b->pos : b->pos2;
  // The returned kUnsetCoordinate is a marker, not a length, so callers have to test for it before
  // comparing distances.
  if (!position_set(pa) || !position_set(pb)) return kUnsetCoordinate;
  return (pa - pb).norm();
}

// Measures along single axes to the planes through the corners: (50, 3, 70) with corners at 0 and
// 100 on every axis gives 3. A point outside the box can get a small gap too, and an empty box
// gives 100000.
double Joint::box_gap(const Eigen::Vector3d& point, const std::vector<Eigen::Vector3d>& box) {
  double gap = 100000.0;
  for (const Eigen::Vector3d& corner : box)
    for (int i = 0; i < 3; ++i) gap = std::min(gap, std::abs(point[i] - corner[i]));
  return gap;
}

bool Joint::check_node_near_bound(const virtual_node* node, const std::vector<Eigen::Vector3d>& box,
                                  const Eigen::Vector3d& margin) {
  if (node == nullptr || box.size() < 2) return false;
  for (const Eigen::Vector3d* p : {&node->pos, &node->pos2}) {
    if (!position_set(*p)) continue;
    // One axis strictly within its margin of either corner is enough, for either position of the
    // node.
    for (int i = 0; i < 3; ++i)
      if (std::abs((*p)[i] - box[0][i]) < margin[i] || std::abs((*p)[i] - box[1][i]) < margin[i])
        return true;
  }
  return false;
}

bool Joint::check_node_in_boxes(const std::vector<std::vector<Eigen::Vector3d>>& boxes,
                                const std::vector<int>& labels, const virtual_node* node) {
  if (node == nullptr) return false;
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    const std::vector<Eigen::Vector3d>& box = boxes[k];
    if (box.size() < 2) continue;
    bool inside = true;
    for (int i = 0; i < 3 && inside; ++i) {
      const double v = node->pos[i];
      // Testing against both corners makes their order irrelevant, and a point on a face counts as
      // inside.
      const bool above = v > box[0][i] && v > box[1][i];
      const bool below = v < box[0][i] && v < box[1][i];
      inside = !above && !below;
    }
    // The first box that holds pos decides: with a label other than 2, or none, the result is
    // false even if a later box holds it too.
    if (inside) return k < labels.size() && labels[k] == 2;
  }
  return false;
}

bool Joint::contains_id(int value, const std::vector<int>& list) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

double Joint::compute_mean(const std::vector<double>& values, const std::vector<int>& indices) {
  if (indices.empty()) {
    std::cout << error_in_line(3863, "Joint::compute_mean");
    return 0.0;
  }
  double sum = 0.0;
  for (int i : indices) {
    if (i < 0 || static_cast<std::size_t>(i) >= values.size()) {
      std::cout << error_in_line(3868, "Joint::compute_mean");
      continue;
    }
    sum += values[static_cast<std::size_t>(i)];
  }
  // An index skipped above still counts in the divisor: values 2 and 4 with indices 0, 1 and 5
  // give 6 / 3 = 2.
  return sum / static_cast<double>(indices.size());
}
