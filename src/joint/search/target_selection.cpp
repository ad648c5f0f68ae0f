/*
 * Reduces per-neighbour scores to one winning neighbour in two passes. The first keeps one
 * neighbour for each foreign tree, so two places in the same tree cannot be best and second. The
 * second finds the two lowest scores among those trees, and the policy matters only when both
 * exist.
 */
#include "joint/search/target_selection.h"

#include <cstddef>
#include <map>

target_choice select_target(const std::vector<double>& score, const std::vector<int>& target,
                            const std::vector<double>& cosine, int own_tree, target_policy policy) {
  // Ordered by tree id: the walk order of the best/second pass.
  std::map<int, int> kept;
  for (std::size_t i = 0; i < target.size() && i < score.size(); ++i) {
    const int tree = target[i];
    if (tree == -1 || tree == own_tree) continue;
    auto it = kept.find(tree);
    if (it == kept.end())
      kept.emplace(tree, static_cast<int>(i));
    else if (score[i] < score[static_cast<std::size_t>(it->second)])
      it->second = static_cast<int>(i);
  }

  target_choice choice;
  choice.tree_count = static_cast<int>(kept.size());
  if (kept.empty()) return choice;
  choice.first_candidate = kept.begin()->second;

  double second_score = kNoTargetScore;
  for (const auto& entry : kept) {
    const double s = score[static_cast<std::size_t>(entry.second)];
    // The old best moves to second before it is overwritten: scores 5 then 2 end as best 2, second
    // 5.
    if (s < choice.best_score) {
      choice.second = choice.best;
      second_score = choice.best_score;
      choice.best = entry.second;
      choice.best_score = s;
    } else if (s < second_score) {
      choice.second = entry.second;
      second_score = s;
    }
  }

  if (choice.tree_count == 1) {
    choice.chosen = choice.best;
    return choice;
  }
  if (choice.best == -1 || choice.second == -1) {
    choice.pair_missing = true;
    choice.chosen = choice.best;
    return choice;
  }
  // Best 2 against second 5 is clear, as 2 <= 2.5; best 3 goes on to the cosines.
  if (policy == target_policy::best_always || choice.best_score <= 0.5 * second_score) {
    choice.chosen = choice.best;
    return choice;
  }
  const auto b = static_cast<std::size_t>(choice.best);
  const auto s = static_cast<std::size_t>(choice.second);
  // Unless both have a cosine, the second is chosen.
  const bool best_has_cosine = b < cosine.size() && s < cosine.size();
  choice.chosen = (best_has_cosine && cosine[b] > cosine[s]) ? choice.best : choice.second;
  return choice;
}
