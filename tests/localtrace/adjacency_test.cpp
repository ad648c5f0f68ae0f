// End adjacency, unique links, ring opening and the chains of the first pass.

#include "localtrace/adjacency_records_kit.h"
#include "localtrace/connect.h"
#include "utility/stage_error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

using records_kit::box;
using records_kit::install;
using records_kit::rod;
using records_kit::unit;
using V = Eigen::Vector3d;

namespace {

std::vector<std::vector<int>> run_connect(Connect& engine, const std::vector<ClusterRecord>& records) {
  install(engine, records);
  engine.connect();
  return engine.groups;
}

} // namespace

// Rod A ends at x = 10 pointing +x; rod B starts 2.5 further on, turned by
// the given angle in the xy plane.
struct FacingCase {
  double turn_degrees;
  bool linked;
};

class AdjacencyFacing : public testing::TestWithParam<FacingCase> {};

TEST_P(AdjacencyFacing, TouchingEndsLinkOnlyWhenTheyFace) {
  const double t = GetParam().turn_degrees * std::acos(-1.0) / 180.0;
  const V start(12.5, 0, 0);
  Connect engine(box(-10000, 10000));
  const auto groups = run_connect(engine, {rod(V(0, 0, 0), V(10, 0, 0)),
                                           rod(start, start + 10.0 * V(std::cos(t), std::sin(t), 0))});
  EXPECT_EQ(engine.end_adjacency[1], std::set<int>({3}));
  EXPECT_EQ(engine.end_adjacency[3], std::set<int>({1}));
  for (int id : {0, 2, 4, 5}) EXPECT_TRUE(engine.end_adjacency[static_cast<std::size_t>(id)].empty()) << id;
  if (GetParam().linked) {
    EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(engine.clusters[0].partner[1], ClusterEnd(1, 0));
    EXPECT_EQ(engine.clusters[1].partner[0], ClusterEnd(0, 1));
    EXPECT_TRUE(engine.clusters[0].used_ends[1]);
  } else {
    EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0}, {1}}));
    EXPECT_EQ(engine.clusters[0].partner[1], ClusterEnd(-1, -1));
  }
  // Every point of a group carries its group.
  for (std::size_t j = 0; j < engine.point_cluster.size(); ++j)
    EXPECT_EQ(engine.point_group[j], GetParam().linked ? 0 : engine.point_cluster[j]);
}

INSTANTIATE_TEST_SUITE_P(Turns, AdjacencyFacing,
                         testing::Values(FacingCase{0.0, true}, FacingCase{40.0, true},
                                         FacingCase{50.0, false}, FacingCase{90.0, false}));

TEST(Adjacency, EndAtTheMiddleOfAnotherClusterMeetsItsBody) {
  Connect engine(box(-10000, 10000));
  const auto groups = run_connect(engine, {rod(V(0, 0, 0), V(10, 0, 0)), rod(V(12, -10, 0), V(12, 10, 0))});
  EXPECT_EQ(engine.end_adjacency[1], std::set<int>({5}));
  EXPECT_EQ(engine.end_adjacency[5], std::set<int>({1}));
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0}, {1}}));
}

// The walk takes hits up to squared distance 9 and stops beyond it; at equal
// distances to both ends the cluster's end 1 (or body) is chosen.
struct ReachCase {
  double hit_distance;    // from A's end 1 to B's nearest point, along y
  double b_half_length;   // B's end points at +-this in y around its middle
  std::set<int> expected; // adjacency of A's end 1
};

class AdjacencyReach : public testing::TestWithParam<ReachCase> {};

TEST_P(AdjacencyReach, DistanceLimitAndEndChoice) {
  const ReachCase c = GetParam();
  const V tip(0, 0, 0);
  // B's only point lies hit_distance from A's tip, its ends b_half_length
  // either side of it along y.
  const double h = c.b_half_length;
  ClusterRecord b = records_kit::record(V(0, c.hit_distance + h, 0), V(0, 1, 0),
                                        V(0, c.hit_distance - h, 0), V(0, -1, 0), Eigen::MatrixXd(3, 1));
  b.points.col(0) = V(0, c.hit_distance, 0);
  // A's points stop short of its tip so that B's own end searches never reach them.
  ClusterRecord a = records_kit::record(V(-10, 0, 0), V(-1, 0, 0), tip, V(1, 0, 0),
                                        records_kit::line_points(V(-10, 0, 0), V(-1.5, 0, 0)));
  Connect engine(box(-10000, 10000));
  install(engine, {a, b});
  engine.find_adjacent_ends();
  EXPECT_EQ(engine.end_adjacency[1], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdjacencyReach,
    testing::Values(ReachCase{3.0, 10.0, {5}},                  // squared 9: used, body
                    ReachCase{std::sqrt(9.0001), 10.0, {}},     // beyond: walk ends
                    ReachCase{0.0, 2.9, {4}},                   // d0 == d1 < 3: end 1
                    ReachCase{0.0, 3.5, {5}}));                 // d0 == d1 >= 3: body

TEST(Adjacency, CrowdedEndsStayUnlinkedButTheirOtherEndsLink) {
  // A's end 1 touches the ends of B and C; C's far end touches D cleanly.
  Connect engine(box(-10000, 10000));
  const auto groups = run_connect(engine, {rod(V(0, 0, 0), V(10, 0, 0)), rod(V(12, 2, 0), V(22, 2, 0)),
                                           rod(V(12, -2, 0), V(22, -2, 0)),
                                           rod(V(24.5, -2, 0), V(34.5, -2, 0))});
  EXPECT_EQ(engine.end_adjacency[1], std::set<int>({3, 6}));
  EXPECT_EQ(engine.clusters[0].partner[1].first, -1);
  EXPECT_EQ(engine.clusters[1].partner[0].first, -1);
  EXPECT_EQ(engine.clusters[2].partner[0].first, -1);
  EXPECT_EQ(engine.clusters[2].partner[1], ClusterEnd(3, 0));
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0}, {1}, {2, 3}}));
}

TEST(Adjacency, ChainsAreWalkedFromTheirLowerEndAfterTheSingles) {
  // Clusters 2 - 0 - 3 form a chain along x; cluster 1 stands alone.
  Connect engine(box(-10000, 10000));
  const auto groups = run_connect(engine, {rod(V(12.5, 0, 0), V(22.5, 0, 0)), rod(V(0, 50, 0), V(10, 50, 0)),
                                           rod(V(0, 0, 0), V(10, 0, 0)), rod(V(25, 0, 0), V(35, 0, 0))});
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{1}, {2, 0, 3}}));
}

// Two clusters linked at both ends form a ring; it is opened at the link
// whose directions face each other least, on a tie at the lower end id.
struct RingCase {
  double end1_skew;     // y-component added to A's end-1 direction
  ClusterEnd kept_a;    // A's end that stays linked
};

class AdjacencyRing : public testing::TestWithParam<RingCase> {};

TEST_P(AdjacencyRing, TwoClusterRingIsOpenedAtItsWeakestLink) {
  const RingCase c = GetParam();
  ClusterRecord a = records_kit::record(V(0, 0, 0), V(0, 1, 0), V(10, 0, 0), unit(V(c.end1_skew, 1, 0)),
                                        records_kit::line_points(V(0, 0, 0), V(10, 0, 0)));
  ClusterRecord b = records_kit::record(V(0, 2.5, 0), V(0, -1, 0), V(10, 2.5, 0), V(0, -1, 0),
                                        records_kit::line_points(V(0, 2.5, 0), V(10, 2.5, 0)));
  Connect engine(box(-10000, 10000));
  std::vector<std::vector<int>> groups;
  ASSERT_NO_THROW(groups = run_connect(engine, {a, b}));
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0, 1}}));
  const int kept = c.kept_a.second;
  const int opened = 1 - kept;
  EXPECT_EQ(engine.clusters[0].partner[static_cast<std::size_t>(kept)], ClusterEnd(1, kept));
  EXPECT_EQ(engine.clusters[1].partner[static_cast<std::size_t>(kept)], ClusterEnd(0, kept));
  for (int k : {0, 1}) {
    const ClusterRecord& r = engine.clusters[static_cast<std::size_t>(k)];
    EXPECT_EQ(r.partner[static_cast<std::size_t>(opened)], ClusterEnd(-1, -1));
    EXPECT_TRUE(r.linked_ends[static_cast<std::size_t>(opened)].empty());
    EXPECT_FALSE(r.used_ends[static_cast<std::size_t>(opened)]);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AdjacencyRing,
                         testing::Values(RingCase{0.5, ClusterEnd(0, 0)},    // end-1 link weaker
                                         RingCase{0.0, ClusterEnd(0, 1)}));  // tie: lower end id opened

TEST(Adjacency, LoopOfClustersBecomesOneChain) {
  // Twelve rods around a 12-gon, each turning 30 degrees from the last.
  std::vector<ClusterRecord> records;
  const double pi = std::acos(-1.0);
  const double radius = 20.0;
  auto vertex = [&](int k) { return V(radius * std::cos(2 * pi * k / 12), radius * std::sin(2 * pi * k / 12), 0); };
  for (int k = 0; k < 12; ++k) {
    const V a = vertex(k), b = vertex(k + 1);
    const V dir = unit(b - a);
    records.push_back(rod(a + 1.0 * dir, b - 1.0 * dir, 0.5));
  }
  Connect engine(box(-10000, 10000));
  std::vector<std::vector<int>> groups;
  ASSERT_NO_THROW(groups = run_connect(engine, records));
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].size(), 12u);
  int free_count = 0;
  for (const ClusterRecord& r : engine.clusters)
    for (int e : {0, 1}) free_count += r.partner[static_cast<std::size_t>(e)].first == -1 ? 1 : 0;
  EXPECT_EQ(free_count, 2);
}

TEST(Adjacency, FewerPointsThanTheSearchAsksFor) {
  // Two clusters of three points each: the search must not ask for 30.
  Connect engine(box(-10000, 10000));
  const auto groups = run_connect(engine, {rod(V(0, 0, 0), V(2, 0, 0)), rod(V(4.5, 0, 0), V(6.5, 0, 0))});
  EXPECT_EQ(groups, (std::vector<std::vector<int>>{{0, 1}}));
}

TEST(Adjacency, EndTreeHoldsCentreThenBothEnds) {
  Connect engine(box(-10000, 10000));
  install(engine, {rod(V(0, 0, 0), V(10, 0, 0)), rod(V(0, 20, 0), V(10, 20, 0))});
  engine.build_end_tree();
  ASSERT_EQ(engine.end_tree_points.cols(), 6);
  EXPECT_EQ(engine.end_tree_cluster, (std::vector<int>{0, 0, 0, 1, 1, 1}));
  EXPECT_TRUE(engine.end_tree_points.col(3).isApprox(V(5, 20, 0)));
  EXPECT_TRUE(engine.end_tree_points.col(4).isApprox(V(0, 20, 0)));
  EXPECT_TRUE(engine.end_tree_points.col(5).isApprox(V(10, 20, 0)));
  EXPECT_EQ(engine.end_tree.n_points, 6);
}

TEST(Adjacency, EngineWithoutClustersRunsEveryLinkingStage) {
  Connect engine(box(-10000, 10000));
  install(engine, {});
  engine.connect();
  engine.build_end_tree();
  EXPECT_TRUE(engine.match_0_1());
  engine.final_connect();
  EXPECT_TRUE(engine.groups.empty());
  EXPECT_TRUE(engine.link_pairs.empty());
}
