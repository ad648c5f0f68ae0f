// The 0-1 assignment step on hand-made ends: components, re-pricing, the
// assignment, border release, short-group re-pairing and group paths.

#include "localtrace/adjacency_records_kit.h"
#include "localtrace/connect.h"
#include "localtrace/skeletonise.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using records_kit::box;
using records_kit::install;
using records_kit::rod;
using records_kit::unit;
using V = Eigen::Vector3d;
using Lists = std::vector<std::vector<int>>;

namespace {

void first_pass_and_match(Connect& engine, const std::vector<ClusterRecord>& records) {
  install(engine, records);
  engine.connect();
  ASSERT_TRUE(engine.match_0_1());
}

} // namespace

TEST(Match, OneChainJoinsNothing) {
  Connect engine(box(-10000, 10000));
  first_pass_and_match(engine, {rod(V(0, 0, 0), V(10, 0, 0)), rod(V(12.5, 0, 0), V(22.5, 0, 0))});
  EXPECT_EQ(engine.groups, (Lists{{0, 1}}));
  EXPECT_EQ(engine.free_ends, (std::vector<ClusterEnd>{{0, 0}, {1, 1}}));
  EXPECT_EQ(engine.costs(0, 1), 100.0);
  for (int i = 0; i < 2; ++i) EXPECT_GE(engine.row_match[static_cast<std::size_t>(i)], 2);
  EXPECT_EQ(engine.clusters[0].partner[0].first, -1);
  ASSERT_EQ(engine.group_records.size(), 1u);
  EXPECT_DOUBLE_EQ(engine.group_records[0].end_gap, 22.5);
}

TEST(Match, TwoFacingEndsAcrossAGapAreJoinedBothWays) {
  Connect engine(box(-10000, 10000));
  first_pass_and_match(engine, {rod(V(0, 0, 0), V(10, 0, 0)), rod(V(16, 0, 0), V(26, 0, 0))});
  EXPECT_EQ(engine.groups, (Lists{{0, 1}}));
  EXPECT_EQ(engine.group_copy, engine.groups);
  EXPECT_EQ(engine.row_match[1], 2);
  EXPECT_EQ(engine.row_match[2], 1);
  EXPECT_EQ(engine.col_match[1], 2);
  EXPECT_EQ(engine.clusters[0].partner[1], ClusterEnd(1, 0));
  EXPECT_EQ(engine.clusters[1].partner[0], ClusterEnd(0, 1));
  EXPECT_EQ(engine.clusters[0].linked_ends[1], (std::set<ClusterEnd>{{1, 0}}));
  EXPECT_EQ(engine.clusters[0].partner[0].first, -1);
}

TEST(Match, ThreeEndComponentIsRepricedAndSolved) {
  // A points +x at the origin, B faces it 4 further on, C lies up and ahead
  // of A facing it. A-B and A-C are cheap, B-C is not; the best assignment
  // pairs A with B and leaves C free.
  const V c_end(6, 5, 0);
  Connect engine(box(-10000, 10000));
  first_pass_and_match(engine, {rod(V(0, 0, 0), V(-10, 0, 0)), rod(V(4, 0, 0), V(14, 0, 0)),
                                rod(c_end, c_end + 10.0 * unit(c_end))});
  const int n = 6;
  EXPECT_EQ(engine.row_match[0], 2);
  EXPECT_EQ(engine.row_match[2], 0);
  EXPECT_EQ(engine.col_match[0], 2);
  EXPECT_EQ(engine.col_match[2], 0);
  EXPECT_GE(engine.row_match[4], n);
  EXPECT_GE(engine.col_match[4], n);
  // Every pair of the component now holds its match cost, also A-B, which
  // the angle cost had priced near 0.
  for (auto [i, j] : {std::pair<int, int>{0, 2}, {0, 4}, {2, 4}, {4, 0}}) {
    const double expected = engine.match_cost(engine.free_ends[static_cast<std::size_t>(i)],
                                              engine.free_ends[static_cast<std::size_t>(j)]);
    EXPECT_DOUBLE_EQ(engine.costs(i, j), expected) << i << " " << j;
  }
  EXPECT_NEAR(engine.costs(0, 2), 4.0, 1e-9);
  EXPECT_EQ(engine.costs(0, 0), 100.0);
  EXPECT_EQ(engine.groups, (Lists{{0, 1}, {2}}));
  EXPECT_EQ(engine.clusters[2].partner[0].first, -1);
}

TEST(Match, FourEndComponentIsSolvedAndReadBackThroughItsOrder) {
  // Four single-cluster groups far apart; the hand-set matrix makes free ends
  // 0, 4, 6, 2 one component in that breadth-first order. Pairing 0-4 and 6-2
  // (cost 1 each) beats 0-6 and 4-2 (5 each).
  Connect engine(box(-10000, 10000));
  std::vector<ClusterRecord> records;
  for (int c = 0; c < 4; ++c) records.push_back(rod(V(100.0 * c, 0, 0), V(100.0 * c, 10, 0)));
  install(engine, records);
  const int n = 8;
  for (int i = 0; i < n; ++i) engine.free_ends.emplace_back(i / 2, i % 2);
  Eigen::MatrixXd costs = Eigen::MatrixXd::Constant(2 * n, 2 * n, 1e7);
  costs.block(0, n, n, n).setConstant(20.0);
  costs.block(n, 0, n, 2 * n).setConstant(20.0);
  for (int g = 0; g < 4; ++g) costs.block(2 * g, 2 * g, 2, 2).setConstant(100.0);
  auto set = [&](int i, int j, double v) { costs(i, j) = costs(j, i) = v; };
  set(0, 4, 1.0);
  set(0, 6, 5.0);
  set(4, 2, 5.0);
  set(6, 2, 1.0);
  std::vector<int> rows, cols;
  ASSERT_TRUE(engine.solve_group(costs, 20.0, rows, cols, engine.free_ends));
  std::vector<int> expected{4, n, 6, n, 0, n, 2, n};
  expected.resize(2 * n, n);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(cols, expected);
  // Entries at or above the threshold between different clusters are
  // re-priced (these ends lie far apart: 2T); cheap ones and the diagonal keep
  // their values, and ends outside the component are untouched.
  EXPECT_EQ(costs(0, 2), 40.0);
  EXPECT_EQ(costs(6, 4), 40.0);
  EXPECT_EQ(costs(0, 4), 1.0);
  EXPECT_EQ(costs(0, 0), 100.0);
  EXPECT_EQ(costs(1, 3), 1e7);
}

// A joined pair of ends lying `distance` from the minimum face of `axis`.
struct BorderCase {
  int axis;
  double distance;
  bool released;
};

class MatchBorder : public testing::TestWithParam<BorderCase> {};

TEST_P(MatchBorder, EndsAtTheBorderAreReleased) {
  const BorderCase c = GetParam();
  V base(500, 0, 500);
  base[c.axis] = c.distance;
  Connect engine(box(0, 1000));
  first_pass_and_match(engine, {rod(base + V(0, 110, 0), base + V(0, 100, 0)),
                                rod(base + V(0, 116, 0), base + V(0, 126, 0))});
  const int big_n = 4;
  if (c.released) {
    EXPECT_EQ(engine.row_match[0], big_n + 1);
    EXPECT_EQ(engine.row_match[2], big_n + 1);
    EXPECT_EQ(engine.col_match[2], big_n + 1);
    EXPECT_EQ(engine.groups, (Lists{{0}, {1}}));
    EXPECT_EQ(engine.clusters[0].partner[0].first, -1);
  } else {
    EXPECT_EQ(engine.row_match[0], 2);
    EXPECT_EQ(engine.groups, (Lists{{0, 1}}));
    EXPECT_EQ(engine.clusters[0].partner[0], ClusterEnd(1, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, MatchBorder,
                         testing::Values(BorderCase{0, 4.0, true}, BorderCase{0, 4.5, false},
                                         BorderCase{2, 8.0, true}, BorderCase{2, 8.5, false}));

// Short-group re-pairing on a hand-set assignment: group 0 (ends 0, 1) has
// cheap candidates p1 = 2, p2 = 4 at end 0 and q1 = 5, q2 = 7 at end 1.
struct RepairCase {
  std::string name;
  double end_gap;
  bool third_candidate;
  bool swapped;            // p1 faces q2 and p2 faces q1 instead
  std::vector<int> expected;  // row_match (= col_match) of ends 0..7
};

class MatchRepair : public testing::TestWithParam<RepairCase> {};

TEST_P(MatchRepair, ShortGroupIsPutBetweenItsCandidates) {
  const RepairCase c = GetParam();
  Connect engine(box(-10000, 10000));
  std::vector<ClusterRecord> records;
  for (int g = 0; g < 4; ++g) records.push_back(rod(V(500, 500 + 10.0 * g, 500), V(510, 500 + 10.0 * g, 500)));
  install(engine, records);
  const int n = 8;
  for (int i = 0; i < n; ++i) engine.free_ends.emplace_back(i / 2, i % 2);
  std::vector<std::vector<V>> dirs(4, std::vector<V>{V(0, 0, 1), V(0, 0, 1)});
  dirs[1][0] = V(1, 0, 0);                                   // p1
  dirs[2][0] = V(0, 1, 0);                                   // p2
  dirs[2][1] = c.swapped ? V(0, -1, 0) : V(-1, 0, 0);        // q1
  dirs[3][1] = c.swapped ? V(-1, 0, 0) : V(0, -1, 0);        // q2
  for (int g = 0; g < 4; ++g) {
    GroupRecord r;
    r.members = {g};
    r.ends = {{g, 0}, {g, 1}};
    r.directions = dirs[static_cast<std::size_t>(g)];
    r.end_gap = g == 0 ? c.end_gap : 10.0;
    engine.group_records.push_back(r);
  }
  engine.costs = Eigen::MatrixXd::Constant(2 * n, 2 * n, 40.0);
  for (int o : {2, 4}) engine.costs(0, o) = 5.0;
  for (int o : {5, 7}) engine.costs(1, o) = 5.0;
  if (c.third_candidate) engine.costs(0, 6) = 5.0;
  engine.row_match.assign(2 * n, n);
  engine.col_match.assign(2 * n, n);

  engine.check_paths();
  std::vector<int> expected = c.expected;
  expected.resize(2 * n, n);
  EXPECT_EQ(engine.row_match, expected);
  EXPECT_EQ(engine.col_match, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchRepair,
    testing::Values(RepairCase{"FacingAlongX", 20.0, false, false, {2, 5, 0, 8, 7, 1, 8, 4}},
                    RepairCase{"FacingCrossed", 20.0, false, true, {2, 7, 0, 8, 5, 4, 8, 1}},
                    RepairCase{"GapOfForty", 40.0, false, false, {8, 8, 8, 8, 8, 8, 8, 8}},
                    RepairCase{"ThirdCandidate", 20.0, true, false, {8, 8, 8, 8, 8, 8, 8, 8}}),
    [](const testing::TestParamInfo<RepairCase>& info) { return info.param.name; });

TEST(Match, GroupPathsIsABreadthFirstTreeOverLinksAndFinalJoins) {
  Connect engine(box(-10000, 10000));
  engine.clusters.resize(5);
  // 0 -end1/end0- 1 -end1/end0- 2, and the final pass joined 3 to 1.
  engine.clusters[0].linked_ends[1] = {{1, 0}};
  engine.clusters[1].linked_ends[0] = {{0, 1}};
  engine.clusters[1].linked_ends[1] = {{2, 0}};
  engine.clusters[2].linked_ends[0] = {{1, 1}};
  engine.link_pairs = {3, 1};
  engine.skel_points = {{V(0, 0, 0), V(10, 0, 0)},
                        {V(12, 0, 0), V(22, 0, 0)},
                        {V(24, 0, 0)},
                        {V(17, 5, 0), V(17, 1, 0)},
                        {V(100, 0, 0)}};
  SkeletonWork work;
  engine.group_paths(work, {0, 1, 2, 3});
  EXPECT_EQ(work.clusters, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(work.links, (std::vector<std::array<int, 4>>{{0, 1, 1, 0}, {1, 1, 2, 0}, {1, 0, 3, 1}}));

  SkeletonWork single;
  engine.group_paths(single, {4});
  EXPECT_EQ(single.clusters, (std::vector<int>{4}));
  EXPECT_TRUE(single.links.empty());
}
