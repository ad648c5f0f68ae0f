#include "joint/building/branch_attachment.h"

namespace {

bool valid_branch(const std::vector<branch>& branches, int e) {
  return e >= 0 && static_cast<std::size_t>(e) < branches.size();
}

}  // namespace

BranchAttachment resolve_attachment(const std::vector<branch>& branches, int d) {
  int e = branches[static_cast<std::size_t>(d)].head_tail_info[0].first;
  int f = branches[static_cast<std::size_t>(d)].head_tail_info[0].second;
  if (e == -1) return {68, e, f};
  if (!valid_branch(branches, e)) return {93, e, f};
  // A head at point 0 of a branch other than 0 hangs where that branch
  // hangs; that may again be the first point of a branch (forks on
  // consecutive points of a valid table), so the climb goes on until it
  // reaches another point or branch 0. Only a loop of head pairs, which no
  // table gives, is refused.
  for (std::size_t climbs = 0; f == 0 && e != 0; ++climbs) {
    if (climbs == branches.size()) return {81, e, f};
    const auto& up = branches[static_cast<std::size_t>(e)].head_tail_info[0];
    e = up.first;
    f = up.second;
    if (!valid_branch(branches, e)) return {93, e, f};
  }
  if (f == 0) f = 1;
  if (f < 0 || f >= branches[static_cast<std::size_t>(e)].pts.cols()) return {93, e, f};
  return {0, e, f};
}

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
