/*
 * Tests that every tree record has exactly one head and repairs records with several by moving the
 * later heads out. The combined check tests, splits and tests again, because a record with no head
 * fails the test yet cannot be mended by splitting.
 */
#include "pipeline/patch/head_check_rules.h"

#include <iostream>

#include "utility/console_colors.h"

bool heads_are_single(const std::vector<virtual_tree>& trees, const HeadCheckLines& lines) {
  bool single = true;
  for (const virtual_tree& tree : trees) {
    if (tree.heads.size() != 1) single = false;
    for (const virtual_node* head : tree.heads)
      if (head != nullptr && head->parent != nullptr) std::cout << error_in_line(lines.check_line, lines.check_where);
  }
  return single;
}

void split_later_heads(std::vector<virtual_tree>& trees, LaterHeadRule rule) {
  // Fixed before the loop, so trees appended below are not visited.
  const std::size_t present = trees.size();
  for (std::size_t i = 0; i < present; ++i) {
    if (trees[i].heads.size() <= 1) continue;
    std::vector<virtual_node*> later(trees[i].heads.begin() + 1, trees[i].heads.end());
    trees[i].heads.resize(1);
    if (!trees[i].tails.empty()) trees[i].tails.resize(1);
    for (virtual_node* head : later) {
      // A null later head passes this test and still gets a record under either rule.
      if (rule == LaterHeadRule::own_tree_if_parentless && head != nullptr && head->parent != nullptr) continue;
      trees.emplace_back(head);  // may reallocate: trees[i] is not held across this
    }
  }
}

void check_heads_with_repair(std::vector<virtual_tree>& trees, const HeadCheckLines& lines, LaterHeadRule rule) {
  if (heads_are_single(trees, lines)) return;
  split_later_heads(trees, rule);
  if (!heads_are_single(trees, lines)) std::cout << error_in_line(lines.repair_line, lines.repair_where);
}
