/*
 * Small Joint operations on the tree list: its size, removal by index, and relabelling of the
 * nodes below a given node, level by level.
 */
#include <deque>

#include "joint/model/erase_index_list.h"
#include "joint/joint.h"
#include "joint/model/walk_guard.h"

unsigned Joint::tree_count(const Joint& joint) { return static_cast<unsigned>(joint.trees.size()); }

void Joint::erase_trees(std::vector<virtual_tree>& trees, std::vector<int> indices) {
  erase_at_index_list(trees, std::move(indices), "Joint::erase_trees");
}

void Joint::set_subtree_tree_id(virtual_node* node, int tree_index) {
  if (node == nullptr) return;
  WalkGuard guard("Joint::set_subtree_tree_id");
  std::deque<virtual_node*> queue{node};
  while (!queue.empty()) {
    virtual_node* front = queue.front();
    queue.pop_front();
    for (virtual_node* child : {front->left.get(), front->right.get()}) {
      // A stale child pointer may lead to a node that now hangs elsewhere, and that node must keep
      // its own tree_id.
      if (child == nullptr || child->parent != front) continue;
      guard.step();
      // Only children are written, so the node passed in keeps the tree_id it had.
      child->tree_id = tree_index;
      queue.push_back(child);
    }
  }
}
