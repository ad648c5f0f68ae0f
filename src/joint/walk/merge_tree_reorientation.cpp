#include <iostream>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

bool Merge_Tree::swap_children(virtual_node* n) {
  virtual_node* left = counted_left(n);
  virtual_node* right = counted_right(n);
  n->left = right;
  n->right = left;
  return true;
}

bool Merge_Tree::rotate_up(virtual_node* n) {
  virtual_node* p = n->parent;
  if (p != nullptr && p->right == n) swap_children(p);
  virtual_node* old_left = n->left;
  n->left = p;
  n->parent = old_left;
  return true;
}

namespace {

// Where a series reversal walk ends: `stop` is the node that is not the
// previous node's child (none when the walk ran off the series' end) and
// `last` the last node of the walked part.
struct ReversalEnd {
  virtual_node* stop = nullptr;
  virtual_node* last = nullptr;
};

// The walk without changing a link, so a caller can check its end first.
ReversalEnd find_reversal_end(virtual_node* start, virtual_node* from, const char* where) {
  WalkGuard guard(where);
  virtual_node* prev = from;
  virtual_node* p = start;
  while (p != nullptr && p->parent == prev) {
    guard.step();
    prev = p;
    p = p->left;
  }
  return {p, prev};
}

// Reverses the series from `start` (whose parent is `from`) in place: every
// walked node names its old left as parent and its old parent as left.
ReversalEnd reverse_walk(virtual_node* start, virtual_node* from) {
  virtual_node* prev = from;
  virtual_node* p = start;
  while (p != nullptr && p->parent == prev) {
    virtual_node* q = p->left;
    p->parent = q;
    p->left = prev;
    prev = p;
    p = q;
  }
  return {p, prev};
}

}  // namespace

virtual_node* Merge_Tree::reverse_down(virtual_node* f, bool* refused) {
  if (refused != nullptr) *refused = false;
  virtual_node* start = f->right;
  if (start == nullptr) return nullptr;
  // Checked before any link changes, so a refusal leaves the series intact.
  const ReversalEnd end = find_reversal_end(start, f, "Merge_Tree::reverse_down");
  if (virtual_node* p = end.stop) {
    const bool has_room =
        p->left == nullptr || p->left == end.last || p->right == nullptr || p->right == end.last;
    if (!has_room) {
      std::cout << error_in_line(3966, "Merge_Tree::reverse_down");
      if (refused != nullptr) *refused = true;
      return nullptr;
    }
  }
  reverse_walk(start, f);
  virtual_node* p = end.stop;
  if (p == nullptr) return end.last;
  if (p->left == nullptr)
    p->left = end.last;
  else if (p->left != end.last && p->right == nullptr)
    p->right = end.last;
  return nullptr;
}

virtual_node* Merge_Tree::reverse_series(virtual_node* n) {
  virtual_node* start = n->left;
  if (start == nullptr) return nullptr;
  find_reversal_end(start, n, "Merge_Tree::reverse_series");  // guards against a cycle
  const ReversalEnd end = reverse_walk(start, n);
  virtual_node* p = end.stop;
  if (p == nullptr) return end.last;
  if (p->left == nullptr)
    p->left = end.last;
  else if (p->left != end.last)
    p->right = end.last;
  return nullptr;
}

virtual_node* Merge_Tree::reverse_up(virtual_node* n) {
  virtual_node* p = n->parent;
  if (p == nullptr) fail_stage(error_in_line(4073, "Merge_Tree::reverse_up"));
  virtual_node* first = p->left;
  p->parent = first;
  p->left = n;
  find_reversal_end(first, p, "Merge_Tree::reverse_up");
  const ReversalEnd end = reverse_walk(first, p);
  return end.stop != nullptr ? end.stop : first;
}

virtual_node* Merge_Tree::climb_to_head(virtual_node* n) {
  virtual_node* c = n->parent;
  if (c == nullptr) return nullptr;
  virtual_node* prev = n;
  WalkGuard guard("Merge_Tree::climb_to_head");
  while (true) {
    guard.step();
    if (c->left != prev) return c;
    virtual_node* up = c->parent;
    c->left = up;
    c->parent = prev;
    if (up == nullptr) return c;
    prev = c;
    c = up;
  }
}
