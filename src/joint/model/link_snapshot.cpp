/*
 * Saves the three links of chosen nodes as plain pointers and writes them back on request. The add
 * calls have to come before the first change, because a node is recorded once and its first
 * recording stays. The order of restoring does not matter, since each entry holds only its own
 * node's links.
 */
#include "joint/model/link_snapshot.h"

#include <algorithm>

#include "joint/model/joint_records.h"
#include "joint/model/walk_guard.h"

void link_snapshot::add(virtual_node* node) {
  if (node == nullptr) return;
  const bool known =
      std::any_of(m_saved.begin(), m_saved.end(), [node](const saved& s) { return s.node == node; });
  if (!known) m_saved.push_back({node, node->parent, node->left, node->right});
}

void link_snapshot::add_series(virtual_node* head) {
  WalkGuard guard("link_snapshot::add_series");
  virtual_node* n = head;
  virtual_node* prev = nullptr;
  while (n != nullptr && (prev == nullptr || n->parent == prev)) {
    guard.step();
    add(n);
    add(n->parent);
    add(n->right);
    prev = n;
    n = n->left;
  }
  add(n);  // the node a reversal may hang the series' far end on
}

void link_snapshot::add_path_up(virtual_node* node, const virtual_node* top) {
  WalkGuard guard("link_snapshot::add_path_up");
  for (virtual_node* n = node; n != nullptr; n = n->parent) {
    guard.step();
    add(n);
    if (n == top) break;
  }
}

void link_snapshot::restore() const {
  for (const saved& s : m_saved) {
    // These are ordinary link writes, so an open link_journal notes the restoring too.
    s.node->parent = s.parent;
    s.node->left = s.left;
    s.node->right = s.right;
  }
}
