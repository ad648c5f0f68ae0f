#pragma once
// The one choice rule of the scored target searches: one candidate per target
// tree, then the best and second candidates over the trees, then a pick by
// policy. Every scored search (node targets and their variants, the patch
// connection search, the nearest-node search, the straight searches) hands
// its per-neighbour tables here so that all of them break ties the same way.

#include <vector>

enum class target_policy {
  // Best clearly ahead (best <= 0.5 * second) wins; otherwise the larger
  // cosine, the second on equal cosines.
  cosine_rule,
  // The best, whatever the second's score.
  best_always,
};

// Scores at or above this never become best or second.
constexpr double kNoTargetScore = 1000.0;

struct target_choice {
  int chosen = -1;                    // neighbour index; -1: no target
  int best = -1;                      // neighbour indices of best and second
  int second = -1;
  double best_score = kNoTargetScore; // the best's score, also when the second was chosen
  int tree_count = 0;                 // distinct target trees other than the own tree
  int first_candidate = -1;           // the kept candidate of the lowest target tree id
  // Two or more target trees but no best or no second (only when scores reach
  // 1000): `chosen` is then the best if any, as for a single target tree.
  bool pair_missing = false;
};

// Per-neighbour tables in the kd order (nearest first): score, target tree
// (-1: not a candidate) and cosine (read only under cosine_rule). Neighbours
// whose target is own_tree are left out. Each target tree keeps the
// neighbour of smallest score (a later one replaces it only when strictly
// smaller); best and second are walked in ascending tree id from
// (none, 1000), so equal scores keep the lower tree id as best.
target_choice select_target(const std::vector<double>& score, const std::vector<int>& target,
                            const std::vector<double>& cosine, int own_tree, target_policy policy);
