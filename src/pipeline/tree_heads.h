#pragma once
// Naming a tree's new root in its head list, after a re-root the head list
// does not follow by itself.

#include "joint/joint_records.h"

// `node` becomes the tree's first head (its only one when the list is empty).
void set_first_head(virtual_tree& tree, virtual_node* node);
