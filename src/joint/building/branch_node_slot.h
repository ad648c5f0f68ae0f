#pragma once
// The one rule by which a point of a branch is placed among the nodes lying on
// that branch (branch::branch_nodes, sorted by point index), shared by the
// tree-id queries: a point between two nodes belongs to the stretch they bound.

#include <utility>
#include <vector>

struct virtual_node;

enum class BranchSlot {
  found,    // slot holds the position of the first node after the point (count: after all)
  no_room,  // the point sits on a node whose next point holds the next node
  too_far   // the point lies 20 or more points past the last node
};

// Places point `point` of a branch whose last point index is `last_point`.
BranchSlot find_branch_slot(const std::vector<std::pair<virtual_node*, int>>& entries, int point,
                            int last_point, int& slot);
