// A short parent branch can carry more side branches than it has free node
// positions. Rather than refusing a valid tree, such a branch (with everything
// that hangs on it) becomes a tree of its own, so no point is lost.

#include <iostream>

#include "joint/building/branch_attachment.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"

namespace {

// The branches of `keep` (in order) as a list of their own: branch ids and head
// pairs renumbered, the first branch's head cleared when it is a new root.
std::vector<branch> renumbered(std::vector<branch>& all, const std::vector<int>& keep, bool new_root) {
  std::vector<int> new_index(all.size(), -1);
  for (std::size_t k = 0; k < keep.size(); ++k) new_index[static_cast<std::size_t>(keep[k])] = static_cast<int>(k);
  std::vector<branch> list;
  list.reserve(keep.size());
  for (std::size_t k = 0; k < keep.size(); ++k) {
    branch b = std::move(all[static_cast<std::size_t>(keep[k])]);
    b.branch_id = static_cast<int>(k);
    auto& head = b.head_tail_info[0];
    if (k == 0 && new_root)
      head = {-1, -1};
    else if (head.first >= 0 && static_cast<std::size_t>(head.first) < all.size())
      head.first = new_index[static_cast<std::size_t>(head.first)];
    list.push_back(std::move(b));
  }
  return list;
}

}  // namespace

std::vector<std::vector<branch>> Merge_Tree::split_crowded_branches(std::vector<branch>& branches) {
  const int J = static_cast<int>(branches.size());
  std::vector<std::map<int, int>> taken(branches.size());
  for (std::size_t b = 0; b < branches.size(); ++b) taken[b] = branches[b].cross_pos;
  // -1: stays; otherwise the branch whose new tree it joins.
  std::vector<int> group(branches.size(), -1);
  std::vector<int> roots;
  for (int d = 1; d < J; ++d) {
    const int head = branches[static_cast<std::size_t>(d)].head_tail_info[0].first;
    if (head >= 0 && head < J && group[static_cast<std::size_t>(head)] != -1) {
      group[static_cast<std::size_t>(d)] = group[static_cast<std::size_t>(head)];
      continue;
    }
    const BranchAttachment at = resolve_attachment(branches, d);
    if (at.error_line != 0) return {};  // the builder reports it
    auto& parent_keys = taken[static_cast<std::size_t>(at.parent)];
    const int key = probe_free_key(parent_keys, at.point,
                                   static_cast<int>(branches[static_cast<std::size_t>(at.parent)].pts.cols()));
    if (key >= 0) {
      parent_keys[key] = d;
      continue;
    }
    group[static_cast<std::size_t>(d)] = d;
    roots.push_back(d);
    const Eigen::Vector3d first = branches[static_cast<std::size_t>(d)].pts.col(0);
    std::cout << yellow << "branch " << d << " at (" << first.x() << ", " << first.y() << ", " << first.z()
              << ") finds no free point on branch " << at.parent << " and becomes a tree of its own"
              << reset << std::endl;
  }
  if (roots.empty()) return {};

  std::vector<std::vector<branch>> split;
  for (int root : roots) {
    std::vector<int> members;
    for (int d = 0; d < J; ++d)
      if (group[static_cast<std::size_t>(d)] == root) members.push_back(d);
    split.push_back(renumbered(branches, members, true));
  }
  std::vector<int> stay;
  for (int d = 0; d < J; ++d)
    if (group[static_cast<std::size_t>(d)] == -1) stay.push_back(d);
  branches = renumbered(branches, stay, false);
  return split;
}
