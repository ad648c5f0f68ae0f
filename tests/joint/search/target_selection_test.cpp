#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/search/target_selection.h"

namespace {

struct Case {
  const char* name;
  std::vector<double> score;
  std::vector<int> target;
  std::vector<double> cosine;
  target_policy policy;
  int chosen;
  double best_score;
  int tree_count;
  bool pair_missing;
};

TEST(TargetSelection, ChoosesByScoreThenCosineWithTheTieRules) {
  const auto C = target_policy::cosine_rule;
  const auto B = target_policy::best_always;
  const Case cases[] = {
      {"nothing", {}, {}, {}, C, -1, 1000.0, 0, false},
      {"only the own tree", {1.0, 2.0}, {7, 7}, {1, 1}, C, -1, 1000.0, 0, false},
      {"one tree", {2.0, 1.0}, {-1, 3}, {0, 0.9}, C, 1, 1.0, 1, false},
      {"best clearly ahead (1, 3)", {1.0, 3.0}, {4, 5}, {0.6, 0.9}, C, 0, 1.0, 2, false},
      {"exactly half (1.5, 3)", {1.5, 3.0}, {4, 5}, {0.6, 0.9}, C, 0, 1.5, 2, false},
      {"close scores, larger cosine best", {2.0, 3.0}, {4, 5}, {0.9, 0.6}, C, 0, 2.0, 2, false},
      {"close scores, larger cosine second", {2.0, 3.0}, {4, 5}, {0.6, 0.9}, C, 1, 2.0, 2, false},
      {"equal cosines go to the second", {2.0, 3.0}, {4, 5}, {0.7, 0.7}, C, 1, 2.0, 2, false},
      // Equal scores: the lower tree id is best, so equal cosines pick the
      // higher id although it comes first in the kd order.
      {"equal scores", {2.0, 2.0}, {9, 4}, {0.7, 0.7}, C, 0, 2.0, 2, false},
      {"best always ignores the second", {2.0, 3.0}, {4, 5}, {0.6, 0.9}, B, 0, 2.0, 2, false},
      // Per tree: the nearer neighbour keeps its place on an equal score, a
      // strictly smaller later score replaces it.
      {"per tree equal keeps nearer", {1.0, 1.0, 5.0}, {4, 4, 6}, {0.6, 0.9, 0.9}, C, 0, 1.0, 2, false},
      {"per tree smaller replaces", {3.0, 1.0, 5.0}, {4, 4, 6}, {0.6, 0.9, 0.9}, C, 1, 1.0, 2, false},
      {"lone 1000 is no target", {1000.0}, {4}, {1}, C, -1, 1000.0, 1, false},
      {"second missing", {2.0, 1000.0}, {4, 5}, {0.6, 0.9}, C, 0, 2.0, 2, true},
      {"both missing", {1000.0, 1200.0}, {4, 5}, {0.6, 0.9}, B, -1, 1000.0, 2, true},
  };
  for (const Case& c : cases) {
    const target_choice got = select_target(c.score, c.target, c.cosine, 7, c.policy);
    EXPECT_EQ(got.chosen, c.chosen) << c.name;
    EXPECT_DOUBLE_EQ(got.best_score, c.best_score) << c.name;
    EXPECT_EQ(got.tree_count, c.tree_count) << c.name;
    EXPECT_EQ(got.pair_missing, c.pair_missing) << c.name;
  }
}

TEST(TargetSelection, ReportsBestSecondAndTheLowestTreesCandidate) {
  // Trees 8 (score 2), 3 (score 6), 5 (score 4): best 8, second 5, lowest id 3.
  const target_choice got = select_target({2.0, 6.0, 4.0}, {8, 3, 5}, {0.9, 0.9, 0.8}, -1,
                                          target_policy::cosine_rule);
  EXPECT_EQ(got.best, 0);
  EXPECT_EQ(got.second, 2);
  EXPECT_EQ(got.first_candidate, 1);
  EXPECT_EQ(got.chosen, 0);  // 2 <= 0.5 * 4: the best, whatever the cosines
}

}  // namespace
