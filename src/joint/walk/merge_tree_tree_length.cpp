// Tree sizes in point steps along the branches, never in spatial units.

#include <cstdlib>
#include <iostream>

#include "joint/merge_tree.h"
#include "joint/walk/tree_series_walk.h"
#include "utility/console_colors.h"

namespace {

// The branch a stretch lies on, or none when its indices name no branch.
const branch* stretch_branch(const skeleton_data& skel, const seg_id& s) {
  // Negative indices are refused before the casts, which would turn them into large positive ones.
  // The returned pointer refers into skel and is valid only as long as its branches stay in place.
  if (s.tree < 0 || static_cast<std::size_t>(s.tree) >= skel.phy_trees.size()) return nullptr;
  const auto& branches = skel.phy_trees[static_cast<std::size_t>(s.tree)].branches;
  if (s.branch < 0 || static_cast<std::size_t>(s.branch) >= branches.size()) return nullptr;
  return &branches[static_cast<std::size_t>(s.branch)];
}

}  // namespace

// Adds to counter without resetting it, which lets count_serias sum over all series. A link that
// is unset or has no length counts as 1, so links of 4 steps, 0 steps and no common branch add 4 +
// 1 + 1 = 6.
void Merge_Tree::count_serias_num(virtual_node* start, std::vector<virtual_node*> series,
                                  const skeleton_data& skel, int& counter) {
  const virtual_node* prev = start;
  for (const virtual_node* n : series) {
    const seg_id s = obtain_seg_id_in_trees2(prev, n, false);
    if (s.unset() || s.from == s.to) {
      counter += 1;
    } else {
      const branch* on = stretch_branch(skel, s);
      // Without a branch the last index is -1, so the range test below fails for every point
      // index.
      const long last = on == nullptr ? -1 : static_cast<long>(on->pts.cols()) - 1;
      if (s.from > last || s.to > last || s.from < 0 || s.to < 0) {
        std::cout << static_cast<const void*>(prev) << " " << static_cast<const void*>(n) << std::endl;
        std::cout << error_in_line(5510, "Merge_Tree::count_serias_num");
        // The rest of this series is dropped, while the links already added stay in counter.
        return;
      }
      counter += std::abs(s.from - s.to);
    }
    prev = n;
  }
}

int Merge_Tree::count_serias(virtual_node* head, const skeleton_data& skel) {
  int counter = 0;
  for_each_tree_series(
      head, 1,
      [&](virtual_node* start, const std::vector<virtual_node*>& chain, bool) {
        count_serias_num(start, chain, skel, counter);
      });
  return counter;
}

// Unlike count_serias, this needs no skeleton, makes no range check and adds nothing for unset or
// zero-length links: links of 4 steps, 0 steps and no common branch give 4 here. A tree without
// heads has length 0.
int Merge_Tree::compute_tree_length(const virtual_tree& tree) {
  if (tree.heads.empty()) return 0;
  int length = 0;
  for_each_tree_series(
      tree.heads[0], 1,
      [&](virtual_node* start, const std::vector<virtual_node*>& chain, bool) {
        const virtual_node* prev = start;
        for (const virtual_node* n : chain) {
          const seg_id s = obtain_seg_id_in_trees2(prev, n, false);
          if (!s.unset()) length += std::abs(s.from - s.to);
          prev = n;
        }
      });
  return length;
}
