// Group merging along index pairs, cost-connected components, and the group
// merge after the assignment.

#include "localtrace/adjacency_records_kit.h"
#include "localtrace/connect.h"
#include "utility/stage_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Lists = std::vector<std::vector<int>>;

namespace {

// The state before any merge, each index in its own group: m = 3 gives {0}, {1}, {2}.
Lists singles(int m) {
  Lists l;
  for (int i = 0; i < m; ++i) l.push_back({i});
  return l;
}

} // namespace

TEST(AdjacencyMerge, ComponentsComeInOrderOfTheirSmallestNode) {
  Connect engine(records_kit::box(0, 100));
  Lists lists = singles(4);
  engine.merge_paired_groups({}, lists);
  EXPECT_EQ(lists, singles(4));

  lists = singles(4);
  // The flat list is read two at a time: (0, 2) and (2, 1) join 0, 1 and 2 through 2, and 3 stays
  // alone.
  engine.merge_paired_groups({0, 2, 2, 1}, lists);
  EXPECT_EQ(lists, (Lists{{0, 1, 2}, {3}}));

  lists = singles(5);
  // The pair (3, 3) is valid and joins nothing. {1, 4} stands before {2} because its smallest
  // member is 1.
  engine.merge_paired_groups({4, 1, 3, 3}, lists);
  EXPECT_EQ(lists, (Lists{{0}, {1, 4}, {2}, {3}}));
}

TEST(AdjacencyMerge, BrokenPairListsThrowWithTheirLine) {
  Connect engine(records_kit::box(0, 100));
  // The first list has an odd length; the second names index 7 when there are only three groups.
  for (const std::vector<int>& pairs : {std::vector<int>{0, 1, 2}, std::vector<int>{0, 7}}) {
    Lists lists = singles(3);
    testing::internal::CaptureStdout();
    EXPECT_THROW(engine.merge_paired_groups(pairs, lists), StageError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connect line 2522 pair wrong. \n");
  }
}

TEST(AdjacencyMerge, GrowComponentIsBreadthFirstAndStrictlyBelowThreshold) {
  Connect engine(records_kit::box(0, 100));
  // 0 - 3 (5), 0 - 1 (exactly 20: not joined), 3 - 1 (2), 3 - 4 (19.9), 2 alone.
  Eigen::MatrixXd c = Eigen::MatrixXd::Constant(5, 5, 40.0);
  // Sets both halves to keep the matrix symmetric. Pairs not set stay at 40, above the threshold
  // of 20.
  auto set = [&](int a, int b, double v) { c(a, b) = v; c(b, a) = v; };
  set(0, 3, 5.0);
  set(0, 1, 20.0);
  set(3, 1, 2.0);
  set(3, 4, 19.9);
  std::vector<int> remaining{0, 1, 2, 3, 4};
  std::vector<int> component;
  engine.grow_component(c, 20.0, remaining, component, 0);
  // Node 1 comes after 3 because it joins through 3 at cost 2; its direct cost to 0 is exactly 20,
  // which is not below the threshold.
  EXPECT_EQ(component, (std::vector<int>{0, 3, 1, 4}));
  EXPECT_EQ(remaining, (std::vector<int>{2}));

  testing::internal::CaptureStdout();
  std::vector<int> other;
  // Only 2 remains after the first call, so a start at 4 must throw.
  EXPECT_THROW(engine.grow_component(c, 20.0, remaining, other, 4), StageError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "4 2");
}

TEST(AdjacencyMerge, RelabelGroupsJoinsTheGroupsOfMatchedEnds) {
  Connect engine(records_kit::box(0, 100));
  engine.cluster_count = 5;
  engine.groups = {{0}, {3, 1}, {2}, {4}};
  // Free ends 0..7, two per group. End 1 (group 0) matched to end 6 (group 3)
  // as a row; end 2 (group 1) to end 5 (group 2) as a column.
  const int n = 8;
  // The value n stands for no match. End e belongs to group e / 2, so 1 with 6 joins groups 0 and
  // 3, and 2 with 5 joins groups 1 and 2.
  engine.row_match.assign(2 * n, n);
  engine.col_match.assign(2 * n, n);
  engine.row_match[1] = 6;
  engine.col_match[2] = 5;
  engine.relabel_groups();
  // Members keep their listed order, so 3 stays ahead of 1.
  EXPECT_EQ(engine.groups, (Lists{{0, 4}, {3, 1, 2}}));
  EXPECT_EQ(engine.group_copy, engine.groups);

  // Groups that lose a cluster fail the label check.
  engine.cluster_count = 6;
  // With every end unmatched, the count alone causes the failure: the groups hold five clusters
  // against a cluster_count of 6.
  engine.row_match.assign(2 * n, n);
  engine.col_match.assign(2 * n, n);
  engine.groups = {{0}, {3, 1}, {2}, {4}};
  testing::internal::CaptureStdout();
  EXPECT_THROW(engine.relabel_groups(), StageError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Connect line 1736 error label num.\n");
}
