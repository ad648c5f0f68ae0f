// Linking two boundary nodes of different trees so that the trees become one.
// Every refusal is decided before a link changes: a refused pair leaves both
// trees exactly as they were.

#include <iostream>
#include <vector>

#include "joint/joint.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

const char* const kWhere = "Joint::connect_nodes";

// A child slot of a node: its first or second link.
struct child_slot {
  virtual_node* node = nullptr;
  bool first = true;
  explicit operator bool() const { return node != nullptr; }
  void put(virtual_node* child) const {
    if (first)
      node->left = child;
    else
      node->right = child;
  }
};

// The slot of `n` that can take another child: the first when it holds no
// counted child, else the second; none when both hold counted children.
child_slot free_child_slot(virtual_node* n) {
  if (!Joint::node_left_child(n)) return {n, true};
  if (!Joint::node_right_child(n)) return {n, false};
  return {};
}

// The path from n up its series while each node is its parent's first child;
// n first, the series' first node last.
std::vector<virtual_node*> path_to_series_start(virtual_node* n) {
  WalkGuard guard(kWhere);
  std::vector<virtual_node*> path{n};
  while (path.back()->parent && path.back()->parent->left == path.back()) {
    guard.step();
    path.push_back(path.back()->parent);
  }
  return path;
}

// Re-roots n's tree at n (the path above n turned round, the old head last
// with no first child) and hangs n in `slot` of `target`.
void rehang(const std::vector<virtual_node*>& path, virtual_node* target, const child_slot& slot) {
  virtual_node* n = path.front();
  for (std::size_t i = 1; i < path.size(); ++i) {
    path[i]->parent = path[i - 1];
    path[i]->left = i + 1 < path.size() ? path[i + 1] : nullptr;
  }
  n->left = path.size() > 1 ? path[1] : nullptr;
  n->parent = target;
  slot.put(n);
}

// Two heads: q's main series is turned round so that its far end leads, and p
// hangs below q. The walk is checked first: a walk stopping at a foreign node
// whose first slot holds another node and whose second child counts would
// have to overwrite that child, so the pair is refused.
Joint::link_result link_heads(virtual_node* p, virtual_node* q) {
  WalkGuard check(kWhere);
  virtual_node* prev = q;
  virtual_node* n = q->left;
  while (n && n->parent == prev) {
    check.step();
    prev = n;
    n = n->left;
  }
  if (n && n->left && n->left != prev && Joint::node_right_child(n)) return {-1, nullptr};

  virtual_node* const old_left = q->left;
  virtual_node* new_head = nullptr;
  prev = q;
  n = q->left;
  while (n && n->parent == prev) {
    virtual_node* next = n->left;
    n->parent = next;
    n->left = prev;
    if (!next) new_head = n;
    prev = n;
    n = next;
  }
  if (n) {  // stopped at a node that is not the previous node's child
    if (!n->left)
      n->left = prev;
    else if (n->left != prev)
      n->right = prev;
  }
  q->parent = old_left;
  q->left = p;
  p->parent = q;
  return {3, new_head};
}

}  // namespace

Joint::link_result Joint::connect_nodes(virtual_node* p, virtual_node* q) {
  if (!p->parent && q->parent) {
    const child_slot slot = free_child_slot(q);
    if (!slot) return {-1, nullptr};
    slot.put(p);
    p->parent = q;
    return {0, nullptr};
  }
  if (p->parent && !q->parent) {
    const child_slot slot = free_child_slot(p);
    if (!slot) return {-1, nullptr};
    slot.put(q);
    q->parent = p;
    return {1, nullptr};
  }
  if (!p->parent && !q->parent) return link_heads(p, q);

  const std::vector<virtual_node*> path_p = path_to_series_start(p);
  if (!path_p.back()->parent) {
    const child_slot slot = free_child_slot(q);
    if (!slot) {
      std::cout << error_in_line(6787, kWhere);
      return {-1, nullptr};
    }
    rehang(path_p, q, slot);
    return {2, nullptr};
  }
  const std::vector<virtual_node*> path_q = path_to_series_start(q);
  if (!path_q.back()->parent) {
    const child_slot slot = free_child_slot(p);
    if (!slot) {
      std::cout << error_in_line(6810, kWhere);
      return {-1, nullptr};
    }
    rehang(path_q, p, slot);
    return {2, nullptr};
  }
  return {-1, nullptr};
}
