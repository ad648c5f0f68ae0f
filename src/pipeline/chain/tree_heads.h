#pragma once
// A tree's root after a re-root or a cut: named in its head list (which does
// not follow by itself), and led by one child only (lead_by_one_child, shared
// with the joint operations).

#include "joint/edit/head_led_by_one_child.h"
#include "joint/model/joint_records.h"

// `node` becomes the tree's first head (its only one when the list is empty).
void set_first_head(virtual_tree& tree, virtual_node* node);
