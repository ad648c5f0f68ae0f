#pragma once
// Per-patch snapshot files of the preparation (only with JointParam::write_info):
// each tree head by head, series by series, one running id per file from 1,
// the first series of each head starting a new tree (parent -1).

#include <string>
#include <vector>

#include <Eigen/Core>

#include "joint/model/joint_records.h"

// One tree; with `verbose` also prints "line 1315", the head count and the
// heads' positions in the list.
bool save_tree_swc(const virtual_tree& tree, const skeleton_data& skel, std::string path, bool verbose);
// Every tree, each point shifted by the offset when it is not zero.
bool save_trees_swc(const skeleton_data& skel, const std::vector<virtual_tree>& trees, std::string path,
                    const std::vector<Eigen::Vector3d>& region, const Eigen::Vector3d& offset);
