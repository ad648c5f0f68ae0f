#pragma once
// Sets shared by the connection-pass tests.

#include <vector>

#include <Eigen/Dense>

#include "fork_fixtures.h"  // wide_region(): no fixture end lies near its bound
#include "joint_kit/joint_kit.h"


// The set ready for the searches: node lists entered, the skeleton indexed.
Joint searchable_set(const std::vector<Eigen::MatrixXd>& tables,
                     const std::vector<Eigen::Vector3d>& region = wide_region());

// Tree 0, the target A: a rod on x whose branch runs 15 points past its last
// node (point 29), re-rooted there, so that a point past it lies beyond A's
// head (insertion head flag 1). Tree 1: the rod of `source` (20 points).
// Node lists entered, renumbered and indexed.
Joint head_flag_target_set(const Eigen::Vector3d& source_start, const Eigen::Vector3d& source_step);
