#pragma once
// PROCESS: the preparation of one patch, from its SWC file to the patch
// record's trees and skeleton data: read and cut to the kept region, moved to
// global coordinates, turned into node trees, checked and repaired, connected
// inside the patch and stripped of short isolated trees.
//
// One object per patch; it keeps no data the steps rely on (only the reason
// a patch was not read, for the run's report). Members are grouped by concern.

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "joint/model/joint_records.h"

// Reads whitespace-separated numbers into a 7 x n table, one column per seven
// numbers. False without a message when the file cannot be opened; false after
// "swc load error : <path>" when the count is not a multiple of 7. A token
// that is no number ends the reading with a yellow line naming the file and
// line; the numbers before it count. `lines` (when given) receives the file
// line of each column's first number.
bool read_swc_matrix(std::string path, Eigen::MatrixXd& table, std::vector<int>* lines = nullptr,
                     bool* read_whole = nullptr);

// Patch box from the patch offset: o + 12.5 .. o + 499.5 (large voxels:
// o .. o + (974, 974, 1948)).
void set_patch_box(std::vector<Eigen::Vector3d>& box, const Eigen::Vector3d& offset);

// A set position of the node lies less than 10 from a corner plane of the
// node's own region, on some axis.
bool near_box_face(const virtual_node* node);

class PROCESS {
public:
  // Why the last run_patch read nothing (empty when it read the patch).
  std::string skip_reason;
  // The last patch was read whole but keeps 9 points or fewer inside its
  // region: an empty cell (its points lie in the margins its neighbours
  // keep), not a file that failed.
  bool patch_empty = false;

  // ---- the preparation steps (process_patch_preparation.cpp) ----
  void run_patch(std::string patch_dir, std::string patch_res_dir, std::string patch_name, int x, int y, int z,
                 std::vector<Eigen::Vector3d> region, std::vector<virtual_tree>& trees, skeleton_data& skel,
                 Eigen::Vector3d& offset, int& node_counter, bool snapshot);
  // Gathers every point of the branch lists into the skeleton data with a new
  // kd-tree; no point prints 337 and throws.
  static void combine_data_new(std::vector<phy_tree> branch_lists, skeleton_data& skel,
                               std::vector<virtual_tree>& trees);
  static void CONNECT_SKELETONS(std::vector<virtual_tree>& trees, skeleton_data& skel);
  static bool MODIFY_STRUCTURE(std::vector<virtual_tree>& trees, skeleton_data& skel);
  static bool MODIFY_STRUCTURE2(std::vector<virtual_tree>& trees, skeleton_data& skel);
  // Erases the short trees that lie away from the patch faces with too few
  // skeleton points near their head.
  static void drop_short_isolated_trees(std::vector<virtual_tree>& trees, const skeleton_data& skel);

  // ---- head checks and renumbering (process_head_checks.cpp) ----
  // True when every tree has exactly one head (a head with a parent: 139).
  static bool check_header_num(const std::vector<virtual_tree>& trees);
  // Every later head of a tree becomes a tree of its own.
  static void split_orphan_nodes(std::vector<virtual_tree>& trees);
  // Check, repair, check again (122 when still wrong).
  static void CHECK_HEAD(std::vector<virtual_tree>& trees);
  static void Update_all_nodes(std::vector<virtual_tree>& trees);
  static void remove_single_node_trees(std::vector<virtual_tree>& trees, skeleton_data& skel, int& counter);

  // ---- patch tree loading (process_patch_tree_loading.cpp) ----
  // Reads patch_dir + x_y_z + ".swc" (patch_name is "x_y_z/"), one table per
  // tree, cut to the region. False when the file is missing or refused, or
  // keeps 9 points or fewer; skip_reason says which.
  bool load_patch_trees(std::string patch_dir, std::string patch_name, std::vector<Eigen::Vector3d> region,
                        std::vector<phy_tree>& trees, bool with_region);
  static bool load_in_tree(Eigen::MatrixXd table, std::vector<phy_tree>& trees, std::vector<Eigen::Vector3d> region);
  static bool load_in_tree(Eigen::MatrixXd table, std::vector<phy_tree>& trees);
  static void shift_branches(std::vector<phy_tree>& trees, const Eigen::Vector3d& offset);
  static void build_trees(std::vector<virtual_tree>& trees, skeleton_data& skel, std::vector<Eigen::Vector3d> box,
                          bool snapshot, std::string patch_res_path);
};
