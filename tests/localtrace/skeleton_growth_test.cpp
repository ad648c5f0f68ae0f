// Growth of one cluster's skeleton through its voxel mask.

#include "localtrace/connect.h"
#include "localtrace/gauss_skeleton.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <queue>

namespace {

using scene_kit::Cluster;

struct Grown {
  bool ok = false;
  std::vector<Eigen::Vector3d> points;
  Eigen::MatrixXi neighbours;
  std::vector<int> degrees;
  int size = 0;
};

// Skeletonises one cluster whose first end point is `end0`, through the engine.
Grown grow(const Cluster& cluster, const Eigen::Vector3d& end0) {
  Connect engine(scene_kit::box(-1000, 1000));
  ClusterRecord record;
  record.points = cluster.cast<double>();
  record.end_points[0] = end0;
  engine.clusters.push_back(record);
  engine.cluster_count = 1;
  engine.resize_results();
  Grown g;
  g.ok = engine.skeletonize_cluster(engine.clusters[0], 0);
  g.points = engine.skel_points[0];
  g.neighbours = engine.skel_neighbours[0];
  g.degrees = engine.skel_degrees[0];
  g.size = engine.skel_sizes[0];
  if (g.ok) {
    EXPECT_EQ(engine.clusters[0].skeleton_points.size(), g.points.size());
    EXPECT_EQ(engine.clusters[0].skeleton_neighbours, g.neighbours);
  }
  return g;
}

// The skeleton is a tree rooted at node 0: symmetric links, degrees that match
// the table, n - 1 links, every node reached from node 0.
void expect_tree(const Grown& g) {
  const int n = g.size;
  ASSERT_EQ(static_cast<int>(g.points.size()), n);
  ASSERT_EQ(static_cast<int>(g.degrees.size()), n);
  ASSERT_EQ(g.neighbours.rows(), n);
  int widest = 0;
  long links = 0;
  for (int i = 0; i < n; ++i) {
    widest = std::max(widest, g.degrees[i]);
    links += g.degrees[i];
    for (int j = 0; j < g.neighbours.cols(); ++j) {
      const int e = g.neighbours(i, j);
      if (j >= g.degrees[i]) {
        EXPECT_EQ(e, -1);
        continue;
      }
      ASSERT_GE(e, 0);
      ASSERT_LT(e, n);
      const auto row = g.neighbours.row(e);
      EXPECT_TRUE((row.array() == i).any()) << "link " << i << "-" << e << " is one-sided";
    }
  }
  EXPECT_EQ(g.neighbours.cols(), widest);
  EXPECT_EQ(links, 2L * (n - 1));
  std::vector<bool> seen(n, false);
  std::queue<int> q;
  q.push(0);
  seen[0] = true;
  int reached = 1;
  while (!q.empty()) {
    const int i = q.front();
    q.pop();
    for (int j = 0; j < g.degrees[i]; ++j) {
      const int e = g.neighbours(i, j);
      if (!seen[e]) {
        seen[e] = true;
        ++reached;
        q.push(e);
      }
    }
  }
  EXPECT_EQ(reached, n);
}

double distance_to_cluster(const Eigen::Vector3d& p, const Cluster& c) {
  return (c.cast<double>().colwise() - p).colwise().norm().minCoeff();
}

int count_degree(const Grown& g, int d) {
  return static_cast<int>(std::count(g.degrees.begin(), g.degrees.end(), d));
}

// A one-voxel line x = 0 .. length - 1 (optionally with one point doubled).
Cluster line(int length, bool doubled = false) {
  Cluster c(3, length + (doubled ? 1 : 0));
  for (int x = 0; x < length; ++x) c.col(x) << x, 5, 5;
  if (doubled) c.col(length) << length / 2, 5, 5;
  return c;
}

} // namespace

TEST(SkeletonGrowth, RodGivesAChainAlongItsAxis) {
  const Cluster rod = scene_kit::rod({5, 10, 10}, {35, 10, 10}, 2.0);
  const Grown g = grow(rod, {5, 10, 10});
  ASSERT_TRUE(g.ok);
  expect_tree(g);
  EXPECT_GE(g.size, 25);
  EXPECT_EQ(count_degree(g, 1), 2);
  EXPECT_EQ(count_degree(g, 2), g.size - 2);
  for (const Eigen::Vector3d& p : g.points) {
    EXPECT_NEAR(p.y(), 10.0, 1e-9);
    EXPECT_NEAR(p.z(), 10.0, 1e-9);
    EXPECT_GE(p.x(), 3.0);  // the rod's rounded caps reach 2 beyond its axis
    EXPECT_LE(p.x(), 37.0);
  }
}

TEST(SkeletonGrowth, YShapedClusterHasOneJunctionAndThreeEnds) {
  const std::vector<Cluster> arms = scene_kit::y_shape({40, 40, 10}, 18.0, 2.0, 0.0);
  const Cluster y = scene_kit::merge(arms);
  // Start at the tip of the first arm: the voxel farthest from the centre.
  Eigen::Index far = 0;
  (arms[0].cast<double>().colwise() - Eigen::Vector3d(40, 40, 10)).colwise().norm().maxCoeff(&far);
  const Grown g = grow(y, arms[0].cast<double>().col(far));
  ASSERT_TRUE(g.ok);
  expect_tree(g);
  EXPECT_EQ(count_degree(g, 1), 3);
  EXPECT_EQ(count_degree(g, 3), 1);
  EXPECT_EQ(count_degree(g, 1) + count_degree(g, 2) + count_degree(g, 3), g.size);
  for (const Eigen::Vector3d& p : g.points) EXPECT_LE(distance_to_cluster(p, y), 1.0);
  // The junction sits near the fork.
  for (int i = 0; i < g.size; ++i)
    if (g.degrees[i] == 3) {
      EXPECT_LT((g.points[i] - Eigen::Vector3d(40, 40, 10)).norm(), 5.0);
    }
}

TEST(SkeletonGrowth, WindingPathStaysInsideTheCluster) {
  const Cluster path = scene_kit::merge(scene_kit::winding_path({5, 30, 8}, 4, 12.0, 8.0, 1.5));
  const Grown g = grow(path, path.cast<double>().col(0));
  ASSERT_TRUE(g.ok);
  expect_tree(g);
  EXPECT_GE(g.size, 30);
  EXPECT_LE(count_degree(g, 1), 3);  // a chain, at most a stub at the rounded start
  for (const Eigen::Vector3d& p : g.points) EXPECT_LE(distance_to_cluster(p, path), 1.0);
}

// Along a one-voxel line the seed moves to x = 1, iteration 0 takes x = 0..2
// and every later iteration one voxel: the iteration count is exact.
TEST(SkeletonGrowth, IterationLimitOnLines) {
  struct Case {
    int length;
    bool doubled;
    bool ok;
    int nodes;
  };
  const Case cases[] = {
      {20, false, true, 17},   // the last voxel (V == P) is a dropped small piece
      {20, true, true, 18},    // a doubled point: V never equals P, the last piece stays
      {200, false, true, 197}, // iteration 197 makes no node: done at 198
      {201, false, false, 0},  // iterations 0..197 all make nodes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    testing::internal::CaptureStdout();
    const Grown g = grow(line(c.length, c.doubled), {0, 5, 5});
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.ok, c.ok);
    EXPECT_EQ(out, c.ok ? "" : "exceed max iter. \n");
    if (!c.ok) {
      EXPECT_EQ(g.size, 0);  // the engine's entries stay empty
      EXPECT_TRUE(g.points.empty());
      continue;
    }
    expect_tree(g);
    ASSERT_EQ(g.size, c.nodes);
    EXPECT_DOUBLE_EQ(g.points[0].x(), 1.0);  // mean of x = 0, 1, 2
  }
}

TEST(SkeletonGrowth, NodesNearTheLastPointsSitHalfway) {
  // Line of 20: node r (r >= 1) grows into x = r + 2 with V = r + 3; from
  // V = 13 on (|V - P| < 8) each node sits halfway to its piece's centre.
  const Grown g = grow(line(20), {0, 5, 5});
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.size, 17);
  for (int r = 1; r <= 9; ++r) EXPECT_DOUBLE_EQ(g.points[r].x(), r + 2.0);
  double x = g.points[9].x();
  for (int r = 10; r < 17; ++r) {
    x = x + ((r + 2.0) - x) * 0.5;
    EXPECT_DOUBLE_EQ(g.points[r].x(), x) << r;
  }
}

TEST(SkeletonGrowth, IsolatedSeedGivesOneNode) {
  // A blob whose whole body is within the seed's 3 x 3 x 3 box: one node.
  Cluster cube(3, 27);
  int k = 0;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) cube.col(k++) << 10 + x, 10 + y, 10 + z;
  const Grown g = grow(cube, {10, 10, 10});
  ASSERT_TRUE(g.ok);
  ASSERT_EQ(g.size, 1);
  EXPECT_EQ(g.degrees, std::vector<int>{0});
  EXPECT_EQ(g.neighbours.rows(), 1);
  EXPECT_EQ(g.neighbours.cols(), 0);
  EXPECT_TRUE(g.points[0].isApprox(Eigen::Vector3d(11, 11, 11)));
}

TEST(SkeletonGrowth, TablesGrowBeyondTwoHundredNodes) {
  // A comb of thick rods: a spine along x with a tooth in +y and -y every
  // sixth voxel; every tooth grows its own branch of nodes.
  std::vector<Cluster> parts{scene_kit::rod({0, 30, 5}, {114, 30, 5}, 1.5)};
  for (int x = 0; x <= 114; x += 6) {
    parts.push_back(scene_kit::rod({double(x), 30, 5}, {double(x), 46, 5}, 1.5));
    parts.push_back(scene_kit::rod({double(x), 14, 5}, {double(x), 30, 5}, 1.5));
  }
  const Cluster comb = scene_kit::merge(parts);
  const Grown g = grow(comb, {114, 30, 5});
  ASSERT_TRUE(g.ok);
  expect_tree(g);
  EXPECT_GT(g.size, 200);
  EXPECT_GE(count_degree(g, 1), 30);
}

TEST(SkeletonGrowth, SplitComponentsUsesTwentySixNeighboursInScanOrder) {
  const SkelVoxelList voxels{{7, 0, 0}, {5, 5, 5}, {6, 6, 6}, {0, 0, 0}, {9, 9, 0}};
  const auto pieces = GaussSkeleton::split_components(voxels);
  ASSERT_EQ(pieces.size(), 4u);
  // Met scanning x fastest, then y, then z.
  EXPECT_EQ(pieces[0].size(), 1u);
  EXPECT_EQ(pieces[0][0].x, 0);
  EXPECT_EQ(pieces[1][0].x, 7);
  EXPECT_EQ(pieces[2][0].x, 9);
  ASSERT_EQ(pieces[3].size(), 2u);  // the diagonal pair is one piece
  EXPECT_EQ(pieces[3][0].x, 5);
  EXPECT_EQ(pieces[3][1].z, 6);
  EXPECT_TRUE(GaussSkeleton::split_components({}).empty());
}

TEST(SkeletonGrowth, SeedMovesToTheMostCentralVoxelNearIt) {
  SkelVoxelList voxels;
  for (int x = 0; x < 10; ++x) voxels.push_back({x, 0, 0});
  voxels.push_back({1, 1, 0});
  SkelVoxel seed{0, 0, 0};
  GaussSkeleton::seed_area(voxels, seed);
  EXPECT_EQ(seed.x, 1);
  EXPECT_EQ(seed.y, 0);
  // Equal scores: the earliest candidate wins.
  SkelVoxel pair_seed{0, 0, 0};
  GaussSkeleton::seed_area({{0, 0, 0}, {1, 0, 0}}, pair_seed);
  EXPECT_EQ(pair_seed.x, 0);
}
