#include "joint/series_turn_check.h"

#include "joint/joint_records.h"
#include "joint/walk_guard.h"

bool side_series_turn_completes(const virtual_node* fork) {
  if (fork == nullptr) return false;
  // The same walk as reverse_down: along left pointers as stored while each
  // node names its predecessor as parent.
  WalkGuard guard("side_series_turn_completes");
  const virtual_node* prev = fork;
  const virtual_node* p = fork->right;
  while (p != nullptr && p->parent == prev) {
    guard.step();
    if (p->left == nullptr) return true;
    prev = p;
    p = p->left;
  }
  return false;
}
