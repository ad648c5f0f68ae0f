#pragma once
// Fork-shaped trees for the direction-score, fork-resolution and
// fork-modification tests, built through the real builders. Every fork lies
// at the end of a parent arm that runs along +x from the origin; the arm
// that comes first in the table becomes the fork's first child.

#include <vector>

#include <Eigen/Dense>

#include "joint/joint.h"

// n points start + step, start + 2 step, ... (the start itself excluded).
std::vector<Eigen::Vector3d> ray(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int n);

// A side arm of `points` points leaving trunk point `at` along `step`.
struct side_arm {
  int at;
  Eigen::Vector3d step;
  int points;
};
// Trunk (i, 0, 0), i = 0 .. trunk_points - 1, with the side arms in order.
Eigen::MatrixXd trunk_table(int trunk_points, const std::vector<side_arm>& arms);

// Parent arm (i, 0, 0), i = 0 .. parent_points - 1; both arms hang on its
// last point, the first arm's points first.
Eigen::MatrixXd fork_table(int parent_points, const std::vector<Eigen::Vector3d>& first_arm,
                           const std::vector<Eigen::Vector3d>& side_arm);
// The same with arms leaving the fork point along a step.
Eigen::MatrixXd fork_table(int parent_points, const Eigen::Vector3d& first_step, int first_points,
                           const Eigen::Vector3d& side_step, int side_points);

// A region so large that no fixture node lies near its faces.
std::vector<Eigen::Vector3d> wide_region();

// The fork of a one-fork tree built from the table: the head's first child.
struct ForkTree {
  Joint set;
  virtual_node* head = nullptr;
  virtual_node* fork = nullptr;
  virtual_node* first = nullptr;  // the fork's first child (end of the first arm)
  virtual_node* side = nullptr;   // the fork's second child (end of the side arm)
};
ForkTree build_fork_tree(const Eigen::MatrixXd& table);
