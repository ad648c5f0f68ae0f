#pragma once
// Records of the skeleton stage: the per-group work record that orders a
// group's clusters into a tree of cluster-to-cluster links, and the voxel
// types of the per-cluster growth (GaussSkeleton, gauss_skeleton.h).

#include <Eigen/Core>

#include <array>
#include <vector>

// One group's clusters and the links between their skeletons, filled by
// Connect::group_paths and read by Connect::build_skeletons.
struct SkeletonWork {
  std::vector<int> clusters;  // the group's clusters, in the order reached (first cluster first)
  // Per link: cluster a, node index in a's skeleton, cluster b, node index in b's skeleton.
  std::vector<std::array<int, 4>> links;
};

// A voxel of a cluster's mask; lists keep their order of insertion.
struct SkelVoxel {
  int x = 0;
  int y = 0;
  int z = 0;
};
using SkelVoxelList = std::vector<SkelVoxel>;

// Integer box, bounds inclusive.
struct SkelBox {
  int xmin = 0;
  int xmax = -1;
  int ymin = 0;
  int ymax = -1;
  int zmin = 0;
  int zmax = -1;
};

// The skeleton of one cluster: a tree of nodes rooted at node 0, the seed's node.
struct ClusterSkeleton {
  std::vector<Eigen::Vector3d> positions;  // in the order the nodes were made
  Eigen::MatrixXi neighbours;              // node count x largest degree, -1 in empty slots
  std::vector<int> degrees;                // number of neighbours of every node
};
