/*
 * Visits a tree's series from a queue that grows while it is being read, collecting each chain
 * before the visitor sees it.
 */
#include "joint/walk/tree_series_walk.h"

#include <cstddef>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"

void for_each_tree_series(
    virtual_node* head, int first_side,
    const std::function<void(virtual_node*, const std::vector<virtual_node*>&, bool)>& visit) {
  if (head == nullptr) return;
  WalkGuard guard("tree series walk");
  std::vector<virtual_node*> queue{head};
  // Indexing stays valid when the insert below reallocates the queue, which would invalidate an
  // iterator.
  for (std::size_t front = 0; front < queue.size(); ++front) {
    guard.step();
    virtual_node* start = queue[front];
    std::vector<virtual_node*> chain;
    std::vector<virtual_node*> forks;
    Merge_Tree::collect_chain_inclusive(start, forks, chain, front == 0 ? first_side : 2);
    // Forks are queued before the visit, so the visitor cannot change which forks of this chain
    // are served.
    queue.insert(queue.end(), forks.begin(), forks.end());
    visit(start, chain, front == 0);
  }
}
