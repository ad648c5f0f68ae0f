// Joint's names for the records' counted-child rule (joint_records.h): a
// child pointer counts only while the child's parent link points back.

#include "joint/joint.h"

virtual_node* Joint::node_left_child(const virtual_node* node) {
  return node == nullptr ? nullptr : counted_left(node);
}

virtual_node* Joint::node_right_child(const virtual_node* node) {
  return node == nullptr ? nullptr : counted_right(node);
}
