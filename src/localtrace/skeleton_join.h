#pragma once
// The joined skeleton tree of one group: key nodes (ends and junctions), the
// branches between them and the chains of branches that lay the tree out as
// SWC rows, plus the name of an image's summary skeleton file.

#include <Eigen/Core>

#include <string>
#include <vector>

struct SkeletonKeyNode {
  int index = 0;                    // position in Tree_skeleton::key_nodes
  int kind = 0;                     // 1 end, 0 junction
  Eigen::Vector3d position = Eigen::Vector3d::Zero();
  std::vector<int> branch_ids;      // branches meeting here, in tracing order
  std::vector<int> neighbour_keys;  // key at the other end of each of those branches
};

struct SkeletonBranch {
  int start_key = 0;  // key node the branch was traced from
  int end_key = 0;    // key node where it stopped
  std::vector<Eigen::Vector3d> points;  // start key's node to end key's node, both included
  int point_count = 0;
};

struct Tree_skeleton {
  std::vector<SkeletonKeyNode> key_nodes;  // the ends, then the junctions
  std::vector<SkeletonBranch> branches;
  // Chains of branch indices: the first from the root end to another end,
  // each later one from a key node of an earlier chain out to an end.
  std::vector<std::vector<int>> paths;
  // Column i: key i, parent key (-1 root), depth (K + 1 while unvisited),
  // branch to the parent (-1 root).
  Eigen::MatrixXi key_tree;
  int junction_count = 0;
  int end_count = 0;
};

// The summary skeleton file of the current file of local tracing:
// output_root + "Skeleton/" + file_stem + ".swc" (or "_new_cost.swc" when
// the distance-based link cost is in use).
std::string summary_skeleton_path();
