/*
 * Replaces a tree's first head in place; later heads and parent links stay untouched.
 */
#include "pipeline/chain/tree_heads.h"

void set_first_head(virtual_tree& tree, virtual_node* node) {
  if (tree.heads.empty())
    tree.heads.push_back(node);
  else
    tree.heads[0] = node;
}
