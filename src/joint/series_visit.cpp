/*
 * Visits a head's series and then, breadth first, each series that starts at a fork collected
 * along the way, with one WalkGuard step per series.
 */
#include "joint/series_visit.h"

#include <deque>

#include "joint/merge_tree.h"
#include "joint/walk_guard.h"

void for_each_series_inclusive(virtual_node* head,
                               const std::function<void(virtual_node*, const std::vector<virtual_node*>&)>& visit,
                               const char* where) {
  std::deque<virtual_node*> queue{head};
  WalkGuard guard(where);
  bool first = true;
  while (!queue.empty()) {
    guard.step();
    virtual_node* start = queue.front();
    queue.pop_front();
    std::vector<virtual_node*> forks;
    std::vector<virtual_node*> chain;
    Merge_Tree::collect_chain_inclusive(start, forks, chain, first ? 1 : 2);
    first = false;
    // Forks are queued before visit runs, so visit must leave those nodes alive.
    queue.insert(queue.end(), forks.begin(), forks.end());
    visit(start, chain);
  }
}
