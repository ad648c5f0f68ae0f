#include <iostream>

#include "joint/merge_tree.h"
#include "joint/walk_guard.h"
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

// Where the walk of a series reversal ends: at the old far end (a new head),
// or at a node that is not the previous node's child, under which the
// reversed part is then hung.
struct ReversalEnd {
  virtual_node* node = nullptr;  // the node where the walk stopped
  virtual_node* prev = nullptr;  // the last node of the reversed part
  bool far_end = false;          // walked off the series' end
};

ReversalEnd find_reversal_end(virtual_node* start, virtual_node* from, const char* where) {
  WalkGuard guard(where);
  virtual_node* prev = from;
  virtual_node* p = start;
  while (p->parent == prev) {
    guard.step();
    if (p->left == nullptr) return {p, prev, true};
    prev = p;
    p = p->left;
  }
  return {p, prev, false};
}

// Reverses the series from `start` (whose parent is `from`) in place and
// returns its old far end, or none when the walk met a foreign node first.
virtual_node* reverse_walk(virtual_node* start, virtual_node* from) {
  virtual_node* prev = from;
  virtual_node* p = start;
  while (p->parent == prev) {
    virtual_node* q = p->left;
    p->parent = q;
    p->left = prev;
    if (q == nullptr) return p;
    prev = p;
    p = q;
  }
  return nullptr;
}

}  // namespace

virtual_node* Merge_Tree::reverse_down(virtual_node* f, bool* refused) {
  if (refused != nullptr) *refused = false;
  virtual_node* start = f->right;
  if (start == nullptr) return nullptr;
  // Checked before any link changes, so a refusal leaves the series intact.
  const ReversalEnd end = find_reversal_end(start, f, "Merge_Tree::reverse_down");
  if (!end.far_end) {
    virtual_node* p = end.node;
    const bool has_room = p->left == nullptr || p->left == end.prev || p->right == nullptr ||
                          p->right == end.prev;
    if (!has_room) {
      std::cout << error_in_line(3966, "Merge_Tree::reverse_down");
      if (refused != nullptr) *refused = true;
      return nullptr;
    }
  }
  virtual_node* far_end = reverse_walk(start, f);
  if (end.far_end) return far_end;
  virtual_node* p = end.node;
  if (p->left == nullptr)
    p->left = end.prev;
  else if (p->left != end.prev && p->right == nullptr)
    p->right = end.prev;
  return nullptr;
}

virtual_node* Merge_Tree::reverse_series(virtual_node* n) {
  virtual_node* start = n->left;
  if (start == nullptr) return nullptr;
  const ReversalEnd end = find_reversal_end(start, n, "Merge_Tree::reverse_series");
  virtual_node* far_end = reverse_walk(start, n);
  if (end.far_end) return far_end;
  virtual_node* p = end.node;
  if (p->left == nullptr)
    p->left = end.prev;
  else if (p->left != end.prev)
    p->right = end.prev;
  return nullptr;
}

virtual_node* Merge_Tree::reverse_up(virtual_node* n) {
  virtual_node* p = n->parent;
  if (p == nullptr) fail_stage(error_in_line(4073, "Merge_Tree::reverse_up"));
  virtual_node* first = p->left;
  p->parent = first;
  p->left = n;
  WalkGuard guard("Merge_Tree::reverse_up");
  virtual_node* prev = p;
  virtual_node* c = first;
  while (c != nullptr && c->parent == prev) {
    guard.step();
    virtual_node* q = c->left;
    c->left = prev;
    c->parent = q;
    prev = c;
    c = q;
  }
  return c != nullptr ? c : first;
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
