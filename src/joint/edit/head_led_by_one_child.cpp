/*
 * Rewires a parentless head so that its second slot ends up empty, and leaves it alone when it is
 * null, has a parent or has no counted second child.
 */
#include "joint/edit/head_led_by_one_child.h"

#include "joint/merge_tree.h"

void lead_by_one_child(virtual_node* head) {
  if (head == nullptr || head->parent != nullptr) return;
  virtual_node* arm = counted_right(head);
  if (arm == nullptr) return;
  virtual_node* upper = counted_left(head);
  if (upper == nullptr) {
    head->left = arm;
    head->right = nullptr;
    return;
  }
  virtual_node* const partner = head->partner;
  virtual_node* inner = copy_node(head);
  // The partner pair is written back on both sides, so the partner points at the head and not at
  // its copy.
  head->partner = partner;
  if (partner != nullptr) partner->partner = head;
  inner->partner = nullptr;
  inner->tree_id = head->tree_id;
  // The old first child stays first only when it alone shares a branch with the head; otherwise
  // the second one moves ahead.
  const bool arm_first = !Merge_Tree::obtain_seg_id_in_trees2(head, arm, false).unset() ||
                         Merge_Tree::obtain_seg_id_in_trees2(head, upper, false).unset();
  inner->left = arm_first ? arm : upper;
  inner->right = arm_first ? upper : arm;
  upper->parent = inner;
  arm->parent = inner;
  inner->parent = head;
  head->left = inner;
  head->right = nullptr;
}
