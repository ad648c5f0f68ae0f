#include "joint/walk/climb_check.h"

#include "joint/model/joint_records.h"
#include "joint/model/walk_guard.h"

namespace {

// The same steps as Merge_Tree::climb_to_head, reading links only. `flipped`
// tells whether the stop node itself would be flipped (entered through its
// left link and parentless).
const virtual_node* simulate_climb(const virtual_node* x, bool& flipped) {
  flipped = false;
  const virtual_node* c = x->parent;
  if (c == nullptr) return nullptr;
  const virtual_node* prev = x;
  WalkGuard guard("climb check");
  while (true) {
    guard.step();
    if (c->left != prev) return c;
    if (c->parent == nullptr) {
      flipped = true;
      return c;
    }
    prev = c;
    c = c->parent;
  }
}

}  // namespace

const virtual_node* climb_stop(const virtual_node* x) {
  bool flipped = false;
  return simulate_climb(x, flipped);
}

bool climb_ends_at_head(const virtual_node* x, const virtual_node* h) {
  bool flipped = false;
  return simulate_climb(x, flipped) == h && flipped;
}
