/*
 * Predicts whether reversing a series would reach its last node, and performs the turn for a head
 * when it would. The checks follow stored left pointers and change no link, so a refusal leaves
 * the tree as it was.
 */
#include "joint/walk/series_turn_check.h"

#include "joint/model/joint_records.h"
#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"

bool side_series_turn_completes(const virtual_node* fork) {
  if (fork == nullptr) return false;
  // The same walk as reverse_down: along left pointers as stored while each
  // node names its predecessor as parent.
  WalkGuard guard("side_series_turn_completes");
  const virtual_node* prev = fork;
  const virtual_node* p = fork->right;
  while (p != nullptr && p->parent == prev) {
    guard.step();
    // Only a node without a left pointer is a true end; leaving the loop otherwise means that the
    // next node has another parent.
    if (p->left == nullptr) return true;
    prev = p;
    p = p->left;
  }
  return false;
}

virtual_node* series_turn_end(const virtual_node* head) {
  if (head == nullptr) return nullptr;
  WalkGuard guard("series_turn_end");
  const virtual_node* prev = head;
  virtual_node* p = head->left;
  if (p == nullptr || p->parent != head) return nullptr;
  while (p->parent == prev) {
    guard.step();
    if (p->left == nullptr) return p;
    prev = p;
    p = p->left;
  }
  return nullptr;
}

virtual_node* turn_series_to_end(virtual_node* head) {
  virtual_node* end = series_turn_end(head);
  if (end == nullptr) return nullptr;
  virtual_node* first = head->left;
  Merge_Tree::reverse_series(head);
  // For head H with series A, B, the reversal leaves B->left = A and A->left = H. H must then name
  // A as its parent and drop its old left pointer, or H and A would each be the other's left
  // child.
  head->parent = first;
  head->left = nullptr;
  return end;
}
