// The counted-child rule in one place: links are re-oriented in place, so a
// child pointer counts only while the child's parent link points back.

#include "joint/joint.h"

virtual_node* Joint::node_left_child(const virtual_node* node) {
  if (node == nullptr || node->left == nullptr || node->left->parent != node) return nullptr;
  return node->left;
}

virtual_node* Joint::node_right_child(const virtual_node* node) {
  if (node == nullptr || node->right == nullptr || node->right->parent != node) return nullptr;
  return node->right;
}
