/*
 * Walks trees of nodes in which a series follows left pointers and a right pointer starts a side
 * series. Some walks find the ends of one series, others collect its nodes and forks, and
 * obtain_nodes combines the series into a whole tree. The guards in the pointer walks count steps
 * so that a cycle of links does not loop forever.
 */
#include <deque>
#include <sstream>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

// Climbs while the node is its parent's counted first child. It then returns the fork the series
// hangs on, or the parentless node at the top when the climb gets that far. A null or parentless n
// gives none.
virtual_node* Merge_Tree::series_head(virtual_node* n) {
  if (n == nullptr || n->parent == nullptr) return nullptr;
  WalkGuard guard("Merge_Tree::series_head");
  virtual_node* c = n;
  while (c->parent != nullptr && counted_left(c->parent) == c) {
    guard.step();
    c = c->parent;
  }
  return c->parent != nullptr ? c->parent.get() : c;
}

// None means that n has no counted first child; n itself is not returned as its own tail.
virtual_node* Merge_Tree::series_tail(virtual_node* n) {
  virtual_node* c = counted_left(n);
  if (c == nullptr) return nullptr;
  WalkGuard guard("Merge_Tree::series_tail");
  while (virtual_node* next = counted_left(c)) {
    guard.step();
    c = next;
  }
  return c;
}

virtual_node* Merge_Tree::side_series_tail(virtual_node* f) {
  virtual_node* first = counted_right(f);
  if (first == nullptr) return nullptr;
  virtual_node* tail = series_tail(first);
  // A side series of one node has no tail below its first node, so that node is the tail.
  return tail != nullptr ? tail : first;
}

void Merge_Tree::collect_chain(virtual_node* n, std::vector<virtual_node*>& forks,
                               std::vector<virtual_node*>& chain, int side) {
  virtual_node* c = side == 1 ? n->left : n->right;
  // The first node must name n as its parent; otherwise the chain stays empty, unlike in the
  // inclusive walk.
  if (c == nullptr || c->parent != n) return;
  WalkGuard guard("Merge_Tree::collect_chain");
  while (c != nullptr) {
    guard.step();
    chain.push_back(c);
    if (counted_right(c) != nullptr) forks.push_back(c);
    c = counted_left(c);
  }
}

void Merge_Tree::collect_chain_inclusive(virtual_node* n, std::vector<virtual_node*>& forks,
                                         std::vector<virtual_node*>& chain, int side) {
  virtual_node* prev = n;
  virtual_node* c = side == 1 ? n->left : n->right;
  WalkGuard guard("Merge_Tree::collect_chain");
  while (c != nullptr) {
    guard.step();
    chain.push_back(c);
    // The node is already in the chain, but leaving here keeps it out of forks, so a side series
    // that belongs to another place is not walked from this one.
    if (c->parent != prev) return;
    if (counted_right(c) != nullptr) forks.push_back(c);
    prev = c;
    c = c->left;
  }
}

// The head must have a first child and no second one, or the stage ends. The result lists the
// head, its own series, and then the side series breadth-first in the order their forks were met.
std::vector<virtual_node*> Merge_Tree::obtain_nodes(virtual_node* head) {
  if (counted_left(head) == nullptr || counted_right(head) != nullptr) {
    std::ostringstream line;
    line << red << "error head" << " in " << 4105 << " " << "Merge_Tree::obtain_nodes" << reset << "\n";
    fail_stage(line.str());
  }
  std::vector<virtual_node*> result{head};
  std::deque<virtual_node*> queue{head};
  WalkGuard guard("Merge_Tree::obtain_nodes");
  while (!queue.empty()) {
    virtual_node* front = queue.front();
    // Only the head's series starts on the left; a queued fork had its left chain listed when it
    // was met, so just its right side remains.
    virtual_node* c = front == head ? counted_left(head) : counted_right(front);
    while (c != nullptr) {
      guard.step();
      result.push_back(c);
      if (counted_right(c) != nullptr) queue.push_back(c);
      c = counted_left(c);
    }
    queue.pop_front();
  }
  return result;
}

void Joint::collect_all_nodes(std::vector<virtual_node*>& out, const std::vector<virtual_tree>& trees) {
  out.clear();
  for (const virtual_tree& tree : trees) out.insert(out.end(), tree.nodes.begin(), tree.nodes.end());
}
