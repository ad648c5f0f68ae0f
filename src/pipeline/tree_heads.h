#pragma once
// A tree's root after a re-root or a cut: named in its head list (which does
// not follow by itself), and led by one child only.

#include "joint/joint_records.h"

// `node` becomes the tree's first head (its only one when the list is empty).
void set_first_head(virtual_tree& tree, virtual_node* node);

// The tree writers and length measures never visit a head's second child, so
// an arm left there would vanish from every result file. A parentless `head`
// with a second arm gets it as its first when that slot is free; with both
// arms taken, a copy of the head (in its tree, without a partner) comes under
// it and carries both. The arm that shares a branch with the head stays first
// where one does, so a side series reached over a link between two patches is
// not written as a tree of its own.
void lead_by_one_child(virtual_node* head);
