// Voxel scenes taken through cluster initialisation and every linking stage.

#include "localtrace/adjacency_records_kit.h"
#include "localtrace/connect.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using V = Eigen::Vector3d;
using Lists = std::vector<std::vector<int>>;

namespace {

// Every linking stage in the driver's order.
void link_scene(Connect& engine, const std::vector<scene_kit::Cluster>& scene) {
  scene_kit::load_engine(engine, scene);
  bool matched = false;
  {
    records_kit::QuietConsole quiet;
    engine.init_clusters(2);
    engine.connect();
    engine.build_end_tree();
    matched = engine.match_0_1();
    if (matched) engine.final_connect();
  }
  ASSERT_TRUE(matched);
}

int free_end_count(const Connect& engine) {
  int count = 0;
  for (const ClusterRecord& r : engine.clusters)
    for (int e : {0, 1}) count += r.partner[static_cast<std::size_t>(e)].first == -1 ? 1 : 0;
  return count;
}

} // namespace

// Rod A ends at (120, 100, 100) pointing +x; rod B starts 6 further on along
// the bisector of the turn and heads off turned by the given angle.
struct BendCase {
  double turn_degrees;
  bool joined;
};

class MatchScene : public testing::TestWithParam<BendCase> {};

TEST_P(MatchScene, RodsAcrossAGapAreJoinedWhenTheCostAllows) {
  const double pi = std::acos(-1.0);
  const double t = GetParam().turn_degrees * pi / 180.0;
  const V a_end(120, 100, 100);
  const V b_start = a_end + 6.0 * V(std::cos(t / 2), std::sin(t / 2), 0);
  Connect engine(scene_kit::box(-10000, 10000));
  link_scene(engine, {scene_kit::rod(V(100, 100, 100), a_end, 1.0),
                      scene_kit::rod(b_start, b_start + 20.0 * V(std::cos(t), std::sin(t), 0), 1.0)});
  ASSERT_EQ(engine.clusters.size(), 2u);
  if (GetParam().joined) {
    EXPECT_EQ(engine.groups, (Lists{{0, 1}}));
    EXPECT_EQ(free_end_count(engine), 2);
  } else {
    EXPECT_EQ(engine.groups, (Lists{{0}, {1}}));
    EXPECT_EQ(free_end_count(engine), 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, MatchScene,
                         testing::Values(BendCase{0.0, true}, BendCase{30.0, true}, BendCase{90.0, false}));

TEST(MatchSceneRing, ClosedLoopOfRodsTracesIntoOneGroup) {
  // Twelve rods around a 12-gon, each turning 30 degrees from the last: the
  // first pass links them into a closed ring.
  const double pi = std::acos(-1.0);
  auto vertex = [&](int k) {
    return V(100 + 24 * std::cos(2 * pi * k / 12), 100 + 24 * std::sin(2 * pi * k / 12), 100);
  };
  std::vector<scene_kit::Cluster> scene;
  for (int k = 0; k < 12; ++k) {
    const V a = vertex(k), b = vertex(k + 1);
    const V dir = (b - a).normalized();
    scene.push_back(scene_kit::rod(a + 1.5 * dir, b - 1.5 * dir, 1.0));
  }
  Connect engine(scene_kit::box(-10000, 10000));
  ASSERT_NO_THROW(link_scene(engine, scene));
  ASSERT_EQ(engine.clusters.size(), 12u);
  ASSERT_EQ(engine.groups.size(), 1u);
  EXPECT_EQ(engine.groups[0].size(), 12u);
  EXPECT_TRUE(engine.check_label_num());
}

TEST(MatchSceneRing, TwoLanesOfRodsPairUpWithinTheirLanes) {
  // Two parallel lanes 30 apart, each two collinear rods with a gap of 6.
  Connect engine(scene_kit::box(-10000, 10000));
  link_scene(engine, {scene_kit::rod(V(100, 100, 100), V(120, 100, 100), 1.0),
                      scene_kit::rod(V(100, 130, 100), V(120, 130, 100), 1.0),
                      scene_kit::rod(V(126, 100, 100), V(146, 100, 100), 1.0),
                      scene_kit::rod(V(126, 130, 100), V(146, 130, 100), 1.0)});
  EXPECT_EQ(engine.groups, (Lists{{0, 2}, {1, 3}}));
}
