// Root repair of a patch tree record with any number of heads: every head's
// main series is turned toward its better root, or re-hung where its first
// link already points.

#include "joint/merge_tree.h"

#include <iostream>

#include "joint/edit/main_series_roots.h"
#include "utility/console_colors.h"

void Merge_Tree::modify_potential_roots_in_trees(const skeleton_data& skel, virtual_tree& tree) {
  if (tree.heads.empty()) return;
  tree.tails.assign(tree.heads.size(), nullptr);
  std::vector<int> rehung;
  for (std::size_t j = 0; j < tree.heads.size(); ++j) {
    virtual_node* h = tree.heads[j];
    if (h->left == nullptr) {
      tree.tails[j] = h;
      continue;
    }
    const main_series_walk walk = walk_main_series(skel, h, fork_weighting::every_fork, false);
    const bool acts = walk.rehang_at != nullptr || walk.turn();
    if (acts && !series_turn_possible(walk, h)) {
      // The climb would run past this head: the series stays as it is.
      std::cout << error_in_line(2385, "Merge_Tree::modify_potential_roots_in_trees");
      continue;
    }
    if (walk.rehang_at != nullptr) {
      if (!rehang_slot_free(walk.rehang_at)) {
        std::cout << rehang_refused_line("Merge_Tree::modify_potential_roots_in_trees");
        continue;
      }
      rehang_series_at(h, walk.rehang_at);
      rehung.push_back(static_cast<int>(j));
    } else if (walk.turn()) {
      turn_series_at(walk.end);
      tree.tails[j] = h;
      tree.heads[j] = walk.end;
    } else {
      tree.tails[j] = walk.end;
    }
  }
  for (auto it = rehung.rbegin(); it != rehung.rend(); ++it) {
    tree.heads.erase(tree.heads.begin() + *it);
    tree.tails.erase(tree.tails.begin() + *it);
  }
}
