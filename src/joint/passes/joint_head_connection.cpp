// The head pass: every head that is not large is offered to the head search,
// then the trees that became part of others are dropped.

#include "joint/joint.h"

bool Joint::connect_heads(Joint& joint) {
  auto& trees = joint.trees;
  update_branch_num(trees, false);
  for (std::size_t i = 0; i < trees.size(); ++i) {
    virtual_tree& tree = trees[i];
    if (tree.heads.empty() || tree.heads[0] == nullptr || tree.is_big) continue;
    virtual_node* h = tree.heads[0];
    if (node_left_child(h) == nullptr) continue;
    if (search_for_head_node(joint, h)) Update_all_nodes(trees, "");
  }
  std::vector<int> merged;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const virtual_tree& tree = trees[i];
    const virtual_node* h = tree.heads.empty() ? nullptr : tree.heads[0];
    const bool absorbed = h != nullptr && h->parent != nullptr && (h->parent->left == h || h->parent->right == h);
    if (h == nullptr || absorbed) merged.push_back(static_cast<int>(i));
  }
  erase_trees(trees, merged);
  return true;
}
