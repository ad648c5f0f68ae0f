#pragma once
// Joint: the joining stage's tree set of one patch or of the joined result,
// with the operations that check and edit such sets.
//
// Rule for members: every Joint operation is a static member. It works on the
// records handed to it (a Joint, its trees, its skeleton data, single nodes)
// and keeps no state between calls; the fields below are the set's only data.
// Members are grouped by concern, one group per source file named after it.

#include <string>
#include <vector>

#include <Eigen/Dense>

#include "joint/joint_records.h"

class Joint {
public:
  // ---- records: the tree set's fields ----
  std::vector<virtual_tree> trees;  // index = virtual_node::tree_id
  skeleton_data skel;
  std::vector<Eigen::Vector3d> ranges{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  int signalnum = 0;
  std::vector<std::vector<Eigen::Vector3d>> range_boxes;
  std::vector<int> intensities;  // one label per range_boxes entry
  std::vector<virtual_node*> main_heads;

  // Copies share nodes and the kd-tree; a move moves the containers and both
  // then hold the kd-tree. Nothing here frees a node.
  Joint() = default;
  Joint(const Joint&) = default;
  Joint(Joint&&) = default;
  Joint& operator=(const Joint&) = default;
  Joint& operator=(Joint&&) = default;
  ~Joint() = default;

  // ---- records: small operations (joint_records_ops.cpp) ----
  static unsigned tree_count(const Joint& joint);
  // Removes the trees at the indices (any order, repeats once; an index outside
  // the list throws StageError). Nodes of erased trees stay valid.
  static void erase_trees(std::vector<virtual_tree>& trees, std::vector<int> indices);
  // tree_id := tree_index for every node below `node` reached by counted
  // children; `node` itself keeps its id.
  static void set_subtree_tree_id(virtual_node* node, int tree_index);

  // ---- series walks (joint_series_walks.cpp) ----
  // Clears `out`, then appends every tree's virtual_tree::nodes in tree order.
  static void collect_all_nodes(std::vector<virtual_node*>& out, const std::vector<virtual_tree>& trees);

  // ---- geometry (directions, distances, boxes) ----

  // ---- branch node lists and consistency ----

  // ---- tree checks and renumbering ----

  // ---- skeleton index and extents ----

  // ---- SWC writers ----

  // ---- debug dumps ----

  // ---- side ends, bound ends and tree-id checks ----

  // ---- patch combination ----

  // ---- joining-state files ----

  // ---- direction scores and flat structures ----

  // ---- cutting, lengths and series order ----

  // ---- fork direction scores ----

  // ---- fork resolution ----

  // ---- fork structure modification ----

  // ---- insertion ----

  // ---- junction classification ----

  // ---- target searches ----

  // ---- root repairs ----

  // ---- crossing twins ----

  // ---- structure passes ----

  // ---- pruning ----

  // ---- assignment connection ----

  // ---- forward and head connection ----

  // ---- tip crossings ----

  // ---- main-branch cascade ----

};
