// Cutting: re-rooting a tree at a node, cutting the path below a node off,
// detaching a side series and turning a path so that a node becomes the head.
// Head and node lists are the caller's to update.

#include "joint/joint.h"

#include <iostream>
#include <sstream>
#include <vector>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// A call that breaks an edit's contract is refused before any link changes.
[[noreturn]] void refuse_edit(const char* where, const char* why) {
  std::ostringstream line;
  line << red << where << ": " << why << reset << "\n";
  fail_stage(line.str());
}

}  // namespace

void Joint::break_at_node(Joint& /*joint*/, virtual_node* node, virtual_node* cut, int& /*mode*/) {
  if (node == nullptr) return;
  // The node's new parent is its old first child; with a counted one the two
  // would name each other as parent.
  if (node_left_child(node) != nullptr)
    refuse_edit("Joint::break_at_node", "the node has a counted first child");
  std::vector<virtual_node*> path{node};
  WalkGuard guard("Joint::break_at_node");
  for (virtual_node* c = node; c->parent != cut; c = c->parent) {
    guard.step();
    if (c->parent == nullptr) refuse_edit("Joint::break_at_node", "the cut node is not above the node");
    path.push_back(c->parent);
  }
  for (virtual_node* x : path) Merge_Tree::rotate_up(x);
  // The node leads: a stale first-child pointer it kept (one that did not
  // count) must not have become its parent.
  node->parent = nullptr;
}

void Joint::break_side_series(Joint& /*joint*/, virtual_node* x) {
  if (x == nullptr || x->parent == nullptr)
    refuse_edit("Joint::break_side_series", "the node has no parent");
  virtual_node* h = Merge_Tree::series_head(x);
  // top: the first node of x's series below h.
  virtual_node* top = x;
  WalkGuard guard("Joint::break_side_series");
  while (top->parent != h) {
    guard.step();
    top = top->parent;
  }
  const bool on_side_series = h->right == top;
  const bool on_root_series = h->parent == nullptr && h->left == top;
  if (on_root_series && h->right != nullptr)
    refuse_edit("Joint::break_side_series", "the root's own series cannot be detached from a root with a second child");
  if (!on_side_series && !on_root_series)
    refuse_edit("Joint::break_side_series", "the node's series does not hang on its fork");

  virtual_node* h_copy = copy_node(h);
  if (on_side_series) {
    h->right = nullptr;
  } else {
    h->left = nullptr;
  }
  h_copy->left = top;
  top->parent = h_copy;
  std::vector<virtual_node*> path;
  for (virtual_node* c = x; c != h_copy; c = c->parent) {
    guard.step();
    path.push_back(c);
  }
  for (virtual_node* c : path) Merge_Tree::rotate_up(c);
  h_copy->parent = top;
  h_copy->left = nullptr;
  h_copy->right = nullptr;
}

void Joint::reverse_to_head(virtual_node* x) {
  if (x == nullptr) return;
  // The path and the slot through which it enters each node, checked before
  // anything is turned: a parent that lists its path child in neither slot
  // has no slot to take its old parent.
  std::vector<virtual_node*> path{x};
  std::vector<bool> via_left{true};
  WalkGuard guard("Joint::reverse_to_head");
  for (virtual_node* c = x; c->parent != nullptr; c = c->parent) {
    guard.step();
    virtual_node* p = c->parent;
    if (p->left != c && p->right != c)
      refuse_edit("Joint::reverse_to_head", "a node on the path does not list its child");
    path.push_back(p);
    via_left.push_back(p->left == c);
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    virtual_node* c = path[i];
    const bool first_slot = via_left[i];
    virtual_node* old_parent = c->parent;
    c->parent = first_slot ? c->left.get() : c->right.get();
    // At the root a second-child slot keeps its link, which no longer counts.
    if (old_parent != nullptr || first_slot) {
      if (first_slot)
        c->left = old_parent;
      else
        c->right = old_parent;
    }
  }
}
