#pragma once
// GaussSkeleton grows the skeleton of one cluster through its voxel mask
// (skeletonise.cpp) and joins the skeletons of one group into one tree that
// it writes as SWC rows (skeleton_join.cpp). The growth operations use no
// field of the object.

#include "dataobjects/volume.h"
#include "localtrace/skeleton_join.h"
#include "localtrace/skeletonise.h"

#include <Eigen/Core>

#include <memory>
#include <ostream>
#include <vector>

class GaussSkeleton {
public:
  // ---- Growth of one cluster ------------------------------------------------
  // Largest iteration of the growth; a growth still making nodes when it is
  // reached fails.
  static constexpr int kMaxIterations = 199;

  // Moves the seed to the most central voxel of the 5 x 5 x 5 box around it.
  static void seed_area(const SkelVoxelList& voxels, SkelVoxel& seed);
  // Grows the skeleton from the seed; false ("exceed max iter. ") when the
  // growth does not end within the iteration limit. point_count counts the
  // cluster's points (duplicates included). The mask is consumed.
  static bool grow(const SkelVoxel& seed, int point_count, Volume2<unsigned char>& mask,
                   const SkelBox& box, ClusterSkeleton& skeleton);
  // Appends to `out` the mask voxels reached from `start` (each cleared when taken).
  static void dilate_in_mask(const SkelVoxelList& start, const std::array<int, 3>& step, int passes,
                             Volume2<unsigned char>& mask, const SkelBox& box, SkelVoxelList& out);
  // 26-connected pieces of a voxel list, in the order they are met scanning x fastest.
  static std::vector<SkelVoxelList> split_components(const SkelVoxelList& voxels);
  // Integer box of the list and a mask of that box with the list's voxels set.
  static SkelBox mask_from_voxels(const SkelVoxelList& voxels, Volume2<unsigned char>& mask);
  static std::vector<SkelVoxelList> label_components(Volume2<unsigned char>& mask,
                                                     const SkelVoxel& origin);
  static std::vector<Eigen::Vector3d> component_centres(const std::vector<SkelVoxelList>& components);
  // Appends parent + (centre - parent) * weight for every centre.
  static void place_nodes(const Eigen::Vector3d& parent, const std::vector<Eigen::Vector3d>& centres,
                          double weight, std::vector<Eigen::Vector3d>& out);

  // ---- Joining of one group -------------------------------------------------
  void join_group(std::vector<Tree_skeleton>& trees, const SkeletonWork& work,
                  const std::vector<std::vector<Eigen::Vector3d>>& skel_points,
                  const std::vector<Eigen::MatrixXi>& skel_neighbours,
                  const std::vector<std::vector<int>>& skel_degrees, const std::vector<int>& skel_sizes);
  void set_trees(const std::vector<Tree_skeleton>& list);
  void smooth_branches();
  void build_node_matrix();
  // Appends one line per row; ids and parents are shifted by `offset`, which
  // then grows by the row count.
  void write_swc(std::ostream& out, int& offset) const;

  // Node graph of a group: positions, one neighbour list per node (negative
  // entries are empty slots), degrees.
  static void trace_branches(const std::vector<Eigen::Vector3d>& positions,
                             const std::vector<std::vector<int>>& table, const std::vector<int>& degrees,
                             Tree_skeleton& tree);
  static void classify_nodes(const std::vector<Eigen::Vector3d>& positions, const std::vector<int>& degrees,
                             Tree_skeleton& tree, std::vector<int>& ends, std::vector<int>& junctions);
  static void build_key_tree(Tree_skeleton& tree);
  static void build_paths(Tree_skeleton& tree);
  // Least-squares smoothing of the inner points of a branch of 6 or more points.
  static void smooth_branch(std::vector<Eigen::Vector3d>& points);

  Eigen::MatrixXd node_matrix;  // N x 7: id, type, x, y, z, radius, parent
  std::shared_ptr<std::vector<Tree_skeleton>> trees;
};
