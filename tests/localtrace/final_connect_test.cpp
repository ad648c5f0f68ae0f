// The final connection pass: border ends, joins through the cost row or the
// search ahead of an end, the join counting per group and the group merge.

#include "localtrace/adjacency_records_kit.h"
#include "localtrace/connect.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using records_kit::install;
using records_kit::rod;
using V = Eigen::Vector3d;
using Lists = std::vector<std::vector<int>>;

struct BorderMarkCase {
  V end;
  int expected;
};

class FinalConnectBorder : public testing::TestWithParam<BorderMarkCase> {};

TEST_P(FinalConnectBorder, EndsWithinSixteenOfAFaceAreBorderEnds) {
  Connect engine(records_kit::box(0, 1000));
  install(engine, {rod(GetParam().end, V(500, 500, 500))});
  engine.mark_border_ends();
  EXPECT_EQ(engine.clusters[0].border[0], GetParam().expected);
  EXPECT_EQ(engine.clusters[0].border[1], -1);
}

INSTANTIATE_TEST_SUITE_P(Faces, FinalConnectBorder,
                         testing::Values(BorderMarkCase{V(15.9, 500, 500), 1}, BorderMarkCase{V(16.0, 500, 500), -1},
                                         BorderMarkCase{V(400, 400, 984.1), 1},
                                         BorderMarkCase{V(400, 400, 984.0), -1}));

// A (cluster 0) runs along x and ends at (60, 50, 50) pointing +x; C (2)
// crosses 3 ahead of that end; B (1) is far away. The cost row of A's end 1
// holds `cheapest` at B's end 0 and the threshold elsewhere.
struct JoinCase {
  std::string name;
  double cheapest;
  bool a_end0_border;   // else A's other end is a free inner end as well
  bool b_border;
  bool a_end1_matched;  // the assignment gave A's end 1 a partner column
  int link_cluster;     // of A, -1 for no join
  int link_end;
  Lists groups;
  std::string printed;
};

class FinalConnectJoin : public testing::TestWithParam<JoinCase> {};

TEST_P(FinalConnectJoin, JoinAndMerge) {
  const JoinCase c = GetParam();
  Eigen::MatrixXd bounds(2, 3);
  bounds.row(0) << (c.a_end0_border ? 30.0 : 0.0), 0.0, 0.0;
  bounds.row(1) << 200.0, 200.0, 200.0;
  Connect engine(bounds);
  install(engine, {rod(V(40, 50, 50), V(60, 50, 50)), rod(V(150, 150, 60), V(150, 150, 100)),
                   rod(V(63, 35, 50), V(63, 65, 50))});
  if (c.b_border) engine.clusters[1].border = {{1, 1}};
  const int n = 6;
  for (int i = 0; i < n; ++i) engine.free_ends.emplace_back(i / 2, i % 2);
  engine.costs = Eigen::MatrixXd::Constant(2 * n, 2 * n, 20.0);
  engine.costs(1, 2) = c.cheapest;
  engine.costs(2, 1) = c.cheapest;
  engine.row_match.assign(2 * n, n);
  engine.col_match.assign(2 * n, n);
  if (c.a_end1_matched) engine.row_match[1] = 3;

  EXPECT_EQ(records_kit::console_of([&] { engine.final_connect(); }), c.printed);
  EXPECT_EQ(engine.clusters[0].link_cluster, c.link_cluster);
  if (c.link_cluster >= 0) {
    EXPECT_EQ(engine.clusters[0].link_end, c.link_end);
    EXPECT_EQ(engine.clusters[0].link_group, c.link_cluster);  // single-cluster groups
    EXPECT_EQ(engine.link_records[static_cast<std::size_t>(c.link_cluster)].incoming_clusters,
              std::vector<int>{0});
    EXPECT_EQ(engine.link_records[static_cast<std::size_t>(c.link_cluster)].incoming_ends, std::vector<int>{1});
  }
  EXPECT_EQ(engine.groups, c.groups);
  const bool merged = c.groups.size() < 3;
  EXPECT_EQ(engine.link_pairs, merged ? std::vector<int>({0, c.link_cluster}) : std::vector<int>());
  // The partners are never touched by this pass.
  EXPECT_EQ(engine.clusters[0].partner[1].first, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalConnectJoin,
    testing::Values(
        JoinCase{"CheapRowJoinsThatEnd", 9.99, true, false, false, 1, 0, {{0, 1}, {2}}, ""},
        JoinCase{"TenSearchesAhead", 10.0, true, false, false, 2, 2, {{0, 2}, {1}}, "1\n"},
        JoinCase{"CheapBorderEndGivesNothing", 9.99, true, true, false, -1, -1, {{0}, {1}, {2}}, ""},
        JoinCase{"MatchedEndGivesNothing", 9.99, true, false, true, -1, -1, {{0}, {1}, {2}}, ""},
        // Both of A's ends are inner and free: its join is counted twice, so
        // its group is not merged.
        JoinCase{"JoinCountedTwiceIsNotMerged", 9.99, false, false, false, 1, 0, {{0}, {1}, {2}}, ""}),
    [](const testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

TEST(FinalConnect, GroupWithTwoJoinedEndsIsNotMerged) {
  // Chain 0 - 1 with free inner ends at both sides, each facing a cluster
  // across a short gap: two joins in one group, no merge.
  Connect engine(records_kit::box(0, 1000));
  install(engine, {rod(V(100, 100, 100), V(110, 100, 100)), rod(V(112.5, 100, 100), V(122.5, 100, 100)),
                   rod(V(125.5, 90, 100), V(125.5, 110, 100)), rod(V(97, 90, 100), V(97, 110, 100))});
  engine.connect();
  ASSERT_EQ(engine.groups, (Lists{{2}, {3}, {0, 1}}));
  ASSERT_TRUE(engine.match_0_1());
  {
    records_kit::QuietConsole quiet;
    engine.final_connect();
  }
  EXPECT_EQ(engine.clusters[0].link_cluster, 3);
  EXPECT_EQ(engine.clusters[1].link_cluster, 2);
  EXPECT_TRUE(engine.link_pairs.empty());
  EXPECT_EQ(engine.groups, (Lists{{2}, {3}, {0, 1}}));
}

// The search ahead of an end at P = (50, 50, 50) whose direction into its own
// cluster is -x, so "ahead" is +x.
struct SearchCase {
  std::string name;
  std::vector<V> own;                    // points of the asking cluster 0
  std::vector<std::vector<V>> foreign;   // per other cluster: points, then its two end points
  int expected;
  std::string printed;
};

class FinalConnectSearch : public testing::TestWithParam<SearchCase> {};

namespace {

const V kP(50, 50, 50);

std::vector<V> behind(int count, double step) {
  std::vector<V> v;
  for (int k = 0; k < count; ++k) v.push_back(kP - V(step * k, 0, 0));
  return v;
}

Eigen::MatrixXd as_matrix(const std::vector<V>& v) {
  Eigen::MatrixXd m(3, static_cast<Eigen::Index>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) m.col(static_cast<Eigen::Index>(i)) = v[i];
  return m;
}

// A foreign cluster of one point whose end points lie far unless given.
std::vector<V> single(const V& point, const V& end0 = kP + V(0, 40, 0), const V& end1 = kP + V(0, -40, 0)) {
  return {point, end0, end1};
}

} // namespace

TEST_P(FinalConnectSearch, Candidate) {
  const SearchCase c = GetParam();
  std::vector<ClusterRecord> records{
      records_kit::record(kP, V(1, 0, 0), kP - V(10, 0, 0), V(-1, 0, 0), as_matrix(c.own))};
  for (const std::vector<V>& f : c.foreign)
    records.push_back(records_kit::record(f[1], V(0, 1, 0), f[2], V(0, -1, 0), as_matrix({f[0]})));
  Connect engine(records_kit::box(-10000, 10000));
  install(engine, records);
  int found = -5;
  EXPECT_EQ(records_kit::console_of([&] { found = engine.find_link_candidate(kP, V(-1, 0, 0), 0); }), c.printed);
  EXPECT_EQ(found, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FinalConnectSearch,
    testing::Values(
        SearchCase{"CloseToAForeignEnd", behind(5, 1.0), {single(kP + V(0, std::sqrt(3.0), 0), kP + V(0, 1.5, 0))}, 1,
                   "1.5\n"},
        SearchCase{"StraightAhead", behind(5, 1.0), {single(kP + V(4, 0, 0))}, 1, "1\n"},
        SearchCase{"OneForeignClusterOnLooserTerms", behind(5, 1.0), {single(kP + V(0, 3, 0))}, 1, ""},
        SearchCase{"FarForeignPointEndsTheSearch", behind(5, 1.0),
                   {single(kP + V(0, 3, 0)), single(kP + V(0, -5.5, 0))}, -1, ""},
        SearchCase{"TwoForeignClustersNotLoosened", behind(5, 1.0),
                   {single(kP + V(0, 3, 0)), single(kP + V(0, 0, 3))}, -1, ""},
        SearchCase{"OnlyOwnPointsNearby", behind(25, 0.1), {single(kP + V(0, 3, 0))}, -1, ""}),
    [](const testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

TEST(FinalConnect, RodEndingAtTheSideOfAnotherJoinsItInTheFinalPass) {
  // A T: rod A's end stops 2 short of rod B's side; A's other end is a
  // border end.
  Eigen::MatrixXd bounds(2, 3);
  bounds.row(0) << 80, 0, 0;
  bounds.row(1) << 200, 200, 200;
  Connect engine(bounds);
  scene_kit::load_engine(engine, {scene_kit::rod(V(85, 100, 100), V(100, 100, 100), 1.0),
                                  scene_kit::rod(V(104, 85, 100), V(104, 115, 100), 1.0)});
  Lists after_match;
  {
    records_kit::QuietConsole quiet;
    engine.init_clusters(2);
    engine.connect();
    engine.build_end_tree();
    ASSERT_TRUE(engine.match_0_1());
    after_match = engine.groups;
    engine.final_connect();
  }
  ASSERT_EQ(engine.clusters.size(), 2u);
  EXPECT_EQ(after_match, (Lists{{0}, {1}}));  // nothing for the assignment
  // A's end facing B is end 0 or end 1, whichever the fit made it.
  EXPECT_EQ(engine.clusters[0].link_cluster, 1);
  EXPECT_EQ(engine.clusters[0].link_end, 2);
  EXPECT_EQ(engine.link_pairs, (std::vector<int>{0, 1}));
  EXPECT_EQ(engine.groups, (Lists{{0, 1}}));
}
