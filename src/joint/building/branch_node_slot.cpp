/*
 * Finds the place of a point among a branch's nodes, which must be sorted by point. With nodes at
 * 5 and 9, point 7 gets slot 1, point 28 slot 2, and 29 is too far. slot is written only for
 * found; an empty list gives 0.
 */
#include "joint/building/branch_node_slot.h"

BranchSlot find_branch_slot(const std::vector<std::pair<virtual_node*, int>>& entries, int point,
                            int last_point, int& slot) {
  const int n = static_cast<int>(entries.size());
  for (int k = 0; k < n; ++k) {
    const int at = entries[static_cast<std::size_t>(k)].second;
    if (point < at) {
      slot = k;
      return BranchSlot::found;
    }
    if (point == at) {
      if (point == last_point) {
        slot = n;
        return BranchSlot::found;
      }
      // A point on a node is judged by the stretch after that node.
      if (k + 1 < n && entries[static_cast<std::size_t>(k + 1)].second == point + 1)
        return BranchSlot::no_room;
      slot = k + 1;
      return BranchSlot::found;
    }
  }
  if (n > 0 && point - entries.back().second >= 20) return BranchSlot::too_far;
  slot = n;
  return BranchSlot::found;
}
