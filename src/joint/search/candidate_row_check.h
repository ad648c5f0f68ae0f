#pragma once
// The check every operation makes before it applies a candidate row: a row
// that names a phy_tree, branch or point outside the set, or a target tree
// outside the tree list, comes from a broken caller, so it stops the stage
// with a line naming the operation and the row instead of reading past a list.

#include <vector>

class Joint;

// The row's place in the set.
struct candidate_place {
  int tree = -1;    // phy_tree index
  int branch = -1;
  int point = -1;
  int target = -1;  // target tree index (element 5), when it was checked
};

// Checks elements 0..2 and, with check_target, element 5 against `joint`;
// prints the red line and throws StageError when one is out of range.
candidate_place checked_candidate_place(const Joint& joint, const std::vector<double>& row, bool check_target,
                                        const char* where);
