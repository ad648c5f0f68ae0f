#pragma once
// The records of the joining stage. A tree is held twice: its geometry as a
// phy_tree (branches of skeleton points) and its topology as a virtual_tree (a
// binary tree of virtual_nodes at branch ends and where branches meet).
//
// Conventions every operation relies on:
// - Counted child: a node's left (right) child counts only when the pointer is
//   set and that child's parent is the node. Links are re-oriented in place, so
//   a stale child pointer is normal; walks follow counted children only.
// - Left continues the same series, right starts a side series.
// - Unset position: -1000.0 in the coordinates of pos / pos2 (x is tested).
// - -1 is an unset index, serial or link.
// - Nodes are made by node_arena() and never freed by a record.

#include <array>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Dense>

#include "dataobjects/cl_kdtree.h"
#include "joint/model/node_link.h"

struct virtual_node;

// The unset coordinate of virtual_node::pos and virtual_node::pos2.
constexpr double kUnsetCoordinate = -1000.0;

// The stretch of one skeleton branch between two nodes; all -1 when the two
// nodes share no branch.
struct seg_id {
  int tree = -1;    // phy_tree index in skeleton_data::phy_trees
  int branch = -1;  // branch index in that phy_tree
  int from = -1;    // point index of the first node on the branch
  int to = -1;      // point index of the second node

  bool unset() const { return tree == -1 && branch == -1 && from == -1 && to == -1; }
  bool operator==(const seg_id& o) const {
    return tree == o.tree && branch == o.branch && from == o.from && to == o.to;
  }
};

// One unbroken run of skeleton points, from its head (point 0) to its tail.
struct branch {
  Eigen::Matrix3Xd pts;
  // [0] head: the branch and point index this branch's head hangs on;
  // [1] tail: the same for the tail. (-1, -1) for none.
  std::array<std::pair<int, int>, 2> head_tail_info{{{-1, -1}, {-1, -1}}};
  int tree_id = -1;
  int branch_id = -1;
  // Node positions: point index -> index of the branch hanging there (-1: none).
  std::map<int, int> cross_pos;
  // The keys of cross_pos in ascending order; virtual_node::pos_idx indexes it.
  std::vector<int> cross_pos_v;
  // Nodes lying on the branch with their point index, sorted by point index.
  std::vector<std::pair<virtual_node*, int>> branch_nodes;
  // (node serial, point index) pairs read from a saved state.
  std::vector<int> branch_nodes_serial;

  // The point at ordinal i of the node positions, and its address inside pts
  // (valid until pts is reallocated). An ordinal outside cross_pos_v prints the
  // branch's ids and throws StageError.
  Eigen::Vector3d node_pos(int i) const;
  const double* node_pos_pointer(int i) const;

  // cross_pos_v := the keys of cross_pos in ascending order.
  void rebuild_cross_pos_v();
};

// The geometry of one tree: its branches (branch 0 starts at the root).
struct phy_tree {
  std::vector<branch> branches;
  int tree_id = -1;

  phy_tree() = default;
  // Moves the list in and writes tree_id into every branch.
  phy_tree(std::vector<branch> branch_list, int id);
};

// All skeleton points of a set with their ids, the branch lists and a kd-tree.
// pts, ids and tree_num are a derived index of phy_trees as they were when the
// index was last rebuilt.
struct skeleton_data {
  Eigen::Matrix3Xd pts;
  Eigen::MatrixXi ids;  // N x 3: (phy_tree index, branch index, point index)
  int tree_num = 0;
  std::array<int, 3> patch_xyz{{0, 0, 0}};  // the patch's name numbers x, y, z
  std::vector<phy_tree> phy_trees;
  // Shared by every copy; released with its last holder.
  std::shared_ptr<cl_kdtree> kd_tree;

  skeleton_data() = default;
  skeleton_data(const skeleton_data& other) = default;
  skeleton_data(skeleton_data&& other) noexcept;
  skeleton_data& operator=(const skeleton_data& other) { return assign(other); }
  skeleton_data& operator=(skeleton_data&& other) noexcept { return move_assign(other); }
  ~skeleton_data() = default;

  // Copy assignment: everything copied, the kd-tree shared.
  skeleton_data& assign(const skeleton_data& other);
  // Exchanges pts and ids, moves phy_trees, copies tree_num, patch_xyz and the
  // kd-tree pointer (both then hold it).
  skeleton_data& move_assign(skeleton_data& other) noexcept;
};

// The topology of one tree.
struct virtual_tree {
  std::vector<virtual_node*> heads;  // valid state: exactly one parentless head
  std::vector<virtual_node*> tails;  // parallel to heads: other end of the main series
  std::vector<virtual_node*> nodes;  // every node, rebuilt by Merge_Tree::Update_nodes
  int branch_num = -1;
  bool is_big = false;
  double volume = 0.0;
  std::vector<Eigen::Vector3d> bbox{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};

  virtual_tree() = default;
  explicit virtual_tree(virtual_node* head) : heads{head} {}
};

// One node of the binary node tree. Its first attachment is the branch it lies
// on; where it joins two branches it also has a second attachment.
struct virtual_node {
  node_link<link_field::parent> parent;
  int tree_idx = -1;    // phy_tree index of the first attachment
  int branch_idx = -1;
  int pos_idx = -1;     // ordinal in branch::cross_pos_v
  int pt_idx = -1;      // point index on the branch
  int tree_idx2 = -1;
  int branch_idx2 = -1;
  int pos_idx2 = -1;
  int pt_idx2 = -1;
  node_link<link_field::left> left;    // continuation of the same series
  node_link<link_field::right> right;  // first node of a side series
  virtual_node* parent2 = nullptr;
  Eigen::Vector3d pos{kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate};
  Eigen::Vector3d pos2{kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate};
  const double* pt_ptr = nullptr;
  const double* pt_ptr2 = nullptr;
  int tree_id = -1;     // index in Joint::trees
  int head_index = -1;
  bool cross_twin = false;
  bool copy_twin = false;
  int serial = -1;
  virtual_node* partner = nullptr;
  std::vector<Eigen::Vector3d> ranges;  // region of the patch the node came from
  std::vector<std::pair<std::string, int>> history;
  // Serials of parent, left, right, partner and parent2 read from a saved state.
  std::array<int, 5> link_serials{{-1, -1, -1, -1, -1}};
  bool connect_failed = false;
  bool is_main = false;
  bool attach_skip = false;
  bool fixed_root = false;
  std::vector<virtual_node*> attach_from;
  std::vector<virtual_node*> attach_to;

  virtual_node() = default;
  virtual_node(int branch_index, int ordinal, virtual_node* parent_node)
      : parent(parent_node), branch_idx(branch_index), pos_idx(ordinal) {}
  virtual_node(int branch_index, int ordinal, int point_index, virtual_node* parent_node,
               const Eigen::Vector3d& position)
      : parent(parent_node), branch_idx(branch_index), pos_idx(ordinal), pt_idx(point_index),
        pos(position) {}

  // Nodes are identities: only copy_node makes a (partner) copy.
  virtual_node(const virtual_node&) = delete;
  virtual_node& operator=(const virtual_node&) = delete;
};

// The counted children: the child when its parent link points back, else none.
inline virtual_node* counted_left(const virtual_node* n) {
  return n->left != nullptr && n->left->parent == n ? n->left.get() : nullptr;
}
inline virtual_node* counted_right(const virtual_node* n) {
  return n->right != nullptr && n->right->parent == n ? n->right.get() : nullptr;
}

// A new node (from node_arena()) with the source's attachments, positions,
// point pointers and region, and no links, ids, marks or history. The two
// become partners; a partner the source had before is released (its partner
// link cleared), so partners always stay mutual.
virtual_node* copy_node(virtual_node* source);

// Removes the items at the given positions (any order; a repeated position is
// removed once); the rest keep their order. A position outside the vector
// prints its line and throws StageError.
void erase_items_by_index(std::vector<int>& items, std::vector<int> indices);

// Writes the branch's description block.
std::ostream& print_branch(std::ostream& os, branch b);
