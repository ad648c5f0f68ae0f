// The closing pass of the junction corrections: a tree that is not main and
// was found by exactly one main-tree tip is hung under that tip. A tree found
// by two or more tips is left alone, since the tips disagree on where it goes.

#include "pipeline/operators/junction_pass.h"

#include <iostream>


namespace junction {

void link_attach_requests(Joint& joint) {
  Joint::Update_all_nodes(joint.trees, "");
  std::vector<int> removal;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    const virtual_tree& tree = joint.trees[i];
    if (tree.heads.empty() || tree.heads[0] == nullptr) continue;
    virtual_node* head = tree.heads[0];
    if (head->is_main || head->attach_to.size() != 1 || head->attach_from.size() != 1) continue;
    virtual_node* V = head->attach_from[0];
    virtual_node* W = head->attach_to[0];
    if (V == nullptr || W == nullptr || counted_left(W) != nullptr) continue;
    if (V->tree_id < 0 || V->tree_id >= static_cast<int>(joint.trees.size())) continue;
    // A tip that came to lie in the requesting tree would hang below itself.
    if (root_of(W) == root_of(V)) continue;
    const bool has_child = counted_left(V) != nullptr || counted_right(V) != nullptr;
    if (has_child) {
      if (!(V->parent == nullptr && counted_left(V) != nullptr)) continue;
      if (is_zero(Joint::node_direction(joint, W, 0)) || is_zero(Joint::node_direction(joint, V, 1))) continue;
    } else {
      if (is_zero(Joint::node_direction(joint, W, 0)) || is_zero(Joint::node_direction(joint, V, 0))) continue;
      int mode = -1;
      Joint::break_at_node(joint, V, nullptr, mode);
    }
    W->left = V;
    V->parent = W;
    std::cout << i << " " << V->tree_id << std::endl;
    removal.push_back(V->tree_id);
    set_piece_tree_id(V, static_cast<int>(i));
  }
  Joint::erase_trees(joint.trees, removal);
  Joint::Update_all_nodes(joint.trees, "");
}

}  // namespace junction
