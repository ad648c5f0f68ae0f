// Link costs of hand-made end pairs and the cost matrix with its dummy blocks.

#include "localtrace/adjacency_records_kit.h"
#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using records_kit::unit;
using V = Eigen::Vector3d;

namespace {

const double kPi = std::acos(-1.0);

// Cluster 0's end 0 at pa pointing ua, cluster 1's end 0 at pb pointing ub.
// Without explicit points each cluster is its end point alone.
struct EndPairScene {
  V pa, ua, pb, ub;
  Eigen::MatrixXd points_a, points_b;
};

std::unique_ptr<Connect> engine_for(const EndPairScene& s) {
  auto engine = std::make_unique<Connect>(records_kit::box(-10000, 10000));
  Eigen::MatrixXd pa = s.points_a.cols() > 0 ? s.points_a : Eigen::MatrixXd(s.pa);
  Eigen::MatrixXd pb = s.points_b.cols() > 0 ? s.points_b : Eigen::MatrixXd(s.pb);
  records_kit::install(*engine, {records_kit::record(s.pa, s.ua, s.pa - 10 * s.ua, -s.ua, pa),
                                 records_kit::record(s.pb, s.ub, s.pb - 10 * s.ub, -s.ub, pb)});
  return engine;
}

// B's direction making the facing cosine c1 = -(ua . ub) with ua = +x.
V facing(double c1) { return V(-c1, -std::sqrt(1 - c1 * c1), 0); }

Eigen::MatrixXd cols(std::initializer_list<V> vs) {
  Eigen::MatrixXd m(3, static_cast<Eigen::Index>(vs.size()));
  Eigen::Index i = 0;
  for (const V& v : vs) m.col(i++) = v;
  return m;
}

const ClusterEnd kA(0, 0);
const ClusterEnd kB(1, 0);

} // namespace

struct CostCase {
  std::string name;
  EndPairScene scene;
  double expected;
};

class LinkCostAngle : public testing::TestWithParam<CostCase> {};

TEST_P(LinkCostAngle, Value) {
  auto engine = engine_for(GetParam().scene);
  EXPECT_NEAR(engine->angle_cost(kA, kB), GetParam().expected, 1e-6);
}

// Clusters whose nearest points are 1.5 apart while their ends lie further.
const Eigen::MatrixXd kTouchA = cols({V(0, 0, 0), V(1.25, 1, 0)});
Eigen::MatrixXd touch_b(double x) { return cols({V(x, 0, 0), V(2.75, 1, 0)}); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCostAngle,
    testing::Values(
        CostCase{"NearFacing", {V(0, 0, 0), V(1, 0, 0), V(1.5, 0, 0), V(-1, 0, 0), {}, {}}, 0.0},
        CostCase{"NearParallel", {V(0, 0, 0), V(1, 0, 0), V(1.5, 0, 0), V(1, 0, 0), {}, {}}, 60.001769605407475},
        CostCase{"TooFar", {V(0, 0, 0), V(1, 0, 0), V(15, 0, 0), V(-1, 0, 0), {}, {}}, 40.0},
        CostCase{"MiddleTurnedAway", {V(0, 0, 0), V(1, 0, 0), V(8, 0, 0), facing(0.2), {}, {}}, 40.0},
        CostCase{"BandClustersTouch", {V(0, 0, 0), V(1, 0, 0), V(4, 0, 0), facing(0.2), kTouchA, touch_b(4)},
                 26.15511837029252},
        CostCase{"BandClustersApart", {V(0, 0, 0), V(1, 0, 0), V(4, 0, 0), facing(0.2), {}, {}}, 40.0},
        CostCase{"ExactlyTwoIsNear", {V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), facing(0.2), {}, {}}, 26.15511837029252},
        CostCase{"ExactlyFiveKeepsEndDistance",
                 {V(0, 0, 0), V(1, 0, 0), V(5, 0, 0), facing(0.2), kTouchA, touch_b(5)}, 40.0},
        CostCase{"MiddleSixtyDegrees", {V(0, 0, 0), V(1, 0, 0), V(6, 0, 0), facing(0.5), {}, {}},
                 13.333645936205993},
        CostCase{"MiddleAcrossTheGap", {V(0, 0, 0), V(0, 1, 0), V(6, 0, 0), V(0, -1, 0), {}, {}}, 40.0},
        // -(ua . ub) of these unit vectors rounds above 1.
        CostCase{"CosineRoundedAboveOne",
                 {V(0, 0, 0), unit(V(0.1, 0.9, 0.3)), V(1.5, 0, 0), -unit(V(0.1, 0.9, 0.3)), {}, {}}, 0.0}),
    [](const testing::TestParamInfo<CostCase>& info) { return info.param.name; });

TEST(LinkCost, MatchCosts) {
  // On one line, facing, 4 apart: the cost is the distance.
  EXPECT_NEAR(engine_for({V(0, 0, 0), V(1, 0, 0), V(4, 0, 0), V(-1, 0, 0), {}, {}})->match_cost(kA, kB), 4.0, 1e-12);
  // 11 apart (clusters as far): c1 below 0.9 is refused, above it priced.
  EXPECT_NEAR(engine_for({V(0, 0, 0), V(1, 0, 0), V(11, 0, 0), facing(0.88), {}, {}})->match_angle_cost(kA, kB),
              40.0, 1e-12);
  EXPECT_NEAR(engine_for({V(0, 0, 0), V(1, 0, 0), V(11, 0, 0), facing(0.92), {}, {}})->match_angle_cost(kA, kB),
              5.127657564135843, 1e-6);
  // The near branch of the match variant reaches to 3 (the angle cost's band
  // would send these 2.5 apart ends to the middle branch).
  auto near = engine_for({V(0, 0, 0), V(1, 0, 0), V(2.5, 0, 0), facing(0.2), {}, {}});
  EXPECT_NEAR(near->match_angle_cost(kA, kB), 26.15511837029252, 1e-6);
  EXPECT_NEAR(near->angle_cost(kA, kB), 40.0, 1e-12);
}

TEST(LinkCost, EndCost) {
  EXPECT_NEAR(engine_for({V(0, 0, 0), V(1, 0, 0), V(4, 0, 0), V(-1, 0, 0), {}, {}})->end_cost(kA, kB), 2.0, 1e-12);
  // 10 apart on a line: both walks stop at the step where k reaches the limit
  // 2 (c - 5), 4.5 voxels on, with the price 5.5 of that step.
  EXPECT_NEAR(engine_for({V(0, 0, 0), V(1, 0, 0), V(10, 0, 0), V(-1, 0, 0), {}, {}})->end_cost(kA, kB), 5.5, 1e-12);
  EXPECT_EQ(engine_for({V(0, 0, 0), V(1, 0, 0), V(30, 0, 0), V(-1, 0, 0), {}, {}})->end_cost(kA, kB), 1000.0);
}

TEST(LinkCost, ZeroFacingTermsGiveALargeFiniteCost) {
  // Parallel directions make the facing term 0 (coinciding ends: 0 / 0), and
  // so does an end pointing straight away from the other in the distance cost.
  struct Degenerate {
    EndPairScene scene;
    bool match;  // match_cost, else end_cost
  };
  const std::vector<Degenerate> cases{
      {{V(0, 0, 0), V(1, 0, 0), V(0, 0, 0), V(1, 0, 0), {}, {}}, true},
      {{V(0, 0, 0), V(1, 0, 0), V(2, 0, 0), V(1, 0, 0), {}, {}}, true},
      {{V(0, 0, 0), V(1, 0, 0), V(0, 0, 0), V(1, 0, 0), {}, {}}, false},
      {{V(0, 0, 0), V(1, 0, 0), V(4, 0, 0), V(1, 0, 0), {}, {}}, false},
      {{V(0, 0, 0), V(-1, 0, 0), V(10, 0, 0), V(-1, 0, 0), {}, {}}, false}};
  for (std::size_t k = 0; k < cases.size(); ++k) {
    auto engine = engine_for(cases[k].scene);
    const double cost = cases[k].match ? engine->match_cost(kA, kB) : engine->end_cost(kA, kB);
    EXPECT_TRUE(std::isfinite(cost)) << k;
    EXPECT_GT(cost, 1e7) << k;
  }
}

TEST(LinkCost, ClusterGap) {
  auto engine = engine_for({V(0, 0, 0), V(1, 0, 0), V(4, 0, 0), V(-1, 0, 0), kTouchA, touch_b(4)});
  EXPECT_NEAR(engine->cluster_gap(0, 1), 1.5, 1e-12);
  engine->clusters[1].points.resize(3, 0);
  EXPECT_EQ(engine->cluster_gap(0, 1), 1000.0);
}

namespace {

// Two single-cluster groups whose four ends lie within 2 of each other, so
// every pair takes the near branch 60 acos(c1) / 3.1415. Directions are set
// in the xy plane to give the wanted costs of (A0,B0), (A0,B1), (A1,B0), (A1,B1).
std::unique_ptr<Connect> near_pair_engine(double alpha0, double alpha1, double beta0, double beta1) {
  auto dir = [](double t) { return V(std::cos(t), std::sin(t), 0); };
  auto engine = std::make_unique<Connect>(records_kit::box(-10000, 10000));
  records_kit::install(*engine, {records_kit::record(V(0, 0, 0), -dir(alpha0), V(0, 0.5, 0), -dir(alpha1),
                                                     cols({V(0, 0, 0), V(0, 0.5, 0)})),
                                 records_kit::record(V(1, 0, 0), dir(beta0), V(1, 0.5, 0), dir(beta1),
                                                     cols({V(1, 0, 0), V(1, 0.5, 0)}))});
  return engine;
}

double angle_for(double cost) { return cost * 3.1415 / 60.0; }

const std::vector<ClusterEnd> kFourEnds{{0, 0}, {0, 1}, {1, 0}, {1, 1}};

} // namespace

TEST(LinkCost, FillCostsKeepsTheCheapestEndPairBetweenTwoGroups) {
  // Costs 5, 7, 3, 9: only (A1, B0) stays.
  auto engine = near_pair_engine(0.0, angle_for(2), angle_for(5), -angle_for(7));
  Eigen::MatrixXd m(8, 8);
  engine->fill_costs(kFourEnds, m);
  EXPECT_TRUE(m.block(0, 4, 4, 4).isConstant(20.0));
  EXPECT_TRUE(m.block(4, 0, 4, 4).isConstant(20.0));
  EXPECT_TRUE(m.block(4, 4, 4, 4).isConstant(20.0));
  EXPECT_TRUE(m.block(0, 0, 2, 2).isConstant(100.0));
  EXPECT_TRUE(m.block(2, 2, 2, 2).isConstant(100.0));
  EXPECT_NEAR(m(1, 2), 3.0, 1e-9);
  EXPECT_EQ(m(2, 1), m(1, 2));
  for (auto [r, c] : {std::pair<int, int>{0, 2}, {0, 3}, {1, 3}}) {
    EXPECT_EQ(m(r, c), 1e7) << r << c;
    EXPECT_EQ(m(c, r), 1e7) << r << c;
  }

  // Four equal costs: the first, (A0, B0), stays.
  engine = near_pair_engine(0.0, 0.0, angle_for(4), -angle_for(4));
  engine->fill_costs(kFourEnds, m);
  EXPECT_NEAR(m(0, 2), 4.0, 1e-9);
  EXPECT_EQ(m(2, 0), m(0, 2));
  for (auto [r, c] : {std::pair<int, int>{0, 3}, {1, 2}, {1, 3}}) EXPECT_EQ(m(r, c), 1e7) << r << c;
}

TEST(LinkCost, FillCostsOfOneGroup) {
  auto engine = near_pair_engine(0.0, 0.0, 0.0, 0.0);
  Eigen::MatrixXd m(4, 4);
  engine->fill_costs({{0, 0}, {0, 1}}, m);
  EXPECT_TRUE(m.block(0, 0, 2, 2).isConstant(100.0));
  EXPECT_TRUE(m.block(0, 2, 2, 2).isConstant(20.0));
  EXPECT_TRUE(m.block(2, 0, 2, 4).isConstant(20.0));
}

TEST(LinkCost, ClosestSkeletonPointsTakesTheFirstSmallest) {
  Connect engine(records_kit::box(-10000, 10000));
  engine.skel_points = {{V(0, 0, 0), V(5, 0, 0), V(10, 0, 0)}, {V(12, 0, 0), V(8, 0, 0)}, {}};
  int i = -5, j = -5;
  engine.closest_skeleton_points(0, 1, i, j);
  // (10,0,0) is 2 from both (12,0,0) and (8,0,0): the first pair wins.
  EXPECT_EQ(i, 2);
  EXPECT_EQ(j, 0);
  engine.closest_skeleton_points(0, 2, i, j);
  EXPECT_EQ(i, -1);
  EXPECT_EQ(j, -1);
}

TEST(LinkCost, DistanceCostMatrixStaysFiniteOnDegenerateEnds) {
  // Coinciding end points with parallel directions, and an end pointing away
  // from the other: the distance cost's facing terms vanish.
  LocalTracingParams& params = local_tracing_params();
  const bool saved = params.use_angle_cost;
  params.use_angle_cost = false;
  auto engine = std::make_unique<Connect>(records_kit::box(-10000, 10000));
  records_kit::install(*engine, {records_kit::record(V(0, 0, 0), V(1, 0, 0), V(-10, 0, 0), V(-1, 0, 0), cols({V(0, 0, 0)})),
                                 records_kit::record(V(0, 0, 0), V(1, 0, 0), V(-12, 0, 0), V(-1, 0, 0), cols({V(0, 1, 0)})),
                                 records_kit::record(V(10, 0, 0), V(1, 0, 0), V(20, 0, 0), V(-1, 0, 0), cols({V(10, 1, 0)}))});
  const std::vector<ClusterEnd> ends{{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
  Eigen::MatrixXd m(12, 12);
  engine->fill_costs(ends, m);
  params.use_angle_cost = saved;
  EXPECT_TRUE(m.allFinite());
  EXPECT_GE(m(0, 2), 1e7);  // coinciding, parallel: never cheap
}
