// Tree checks and renumbering: the head checks and their repair, removal of
// absorbed tree records, copy twins for one-sided child links, node-list
// rebuilding, the partner check of the branch node lists, the counted-child
// accessors and the tree that covers a point of a branch.

#include "joint/joint.h"

#include <iostream>

#include "joint/building/branch_node_slot.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "utility/console_colors.h"

bool Joint::check_header_num(const std::vector<virtual_tree>& trees) {
  for (const virtual_tree& tree : trees) {
    if (tree.heads.size() != 1) return false;
    if (tree.heads[0] != nullptr && tree.heads[0]->parent != nullptr)
      std::cout << error_in_line(1996, "Joint::check_header_num");
  }
  return true;
}

void Joint::split_orphan_nodes(std::vector<virtual_tree>& trees) {
  const std::size_t count = trees.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (trees[i].heads.size() < 2) continue;
    // Copied first: appending records may move the one being edited.
    const std::vector<virtual_node*> heads = trees[i].heads;
    for (std::size_t k = 1; k < heads.size(); ++k)
      if (heads[k] != nullptr && heads[k]->parent == nullptr) trees.emplace_back(heads[k]);
    trees[i].heads.resize(1);
  }
}

bool Joint::CHECK_HEAD(std::vector<virtual_tree>& trees) {
  if (!check_header_num(trees)) {
    split_orphan_nodes(trees);
    if (!check_header_num(trees)) std::cout << error_in_line(1979, "Joint::CHECK_HEAD");
  }
  return true;
}

// A record is merged when it has no head, or its one head hangs as a child of
// its parent (another tree absorbed it).
static bool is_merged(const virtual_tree& tree) {
  if (tree.heads.empty()) return true;
  if (tree.heads.size() != 1) return false;
  const virtual_node* head = tree.heads[0];
  if (head == nullptr) return true;
  const virtual_node* parent = head->parent;
  return parent != nullptr && (parent->left == head || parent->right == head);
}

void Joint::remove_merged_trees(std::vector<virtual_tree>& trees) {
  std::vector<int> merged;
  for (std::size_t i = 0; i < trees.size(); ++i)
    if (is_merged(trees[i])) merged.push_back(static_cast<int>(i));
  erase_trees(trees, merged);
}

namespace {

// Replaces the one-sided child `child` of `node` (slot: left or right) by a
// copy twin that hangs from the node; the old child keeps its own parent.
template <typename Link>
void twin_child(virtual_node* node, Link& slot) {
  virtual_node* child = slot;
  virtual_node* twin = copy_node(child);
  child->copy_twin = true;
  twin->copy_twin = true;
  twin->tree_id = node->tree_id;
  twin->parent = node;
  slot = twin;
  if (child->left == node)
    child->left = nullptr;
  else if (child->right == node)
    child->right = nullptr;
}

bool one_sided(const virtual_node* node, const virtual_node* child) {
  return child != nullptr && child->parent != node;
}

}  // namespace

void Joint::Update_Right_nodes(Joint& joint) {
  for (virtual_tree& tree : joint.trees) {
    for (virtual_node* node : tree.nodes) {
      if (one_sided(node, node->left)) {
        if (node->left->partner != nullptr) std::cout << error_in_line(11262, "Joint::Update_Right_nodes");
        twin_child(node, node->left);
      }
      if (one_sided(node, node->right)) {
        if (node->right->partner != nullptr) std::cout << error_in_line(11290, "Joint::Update_Right_nodes");
        twin_child(node, node->right);
      }
    }
  }
  Update_all_nodes(joint.trees, "");
}

void Joint::Update_Right_nodes(std::vector<virtual_tree>& trees) {
  for (virtual_tree& tree : trees) {
    for (virtual_node* node : tree.nodes) {
      if (one_sided(node, node->left)) {
        virtual_node* child = node->left;
        if (child->partner != nullptr) {
          // A twin already stands for this link: turn the child round to
          // hold the node as its first child instead of copying again.
          if (child->right == node && child->left == nullptr) {
            child->left = node;
            child->right = nullptr;
          }
          continue;
        }
        twin_child(node, node->left);
      }
      if (one_sided(node, node->right)) {
        if (node->right->partner != nullptr) {
          std::cout << error_in_line(11221, "Joint::Update_Right_nodes");
          continue;
        }
        twin_child(node, node->right);
      }
    }
  }
  Update_tree_nodes(trees, "");
}

void Joint::Update_all_nodes(std::vector<virtual_tree>& trees, const std::string& tag) {
  Update_tree_nodes(trees, tag);
}

void Joint::Update_tree_nodes(std::vector<virtual_tree>& trees, std::string tag) {
  for (std::size_t i = 0; i < trees.size(); ++i) Merge_Tree::Update_nodes(trees[i], static_cast<int>(i), tag);
}

bool Joint::check_branch_nodes(const Joint& joint) {
  for (const phy_tree& tree : joint.skel.phy_trees)
    for (const branch& br : tree.branches)
      for (const auto& entry : br.branch_nodes) {
        const virtual_node* node = entry.first;
        if (node != nullptr && node->partner != nullptr && node->partner->partner != node)
          std::cout << error_in_line(1362, "Joint::check_branch_nodes");
      }
  return true;
}

bool Joint::check_has_partner(const std::vector<virtual_tree>& trees, int tree_index, int& count) {
  count = 0;
  for (const virtual_node* node : trees[static_cast<std::size_t>(tree_index)].nodes)
    if (node != nullptr && node->partner != nullptr) ++count;
  return count > 0;
}

int Joint::find_tree_idx(const phy_tree& tree, int /*tree_index*/, int branch_index, int point) {
  if (branch_index < 0 || static_cast<std::size_t>(branch_index) >= tree.branches.size()) return -1;
  const branch& br = tree.branches[static_cast<std::size_t>(branch_index)];
  const auto& entries = br.branch_nodes;
  const int n = static_cast<int>(entries.size());
  if (n < 2) return -1;
  int slot = 0;
  switch (find_branch_slot(entries, point, static_cast<int>(br.pts.cols()) - 1, slot)) {
    case BranchSlot::no_room:
      return -1;
    case BranchSlot::too_far:
      std::cout << error_in_line(8049, "Joint::find_tree_idx");
      return -1;
    case BranchSlot::found:
      break;
  }
  if (slot == 0) return entries.front().first->tree_id;
  if (slot == n) return entries.back().first->tree_id;
  const virtual_node* before = entries[static_cast<std::size_t>(slot - 1)].first;
  const virtual_node* after = entries[static_cast<std::size_t>(slot)].first;
  if (before->tree_id == after->tree_id) return before->tree_id;
  return before->partner != nullptr ? before->partner->tree_id : before->tree_id;
}
