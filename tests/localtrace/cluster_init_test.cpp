/*
 * Checks how Connect turns raw voxel clusters into fitted records. The first tests call its static
 * helpers with small hand-made matrices whose answers can be worked out on paper. The later ones
 * build a scene, pass it through run_init, which loads the engine and then runs init_clusters, and
 * inspect the records and the captured console text. Splitting, dropping and keeping clusters all
 * change the number of records, so most of these scenes finish with expect_tables_consistent,
 * which compares every derived table with the final records.
 */
#include "localtrace/connect.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <Eigen/SVD>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <string>

using scene_kit::Cluster;

namespace {

// Rods lie along x and are 10 apart in y, so with radius 1.5 they share no voxels. They end near x
// = 20, which leaves room for other shapes further along x.
std::vector<Cluster> parallel_rods(int count) {
  std::vector<Cluster> out;
  for (int k = 0; k < count; ++k)
    out.push_back(scene_kit::rod({0, 10.0 * k, 0}, {20, 10.0 * k, 0}, 1.5));
  return out;
}

// Two straight arms meeting at an angle, as one cluster.
Cluster bent_rod(double x0) {
  // The arms run along (12, 12) and (12, -12), whose dot product is 0, so they meet at a right
  // angle at x = x0 + 12. With x0 = 40 the corner is at x = 52.
  return scene_kit::merge({scene_kit::rod({x0, 0, 0}, {x0 + 12, 12, 0}, 1.5),
                           scene_kit::rod({x0 + 12, 12, 0}, {x0 + 24, 0, 0}, 1.5)});
}

// Loading has to come first because init_clusters works on the loaded tables. Capture starts after
// the load, so the returned text holds only what init_clusters prints. Captures cannot be nested,
// so a caller must not have one open.
std::string run_init(Connect& engine, const std::vector<Cluster>& clusters, int threads = 16) {
  scene_kit::load_engine(engine, clusters);
  testing::internal::CaptureStdout();
  engine.init_clusters(threads);
  return testing::internal::GetCapturedStdout();
}

// Engine tables rebuilt from the final records agree with the records.
void expect_tables_consistent(const Connect& e) {
  // The size checks are fatal because the loop indexes all three tables by c. A fatal failure
  // leaves only this helper, and the calling test carries on.
  ASSERT_EQ(e.cluster_count, static_cast<int>(e.clusters.size()));
  ASSERT_EQ(e.cluster_points.size(), e.clusters.size());
  ASSERT_EQ(e.groups.size(), e.clusters.size());
  // Running column offset: clusters sit in all_points back to back, in record order. Clusters of 3
  // and 2 points would take columns 0 to 2 and 3 to 4.
  Eigen::Index at = 0;
  for (std::size_t c = 0; c < e.clusters.size(); ++c) {
    EXPECT_EQ(e.groups[c], std::vector<int>{static_cast<int>(c)});
    const Eigen::MatrixXd& pts = e.clusters[c].points;
    EXPECT_TRUE(e.cluster_points[c] == pts);
    // Checked before middleCols, which requires the block to lie inside the matrix.
    ASSERT_LE(at + pts.cols(), e.all_points.cols());
    EXPECT_TRUE(e.all_points.middleCols(at, pts.cols()) == pts);
    for (Eigen::Index i = 0; i < pts.cols(); ++i)
      EXPECT_EQ(e.point_cluster[static_cast<std::size_t>(at + i)], static_cast<int>(c));
    at += pts.cols();
  }
  EXPECT_EQ(at, e.all_points.cols());
  EXPECT_EQ(e.point_cluster.size(), static_cast<std::size_t>(at));
  EXPECT_EQ(e.point_group.size(), static_cast<std::size_t>(at));
  EXPECT_EQ(e.point_tree.n_points, static_cast<int>(at));
  EXPECT_TRUE(e.check_label_num());
}

}  // namespace

TEST(ClusterInit, MiddleRadius) {
  struct Case {
    Eigen::Vector3d radii;
    double middle;
  };
  // The position of a radius does not matter: {1, 5, 3} and {4, 2, 1} both give the one in
  // between. A tie with the largest or smallest gives the tied value, but three equal radii of 2
  // give 4, the sum of two of them.
  const Case cases[] = {{{4, 2, 1}, 2}, {{3, 3, 1}, 3}, {{2, 2, 2}, 4}, {{1, 5, 3}, 3}, {{1, 1, 4}, 1}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(Connect::middle_radius_of(c.radii), c.middle) << c.radii.transpose();
}

TEST(ClusterInit, PlaneType) {
  Eigen::MatrixXd line(3, 5);
  // Columns are the points (i, 2i, 1). They span a single direction, so no plane normal is
  // determined.
  line << 0, 1, 2, 3, 4, 0, 2, 4, 6, 8, 1, 1, 1, 1, 1;
  Eigen::MatrixXd tilted(3, 4);  // plane x + y + z = 0, not axis-aligned
  tilted << 0, 1, 0, 1, 0, -1, 1, 1, 0, 0, -1, -2;
  struct Case {
    const char* what;
    Eigen::MatrixXd points;
    // 0 stands for a cluster with real volume, 1 to 3 for a plane normal to x, y or z, and 4 for
    // every other flat or degenerate set in the table.
    int type;
    bool reports;
  };
  const Case cases[] = {
      {"rod", scene_kit::rod({0, 0, 0}, {10, 3, 2}, 1.5).cast<double>(), 0, false},
      {"x plate", scene_kit::plate(0, 4, 0, 6, 0, 3).cast<double>(), 1, false},
      {"y plate", scene_kit::plate(1, -2, 0, 6, 0, 3).cast<double>(), 2, false},
      {"z plate", scene_kit::plate(2, 7, 0, 6, 0, 3).cast<double>(), 3, false},
      {"z plate wide", scene_kit::plate(2, 0, -9, 3, 5, 6).cast<double>(), 3, false},
      {"collinear", line, 4, true},
      {"one point", Eigen::MatrixXd::Constant(3, 1, 2.0), 4, true},
      {"repeated point", Eigen::MatrixXd::Constant(3, 6, 2.0), 4, true},
      {"tilted plane", tilted, 4, true},
  };
  for (const Case& c : cases) {
    // One capture per case ties the message to its own input. Only type 4 prints; the accepted
    // planes stay silent.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Connect::plane_type(c.points), c.type) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.reports ? "Error Clusters .\n" : "") << c.what;
  }
}

// The normal's sign is arbitrary; a flat cluster is planar whichever way the
// decomposition returns it. These two sets come out with a -y and a -z normal.
TEST(ClusterInit, PlanarClusterAcceptedForEitherNormalSign) {
  Eigen::MatrixXd flat_y(3, 3), flat_z(3, 3);
  flat_y << -5, 0, 3,  //
      2, 2, 2,         //
      -4, 4, -5;
  flat_z << -1, -4, 2,  //
      4, -2, -1,        //
      2, 2, 2;
  const std::pair<Eigen::MatrixXd, int> cases[] = {{flat_y, 2}, {flat_z, 3}};
  for (const auto& [points, type] : cases) {
    // Moving one point to the origin makes the plane pass through it. The third column of U, which
    // belongs to the smallest singular value, here zero, is then the plane's normal.
    const Eigen::MatrixXd centred = points.colwise() - points.col(0);
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeFullU);
    // Row type - 1 is the normal's component on the expected axis, so type 2 reads y. Without this
    // check the test could pass on a positive normal and prove nothing about the sign.
    ASSERT_LT(svd.matrixU()(type - 1, 2), -0.5) << "fixture no longer gives a negative normal";
    testing::internal::CaptureStdout();
    EXPECT_EQ(Connect::plane_type(points), type);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

TEST(ClusterInit, FillAndAddClusterChooseMainAxisAndEnds) {
  Eigen::MatrixXd pts(3, 4);
  // The columns are (2,0,0), (0,3,0) twice and (-2,0,0). The repeat and the mirrored pair create
  // ties on purpose.
  pts << 2, 0, 0, -2,  //
      0, 3, 3, 0,      //
      0, 0, 0, 0;
  Eigen::Matrix3d axes;
  axes << 2, 0, 0,  //
      0, 2, 0,      //
      0, 0, 1;
  const Eigen::Vector3d radii(2, 2, 1);
  const Eigen::Vector3d centre(0, 0, 0);
  const Eigen::Matrix3d shape = Eigen::Matrix3d::Identity();

  // Two records, so that writing to index 1 can be shown to leave index 0 alone.
  std::vector<ClusterRecord> list(2);
  Connect::fill_cluster(list, 1, pts, centre, axes, radii, shape);
  const ClusterRecord& f = list[1];
  EXPECT_EQ(f.main_index, 1);  // a tie of r0 and r1 gives 1
  EXPECT_EQ(f.main_axis, Eigen::Vector3d(0, 2, 0));
  EXPECT_DOUBLE_EQ(f.main_radius, 2.0);
  EXPECT_EQ(f.end_dirs[0], Eigen::Vector3d(0, 2, 0));  // not normalised
  EXPECT_EQ(f.end_dirs[1], Eigen::Vector3d(0, -2, 0));
  EXPECT_EQ(f.end_points[0], Eigen::Vector3d(0, 3, 0));  // equal distances: earlier point
  // No point lies on the -y side, so the two points at y = 0 are the furthest that way.
  EXPECT_EQ(f.end_points[1], Eigen::Vector3d(2, 0, 0));  // (2,0,0) and (-2,0,0) tie: the first wins
  EXPECT_EQ(list[0].main_index, -1);                    // other records untouched

  std::vector<ClusterRecord> target(1);
  // The same input goes through the appending variant, which differs in four ways: the radius tie
  // resolves to index 0 instead of 1, directions are normalised, ends are computed from centre and
  // axis rather than picked from the points, and middle_radius stays 0 although the middle of 2,
  // 2, 1 is 2.
  Connect::add_cluster(target, pts, centre, axes, radii, shape);
  ASSERT_EQ(target.size(), 2u);
  const ClusterRecord& a = target[1];
  EXPECT_EQ(a.main_index, 0);  // first index of the largest radius
  EXPECT_EQ(a.main_axis, Eigen::Vector3d(2, 0, 0));
  EXPECT_EQ(a.end_dirs[0], Eigen::Vector3d(1, 0, 0));  // unit length
  EXPECT_EQ(a.end_dirs[1], Eigen::Vector3d(-1, 0, 0));
  EXPECT_EQ(a.end_points[0], Eigen::Vector3d(2, 0, 0));  // centre + unscaled main axis
  EXPECT_EQ(a.end_points[1], Eigen::Vector3d(-2, 0, 0));
  EXPECT_DOUBLE_EQ(a.middle_radius, 0.0);
}

TEST(ClusterInit, SplitTwoGaussSeparatesTwoBlobsInInputOrder) {
  // Two blobs around (0,0,0) and (10,0,0), interleaved in the input.
  const Cluster a = scene_kit::rod({-1, 0, 0}, {1, 0, 0}, 1.5);
  const Cluster b = scene_kit::rod({9, 0, 0}, {11, 0, 0}, 1.5);
  Eigen::MatrixXd pts(3, a.cols() + b.cols());
  Eigen::Index k = 0;
  // Each round places b's point before a's, and the bounds checks allow for blobs of different
  // size. The first half must still be a, since the seed decides which half is which and the input
  // order only decides the order inside it.
  for (Eigen::Index i = 0; i < std::max(a.cols(), b.cols()); ++i) {
    if (i < b.cols()) pts.col(k++) = b.col(i).cast<double>();
    if (i < a.cols()) pts.col(k++) = a.col(i).cast<double>();
  }
  Eigen::MatrixXd h0, h1;
  ASSERT_TRUE(Connect::split_two_gauss(pts, {1, 0, 0}, {8, 0, 0}, h0, h1));
  EXPECT_EQ(h0, a.cast<double>());
  EXPECT_EQ(h1, b.cast<double>());
}

TEST(ClusterInit, SplitTwoGaussTieGoesToFirstSeed) {
  // Symmetric about x = 0 with a point on the mirror plane: both components
  // score it the same, and it goes to the s0 half.
  const Cluster left = scene_kit::rod({-8, 0, 0}, {-4, 0, 0}, 1.5);
  // The right blob is the left one with x negated, which is exact for these whole numbers, and the
  // seeds at -6 and 6 mirror each other too. The extra column is the point on the mirror plane,
  // placed last so that it must also end up last in h0.
  Eigen::MatrixXd pts(3, 2 * left.cols() + 1);
  pts.leftCols(left.cols()) = left.cast<double>();
  Eigen::MatrixXd right = left.cast<double>();
  right.row(0) *= -1.0;
  pts.middleCols(left.cols(), left.cols()) = right;
  pts.col(pts.cols() - 1) = Eigen::Vector3d(0, 0, 0);
  Eigen::MatrixXd h0, h1;
  ASSERT_TRUE(Connect::split_two_gauss(pts, {-6, 0, 0}, {6, 0, 0}, h0, h1));
  EXPECT_EQ(h0.cols(), left.cols() + 1);
  EXPECT_EQ(h1.cols(), left.cols());
  EXPECT_EQ(Eigen::Vector3d(h0.col(h0.cols() - 1)), Eigen::Vector3d(0, 0, 0));
}

TEST(ClusterInit, SplitTwoGaussRefusesSingularCovariance) {
  const Eigen::MatrixXd flat = scene_kit::plate(2, 4, 0, 20, 0, 3).cast<double>();
  // The outputs start with one column each, so any write on the failing path would show. The plate
  // has z = 4 throughout, which leaves the covariance without spread in z.
  Eigen::MatrixXd h0(3, 1), h1(3, 1);
  EXPECT_FALSE(Connect::split_two_gauss(flat, {5, 1, 4}, {15, 1, 4}, h0, h1));
  EXPECT_EQ(h0.cols(), 1);  // untouched
  EXPECT_EQ(h1.cols(), 1);
}

TEST(ClusterInit, StraightRodHasEndsAtItsTipsPointingOutward) {
  Connect e(scene_kit::box(-10000, 10000));
  const std::string out = run_init(e, {scene_kit::rod({5, 7, 3}, {5, 31, 3}, 1.5)});
  // rfind with position 0 is a starts-with test. Only the beginning and the end of the text are
  // compared, not what lies between.
  EXPECT_EQ(out.rfind("initial cluster NUM 1\n", 0), 0u);
  EXPECT_EQ(out.substr(out.size() - 3), "s.\n");
  ASSERT_EQ(e.cluster_count, 1);
  const ClusterRecord& r = e.clusters[0];
  // The rod runs along y; end 0 follows the main axis, which points to +y.
  EXPECT_EQ(r.end_points[0], Eigen::Vector3d(5, 32, 3));
  // With radius 1.5 the rod reaches one voxel past each axis tip: 31 + 1 = 32 and 7 - 1 = 6. The
  // expected centre is halfway, (6 + 32) / 2 = 19.
  EXPECT_EQ(r.end_points[1], Eigen::Vector3d(5, 6, 3));
  EXPECT_GT(r.end_dirs[0].normalized().y(), 0.999);
  EXPECT_EQ(r.end_dirs[1], -r.end_dirs[0]);
  EXPECT_NEAR(r.centre.y(), 19.0, 1e-6);
  EXPECT_DOUBLE_EQ(r.main_radius, r.radii.maxCoeff());
  EXPECT_DOUBLE_EQ(r.middle_radius, Connect::middle_radius_of(r.radii));
  expect_tables_consistent(e);
}

TEST(ClusterInit, BentClusterAmongStraightRodsIsSplitIntoItsArms) {
  std::vector<Cluster> scene = parallel_rods(8);
  scene.push_back(bent_rod(40));
  Connect e(scene_kit::box(-10000, 10000));
  run_init(e, scene);
  // Eight rods stay whole and the bent one becomes two, so 8 + 2 = 10.
  ASSERT_EQ(e.cluster_count, 10);
  // Clusters that are not split keep their input order at the front, with their point counts
  // unchanged.
  for (int c = 0; c < 8; ++c) EXPECT_EQ(e.clusters[static_cast<std::size_t>(c)].points.cols(), scene[static_cast<std::size_t>(c)].cols());
  // The arms come last, the half of seed s0 (end 0 side, +x) first.
  const ClusterRecord& a = e.clusters[8];
  const ClusterRecord& b = e.clusters[9];
  EXPECT_GT(a.centre.x(), 52.0);
  EXPECT_LT(b.centre.x(), 52.0);
  // The split shares the points out without losing or duplicating any.
  EXPECT_EQ(a.points.cols() + b.points.cols(), scene[8].cols());
  for (const ClusterRecord* r : {&a, &b}) {
    EXPECT_NEAR(r->end_dirs[0].norm(), 1.0, 1e-12);  // split halves: unit directions
    EXPECT_GT(r->main_radius, 10.0);
    // Recomputed from the radii because the stored field is 0 for split halves, as the last line
    // of this loop checks.
    EXPECT_LT(Connect::middle_radius_of(r->radii), 2.5);
    EXPECT_DOUBLE_EQ(r->middle_radius, 0.0);
  }
  // The sign of an axis is arbitrary, hence the absolute value. For unit vectors, 0.05 allows
  // about 3 degrees off the right angle.
  EXPECT_NEAR(std::abs(a.end_dirs[0].dot(b.end_dirs[0])), 0.0, 0.05);  // arms at 90 degrees
  expect_tables_consistent(e);
}

// A plate pulls the mean middle radius up, so the thin rods fail the test
// again and again: every line of descent is split at most five times (the
// first pass and four further ones), so one input cluster gives at most 32.
TEST(ClusterInit, SplittingStopsAfterFivePasses) {
  std::vector<Cluster> scene = parallel_rods(4);
  scene.push_back(scene_kit::plate(2, 5, 80, 90, 0, 6));
  scene.push_back(bent_rod(40));
  Connect e(scene_kit::box(-10000, 10000));
  run_init(e, scene);
  // Maps each voxel to the input cluster it came from. This works only because the clusters in the
  // scene share no voxels; a shared one would be credited to the later cluster.
  std::map<std::tuple<int, int, int>, int> owner;
  for (std::size_t k = 0; k < scene.size(); ++k)
    for (Eigen::Index i = 0; i < scene[k].cols(); ++i)
      owner[{scene[k](0, i), scene[k](1, i), scene[k](2, i)}] = static_cast<int>(k);
  std::vector<int> pieces(scene.size(), 0);
  for (const ClusterRecord& r : e.clusters) {
    // The first point names the owner and the others must agree. at() throws for a coordinate
    // found in no input, so an invented point also fails the test. The casts are exact because the
    // points are whole voxels.
    const int k = owner.at({static_cast<int>(r.points(0, 0)), static_cast<int>(r.points(1, 0)),
                            static_cast<int>(r.points(2, 0))});
    for (Eigen::Index i = 1; i < r.points.cols(); ++i)  // a piece never mixes inputs
      EXPECT_EQ(owner.at({static_cast<int>(r.points(0, i)), static_cast<int>(r.points(1, i)),
                          static_cast<int>(r.points(2, i))}),
                k);
    ++pieces[static_cast<std::size_t>(k)];
  }
  EXPECT_EQ(pieces[4], 1);  // the flat plate cannot be split
  EXPECT_LE(*std::max_element(pieces.begin(), pieces.end()), 32);
  // Four rounds of halving give at most 2^4 = 16 pieces, so more than 16 needs a fifth round,
  // while five rounds cap the count at 2^5 = 32.
  EXPECT_GT(*std::max_element(pieces.begin(), pieces.end()), 16);  // five levels were reached
  expect_tables_consistent(e);
}

TEST(ClusterInit, PlateIsFittedAsPlanar) {
  Connect e(scene_kit::box(-10000, 10000));
  run_init(e, {scene_kit::plate(2, 5, 80, 90, 0, 6)});
  ASSERT_EQ(e.cluster_count, 1);
  const ClusterRecord& r = e.clusters[0];
  EXPECT_DOUBLE_EQ(r.centre.z(), 5.0);
  // A flat cluster gets a small fixed thickness across its plane. A radius of 0.01 corresponds to
  // 1 / 0.01^2 = 10000 on the diagonal of the shape matrix.
  EXPECT_DOUBLE_EQ(r.shape(2, 2), 10000.0);
  EXPECT_NEAR(r.radii.minCoeff(), 0.01, 1e-12);
  EXPECT_NEAR(r.end_dirs[0].normalized().x(), 1.0, 1e-9);  // long side along x
  // The ends are voxels at the middle of the short sides: y runs from 0 to 6, so y = 3.
  EXPECT_EQ(r.end_points[0], Eigen::Vector3d(90, 3, 5));
  EXPECT_EQ(r.end_points[1], Eigen::Vector3d(80, 3, 5));
}

TEST(ClusterInit, DegenerateClustersAreDropped) {
  Cluster line(3, 25);
  for (int i = 0; i < 25; ++i) line.col(i) << i, 2 * i, 1;
  const Cluster rod_a = scene_kit::rod({0, 0, 0}, {20, 0, 0}, 1.5);
  const Cluster rod_b = scene_kit::rod({0, 10, 0}, {20, 10, 0}, 1.5);
  Connect e(scene_kit::box(-10000, 10000));
  // The collinear cluster sits in the middle, so rod_b has to move from index 2 to 1 and every
  // table has to close the gap.
  const std::string out = run_init(e, {rod_a, line, rod_b});
  // The first of these lines is the one plane_type prints for collinear points; the second must
  // follow it directly.
  EXPECT_NE(out.find("Error Clusters .\n3885 Error Clusters 1.\n"), std::string::npos) << out;
  ASSERT_EQ(e.cluster_count, 2);
  EXPECT_EQ(e.clusters[0].points, rod_a.cast<double>());
  EXPECT_EQ(e.clusters[1].points, rod_b.cast<double>());
  expect_tables_consistent(e);
}

TEST(ClusterInit, EngineStaysSafeWhenEveryClusterIsDropped) {
  Cluster line(3, 25);
  for (int i = 0; i < 25; ++i) line.col(i) << i, 0, 0;
  {
    // The inner block destroys this engine before the next one is built, so its destructor runs
    // with no trees built.
    Connect e(scene_kit::box(0, 100));
    run_init(e, {line, line});
    EXPECT_EQ(e.cluster_count, 0);
    EXPECT_TRUE(e.clusters.empty());
    EXPECT_TRUE(e.cluster_points.empty());
    EXPECT_TRUE(e.groups.empty());
    EXPECT_EQ(e.all_points.cols(), 0);
    EXPECT_TRUE(e.point_cluster.empty());
    EXPECT_EQ(e.point_tree.dim, 0);  // no tree over zero points
    EXPECT_TRUE(e.check_label_num());
  }  // destruction of the unbuilt trees is safe
  // Starting with no clusters at all must end in the same empty state as dropping every one.
  Connect empty(scene_kit::box(0, 100));
  run_init(empty, {});
  EXPECT_EQ(empty.cluster_count, 0);
}

TEST(ClusterInit, FlatBentClusterWithSingularSplitStaysWhole) {
  // Everything in the plane z = 0: the split's covariances have no z spread.
  std::vector<Cluster> scene;
  // Eight flat strips, 20 long and 2 wide, stand 10 apart. The last cluster is a flat shape with a
  // corner, made of an upright and a bar that overlap.
  for (int k = 0; k < 8; ++k) scene.push_back(scene_kit::plate(2, 0, 0, 20, 10 * k, 10 * k + 2));
  scene.push_back(scene_kit::merge({scene_kit::plate(2, 0, 40, 44, 0, 30),
                                    scene_kit::plate(2, 0, 40, 70, 26, 30)}));
  Connect e(scene_kit::box(-10000, 10000));
  run_init(e, scene);
  // A successful split would give 10. When split_two_gauss refuses, the cluster keeps its own
  // record and all its points.
  ASSERT_EQ(e.cluster_count, 9);
  EXPECT_EQ(e.clusters[8].points, scene[8].cast<double>());
  // The refused split must not leave infinities or NaNs in the fitted radii.
  EXPECT_TRUE(e.clusters[8].radii.allFinite());
  expect_tables_consistent(e);
}

TEST(ClusterInit, ResultsDoNotDependOnThreadCount) {
  std::vector<Cluster> scene = parallel_rods(4);
  for (const Cluster& c : scene_kit::winding_path({0, 100, 0}, 2, 12, 4, 1.5)) scene.push_back(c);
  for (const Cluster& c : scene_kit::y_shape({60, 60, 5}, 12, 1.5)) scene.push_back(c);
  scene.push_back(bent_rod(100));
  Connect one(scene_kit::box(-10000, 10000));
  Connect many(scene_kit::box(-10000, 10000));
  run_init(one, scene, 1);
  run_init(many, scene, 16);
  ASSERT_EQ(one.cluster_count, many.cluster_count);
  // Makes sure that splitting took place, so the comparison below also covers split halves and
  // their order.
  EXPECT_GT(one.cluster_count, static_cast<int>(scene.size()));  // the bent one was split
  for (std::size_t c = 0; c < one.clusters.size(); ++c) {
    const ClusterRecord& a = one.clusters[c];
    const ClusterRecord& b = many.clusters[c];
    // Exact equality is intended here and below: neither the values nor the order of records may
    // depend on which thread finishes first.
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.centre, b.centre);
    EXPECT_EQ(a.axes, b.axes);
    EXPECT_EQ(a.radii, b.radii);
    EXPECT_EQ(a.end_points[0], b.end_points[0]);
    EXPECT_EQ(a.end_points[1], b.end_points[1]);
    EXPECT_EQ(a.end_dirs[0], b.end_dirs[0]);
  }
  EXPECT_EQ(one.all_points, many.all_points);
  EXPECT_EQ(one.point_cluster, many.point_cluster);
}
