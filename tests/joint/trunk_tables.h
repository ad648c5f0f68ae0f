#pragma once
// SWC tables of a straight trunk with side arms, for the geometry and
// re-rooting tests.

#include <vector>

#include <Eigen/Dense>

#include "joint_kit/joint_kit.h"

// Trunk (i, 0, 0), i = 0..29; an arm of 15 points from each trunk point of
// `at`, its k-th point at (x, 0, 0) + k * step; `sub` adds 5 points running +z
// from point 8 of the first arm.
inline Eigen::MatrixXd trunk_with_arms(const std::vector<int>& at,
                                       const Eigen::Vector3d& step = Eigen::Vector3d(0, 1, 0),
                                       bool sub = false) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int x : at) {
    const int first_id = static_cast<int>(pts.size()) + 1;
    for (int k = 1; k <= 15; ++k) {
      pts.push_back(Eigen::Vector3d(x, 0, 0) + k * step);
      parents.push_back(k == 1 ? x + 1 : first_id + k - 2);
    }
  }
  if (sub) {
    const Eigen::Vector3d from = Eigen::Vector3d(at[0], 0, 0) + 8 * step;
    for (int k = 1; k <= 5; ++k) {
      pts.push_back(from + Eigen::Vector3d(0, 0, k));
      parents.push_back(k == 1 ? 30 + 8 : static_cast<int>(pts.size()) - 1);
    }
  }
  return swc_table(pts, parents);
}
