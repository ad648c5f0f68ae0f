/*
 * Bounds-checks a tree index held as a double, rejecting NaN too, before the cast, then tests that
 * tree's first head.
 */
#include "pipeline/chain/main_tree_index.h"

#include "joint/joint.h"

bool names_main_tree(const Joint& joint, double tree_index) {
  if (!(tree_index >= 0) || tree_index >= static_cast<double>(joint.trees.size())) return false;
  const virtual_tree& tree = joint.trees[static_cast<std::size_t>(tree_index)];
  return !tree.heads.empty() && tree.heads[0] != nullptr && tree.heads[0]->is_main;
}
