#pragma once
// Two neighbouring patches with one fibre crossing their shared face, shared
// by the patch-combination and joining-state tests.

#include <vector>

#include <Eigen/Dense>

#include "joint_kit/joint_kit.h"

// A chain table through the points (ids 1..N, each the parent of the next).
inline Eigen::MatrixXd chain_table(const std::vector<Eigen::Vector3d>& points) {
  std::vector<int> parents;
  for (std::size_t i = 0; i < points.size(); ++i) parents.push_back(static_cast<int>(i));
  if (!parents.empty()) parents[0] = -1;
  return swc_table(points, parents);
}

// A fibre along z at x = y = 250 from z0 to z1 (step 1).
inline Eigen::MatrixXd z_fibre(int z0, int z1) {
  std::vector<Eigen::Vector3d> points;
  for (int z = z0; z <= z1; ++z) points.emplace_back(250, 250, z);
  return chain_table(points);
}

// The lower patch box and the one above it, sharing the face z = 499.5.
inline const std::vector<Eigen::Vector3d> kLowBox{{12.5, 12.5, 12.5}, {499.5, 499.5, 499.5}};
inline const std::vector<Eigen::Vector3d> kHighBox{{12.5, 12.5, 499.5}, {499.5, 499.5, 986.5}};

// Patch A (fibre z 300..497) and patch B (fibre z 501..700), built as patch
// preparation builds them.
inline Joint low_patch() { return build_joint({z_fibre(300, 497)}, kLowBox); }
inline Joint high_patch() { return build_joint({z_fibre(501, 700)}, kHighBox); }
