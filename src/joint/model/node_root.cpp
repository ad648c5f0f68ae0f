/*
 * Follows parent links upward under a WalkGuard; node_root needs a non-null start because it reads
 * the parent at once, whereas on_parent_chain answers false for null.
 */
#include "joint/model/node_root.h"

#include "joint/model/joint_records.h"
#include "joint/model/walk_guard.h"

virtual_node* node_root(virtual_node* n, const char* where) {
  WalkGuard guard(where);
  while (n->parent != nullptr) {
    guard.step();
    n = n->parent;
  }
  return n;
}

bool on_parent_chain(const virtual_node* n, const virtual_node* top, const char* where) {
  WalkGuard guard(where);
  for (; n != nullptr; n = n->parent) {
    if (n == top) return true;
    guard.step();
  }
  return false;
}
