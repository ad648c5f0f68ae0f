/*
 * Checks cl_kdtree against brute force and against small cases worked out by hand. Points are
 * matrix columns, results are column indices with squared distances, nearest first, and unused
 * slots hold -1 and infinity. A tree must be built before it is searched, and the caller supplies
 * a KnnResult sized for k. The later tests compare search_within with the plain search cut at a
 * radius, and run trees on several threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include <omp.h>

#include "dataobjects/cl_kdtree.h"
#include "stress/stress_cases.h"

namespace {

Eigen::MatrixXd random_points(int n, unsigned seed) {
  // A fixed seed gives the same points on every run, so a failure can be repeated.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  Eigen::MatrixXd p(3, n);
  for (int i = 0; i < n; ++i)
    for (int d = 0; d < 3; ++d) p(d, i) = u(rng);
  return p;
}

// Brute-force k nearest: (squared distance, column) pairs, nearest first.
std::vector<std::pair<double, int>> brute_knn(const Eigen::MatrixXd& pts, const Eigen::VectorXd& q, int k) {
  std::vector<std::pair<double, int>> all;
  for (int i = 0; i < pts.cols(); ++i) all.emplace_back((pts.col(i) - q).squaredNorm(), i);
  // Pairs sort by squared distance first and by column second, so equal distances list the lower
  // column first.
  std::sort(all.begin(), all.end());
  all.resize(std::min<size_t>(k, all.size()));
  return all;
}

} // namespace

TEST(KdTree, MatchesBruteForceOnRandomPoints) {
  const Eigen::MatrixXd pts = random_points(300, 7);
  cl_kdtree tree;
  ASSERT_TRUE(tree.build(pts, 3));
  EXPECT_EQ(tree.n_points, 300);
  EXPECT_EQ(tree.dim, 3);
  const Eigen::MatrixXd queries = random_points(60, 8);
  KnnResult result(9);
  for (int q = 0; q < queries.cols(); ++q) {
    ASSERT_TRUE(tree.search(queries.col(q), result));
    const auto expected = brute_knn(pts, queries.col(q), 9);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(result.idx[i], expected[i].second);
      // The indices must match exactly, but the squared distances may be summed in a different
      // way, so they get a small tolerance.
      EXPECT_NEAR(result.dists[i], expected[i].first, 1e-9);
    }
  }
}

TEST(KdTree, SmallTreeReturnsEveryPointNearestFirst) {
  Eigen::MatrixXd pts(3, 5);
  pts << 0, 1, 3, 0, 5,
         0, 0, 0, 2, 5,
         0, 0, 0, 0, 5;
  cl_kdtree tree;
  ASSERT_TRUE(tree.build(pts, 3));
  KnnResult result(5);
  ASSERT_TRUE(tree.search(Eigen::Vector3d(1, 0, 0), result));
  EXPECT_EQ(result.idx, (Eigen::VectorXi(5) << 1, 0, 2, 3, 4).finished());
  // Squared distances from (1, 0, 0): column 3 at (0, 2, 0) gives 1 + 4 = 5, and column 4 at (5,
  // 5, 5) gives 16 + 25 + 25 = 66. Small whole numbers are exact in a double, so plain equality
  // works.
  EXPECT_EQ(result.dists, (Eigen::VectorXd(5) << 0, 1, 4, 5, 66).finished());
}

TEST(KdTree, MoreNeighboursThanPointsFillEmptySlots) {
  Eigen::MatrixXd pts(3, 2);
  pts << 0, 2,
         0, 0,
         0, 0;
  cl_kdtree tree;
  ASSERT_TRUE(tree.build(pts, 3));
  KnnResult result(4);
  ASSERT_TRUE(tree.search(Eigen::Vector3d(0, 0, 0), result));
  EXPECT_EQ(result.idx, (Eigen::VectorXi(4) << 0, 1, -1, -1).finished());
  // Distances are squared: the point at x 2 reports 4.
  EXPECT_EQ(result.dists[1], 4.0);
  EXPECT_EQ(result.dists[2], std::numeric_limits<double>::infinity());
  EXPECT_EQ(result.dists[3], std::numeric_limits<double>::infinity());
}

TEST(KdTree, TreeOverZeroPoints) {
  cl_kdtree tree;
  // Building over no points succeeds, and a search then succeeds with empty slots only. Callers
  // have to look at idx, since the return value does not tell them that nothing was found.
  ASSERT_TRUE(tree.build(Eigen::MatrixXd(3, 0), 3));
  EXPECT_EQ(tree.n_points, 0);
  KnnResult result(2);
  ASSERT_TRUE(tree.search(Eigen::Vector3d(1, 2, 3), result));
  EXPECT_EQ(result.idx, Eigen::Vector2i(-1, -1));
}

TEST(KdTree, DimensionMismatchesPrintAndFail) {
  cl_kdtree tree;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tree.build(Eigen::MatrixXd::Zero(2, 5), 3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "dim not correspond to matrix in 75 cl_kdtree\n");
  // A refused build leaves the object unbuilt, and the same object can be built properly
  // afterwards.
  EXPECT_EQ(tree.dim, 0);
  EXPECT_EQ(tree.tree, nullptr);

  ASSERT_TRUE(tree.build(random_points(5, 1), 3));
  KnnResult result(1);
  // The marker value shows that a refused search does not write to the result.
  result.idx[0] = 42;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tree.search(Eigen::Vector2d(0, 0), result));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "2 3\ndim not correspond to matrix in line 118 cl_kdtree\n");
  EXPECT_EQ(result.idx[0], 42);
}

TEST(KdTree, TreesOutliveEachOther) {
  // Destroying one tree must not break the shared state of another.
  const Eigen::MatrixXd pts = random_points(50, 3);
  cl_kdtree survivor;
  ASSERT_TRUE(survivor.build(pts, 3));
  {
    // Three kinds of tree are destroyed at the end of this block: one never built, one moved from,
    // and one that took over a built tree.
    cl_kdtree unbuilt;
    cl_kdtree brief;
    ASSERT_TRUE(brief.build(random_points(1, 4), 3));
    cl_kdtree moved(std::move(brief));
    EXPECT_EQ(brief.dim, 0);
    EXPECT_EQ(moved.n_points, 1);
  }
  KnnResult result(1);
  ASSERT_TRUE(survivor.search(pts.col(17), result));
  EXPECT_EQ(result.idx[0], 17);
  // The query is one of the tree's own columns, so the distance is exactly 0.
  EXPECT_EQ(result.dists[0], 0.0);
}

TEST(KdTree, ConcurrentSearchesMatchSerialOnes) {
  const Eigen::MatrixXd pts = random_points(2000, 11);
  const Eigen::MatrixXd queries = random_points(2000, 12);
  cl_kdtree tree;
  ASSERT_TRUE(tree.build(pts, 3));
  std::vector<int> serial(queries.cols()), parallel(queries.cols());
  KnnResult r(6);
  for (int q = 0; q < queries.cols(); ++q) {
    ASSERT_TRUE(tree.search(queries.col(q), r));
    // The sum of the indices serves as a short fingerprint of a result list. It ignores their
    // order.
    serial[q] = r.idx.sum();
  }
#pragma omp parallel for num_threads(8)
  for (int q = 0; q < int(queries.cols()); ++q) {
    // Each iteration has its own result object and writes its own element, so the threads share
    // nothing but the tree they read.
    KnnResult local(6);
    tree.search(queries.col(q), local);
    parallel[q] = local.idx.sum();
  }
  EXPECT_EQ(serial, parallel);

  // Trees built and searched on different threads at once.
  std::vector<int> nearest(64, -2);
#pragma omp parallel for num_threads(8)
  for (int t = 0; t < 64; ++t) {
    cl_kdtree own;
    // The tree holds columns 0 to t + 9, which includes column t, so the nearest point to column t
    // is itself.
    own.build(pts.leftCols(10 + t), 3);
    KnnResult local(1);
    own.search(pts.col(t), local);
    nearest[t] = local.idx[0];
  }
  for (int t = 0; t < 64; ++t) EXPECT_EQ(nearest[t], t);
}

namespace {

// Skeleton-shaped point sets: the fibres of generated long-range cases (bundles
// one or two voxels apart, crossings, loops, points given twice), as sampled,
// rounded to whole voxels and to half voxels. Whole and half coordinates give
// many equal distances.
std::vector<Eigen::MatrixXd> skeleton_point_sets() {
  // Three seeds with three versions each give nine sets.
  std::vector<Eigen::MatrixXd> sets;
  for (unsigned seed : {3u, 8u, 40u}) {
    stress::RouteChoice dense;
    dense.dense = true;
    const stress::Case c = stress::make_case(seed, dense);
    std::vector<Eigen::Vector3d> points;
    for (const auto& f : c.fibres) points.insert(points.end(), f.points.begin(), f.points.end());
    Eigen::MatrixXd p(3, static_cast<Eigen::Index>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) p.col(static_cast<Eigen::Index>(i)) = points[i];
    sets.push_back(p);
    sets.push_back(p.array().round().matrix());
    // Doubling, rounding and halving snaps to half voxels: 1.3 becomes 2.6, then 3, then 1.5.
    sets.push_back((2 * p).array().round().matrix() / 2);
  }
  return sets;
}

// The k-nearest list cut before its first point beyond the radius.
std::vector<std::pair<int, double>> cut_at(const KnnResult& r, double radius2) {
  std::vector<std::pair<int, double>> out;
  // The index test stops at the first empty slot, and a distance equal to the radius is kept.
  // Stopping at the first miss is enough because the list is sorted by distance.
  for (int i = 0; i < r.k && r.idx[i] >= 0 && r.dists[i] <= radius2; ++i) out.emplace_back(r.idx[i], r.dists[i]);
  return out;
}

}  // namespace

TEST(KdTree, BoundedSearchIsTheNearestListCutAtTheRadius) {
  std::mt19937 rng(5);
  long ties_in_lists = 0;
  for (const Eigen::MatrixXd& pts : skeleton_point_sets()) {
    cl_kdtree tree;
    ASSERT_TRUE(tree.build(pts, 3));
    std::uniform_int_distribution<Eigen::Index> any(0, pts.cols() - 1);
    std::uniform_int_distribution<int> step(-6, 6);
    for (int q = 0; q < 300; ++q) {
      // On a point, or beside one at whole and half voxel offsets.
      Eigen::VectorXd query = pts.col(any(rng));
      // A third of the queries sit on a point, a third are moved by up to 6 whole voxels per axis,
      // and a third by up to 3 voxels in half steps. On the rounded sets this keeps many distances
      // equal.
      if (q % 3 != 0) query += Eigen::Vector3d(step(rng), step(rng), step(rng)) / (q % 3 == 1 ? 1.0 : 2.0);
      for (int k : {1, 20, 50, 400}) {
        // The plain list is no longer than the number of points, so k = 400 on a smaller set gives
        // no empty slots here.
        KnnResult all(std::min<int>(k, tree.n_points));
        ASSERT_TRUE(tree.search(query, all));
        // These are squared radii, for example 2.25 for 1.5 voxels and 225 for 15.
        for (double radius2 : {0.0, 1.0, 2.25, 4.0, 16.0, 64.0, 144.0, 225.0, 2500.0}) {
          KnnResult bounded(k);
          ASSERT_TRUE(tree.search_within(query, radius2, bounded));
          const auto expected = cut_at(all, radius2);
          // Indices are compared as well as distances, so points at equal distance must come in
          // the same order from both searches.
          ASSERT_EQ(cut_at(bounded, radius2), expected) << "k " << k << " radius2 " << radius2;
          // Past the radius at most a rounding hair, then empty slots.
          for (int i = static_cast<int>(expected.size()); i < k; ++i) {
            if (bounded.idx[i] < 0) {
              EXPECT_EQ(bounded.dists[i], std::numeric_limits<double>::infinity());
            } else {
              EXPECT_LE(bounded.dists[i], radius2 * (1 + 1e-11));
            }
          }
          // Counts neighbours in a list with equal distance. The same tie counts again for each k
          // and radius whose list contains it.
          for (std::size_t i = 1; i < expected.size(); ++i) ties_in_lists += expected[i].second == expected[i - 1].second;
        }
      }
    }
  }
  // The sets are meant to hold ties; without them the order check is empty.
  EXPECT_GT(ties_in_lists, 10000);
}

TEST(KdTree, BoundedSearchEdges) {
  Eigen::MatrixXd pts(3, 4);
  pts << 0, 1, 0, 3,
         0, 0, 2, 0,
         0, 0, 0, 0;
  cl_kdtree tree;
  ASSERT_TRUE(tree.build(pts, 3));
  struct Case {
    int k;
    double radius2;
    std::vector<int> idx;
  };
  // The squared distances from the origin are 0, 1, 4 and 9 for columns 0 to 3. A squared radius
  // of 1.0 keeps column 1 and 0.99 drops it, while -1.0 excludes even the point at distance 0.
  const Case cases[] = {
      {4, 0.0, {0, -1, -1, -1}},   // the point itself at distance 0
      {4, 1.0, {0, 1, -1, -1}},    // a point at the radius stays
      {4, 0.99, {0, -1, -1, -1}},
      {2, 100.0, {0, 1}},          // capped at k
      {6, 100.0, {0, 1, 2, 3, -1, -1}},  // k beyond the points held
      {3, -1.0, {-1, -1, -1}},
      {0, 100.0, {}},
  };
  for (const Case& c : cases) {
    KnnResult r(c.k);
    ASSERT_TRUE(tree.search_within(Eigen::Vector3d(0, 0, 0), c.radius2, r));
    EXPECT_EQ(std::vector<int>(r.idx.data(), r.idx.data() + r.idx.size()), c.idx) << c.k << " " << c.radius2;
  }

  cl_kdtree empty;
  ASSERT_TRUE(empty.build(Eigen::MatrixXd(3, 0), 3));
  KnnResult none(2);
  ASSERT_TRUE(empty.search_within(Eigen::Vector3d(0, 0, 0), 10.0, none));
  EXPECT_EQ(none.idx, Eigen::Vector2i(-1, -1));

  KnnResult r(1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(tree.search_within(Eigen::Vector2d(0, 0), 1.0, r));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "2 3\ndim not correspond to matrix in line 118 cl_kdtree\n");

  // The reference switch answers with the whole nearest list.
  set_kdtree_reference_search(true);
  KnnResult reference(3);
  tree.search_within(Eigen::Vector3d(0, 0, 0), 1.0, reference);
  set_kdtree_reference_search(false);
  // Column 2 lies at squared distance 4, beyond the radius of 1.0, and is still returned. A caller
  // that wants the same answer in both settings has to cut the list itself, as cut_at does.
  EXPECT_EQ(reference.idx, Eigen::Vector3i(0, 1, 2));
}
