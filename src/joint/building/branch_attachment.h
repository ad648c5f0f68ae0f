#pragma once
// Where a branch hangs on its parent branch in the node tree: the one rule of
// the node-tree builder, also used to foresee which branches of a crowded
// parent would find no free point.

#include <map>
#include <vector>

#include "joint/model/joint_records.h"

struct BranchAttachment {
  int error_line = 0;  // 0, or the builder's error line (68, 81, 93)
  int parent = -1;     // branch the head hangs on
  int point = -1;      // point asked for on it, before probing
};

// Resolves branch d's head pair: a head at point 0 of branch 0 moves to point
// 1, at point 0 of another branch to where that branch hangs (climbing on
// while that is a first point too; 81 for a loop of head pairs).
BranchAttachment resolve_attachment(const std::vector<branch>& branches, int d);

// The first free key from `point`: downward to 1, then upward. -1 when the
// probe passes the parent's last point (`point_count` - 1).
int probe_free_key(const std::map<int, int>& taken, int point, int point_count);
