/*
 * Works out which point of which branch another branch hangs on, and finds a free key near such a
 * point.
 */
#include "joint/branch_attachment.h"

namespace {

bool valid_branch(const std::vector<branch>& branches, int e) {
  return e >= 0 && static_cast<std::size_t>(e) < branches.size();
}

}  // namespace

// d must be a valid index. If d's head pair is (3, 0) and branch 3's is (1, 7), the result is
// branch 1, point 7; the climb takes one step only.
BranchAttachment resolve_attachment(const std::vector<branch>& branches, int d) {
  int e = branches[static_cast<std::size_t>(d)].head_tail_info[0].first;
  int f = branches[static_cast<std::size_t>(d)].head_tail_info[0].second;
  if (e == -1) return {68, e, f};
  if (!valid_branch(branches, e)) return {93, e, f};
  if (f == 0) {
    if (e == 0) {
      f = 1;
    } else {
      const auto& up = branches[static_cast<std::size_t>(e)].head_tail_info[0];
      if (up.second == 0) return {81, e, f};
      e = up.first;
      f = up.second;
      if (!valid_branch(branches, e)) return {93, e, f};
    }
  }
  if (f < 0 || f >= branches[static_cast<std::size_t>(e)].pts.cols()) return {93, e, f};
  return {0, e, f};
}

// With 4 and 5 taken, a start at 5 gives 3. With 1 and 2 taken, a start at 2 goes down to 1,
// turns, and climbs to 3.
int probe_free_key(const std::map<int, int>& taken, int point, int point_count) {
  int i = point;
  bool upward = false;
  while (taken.count(i)) {
    if (!upward && i > 1) {
      --i;
    } else {
      upward = true;
      ++i;
    }
    if (i >= point_count) return -1;
  }
  return i;
}
