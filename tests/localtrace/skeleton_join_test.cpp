// Joining the skeletons of a group into one tree and writing it as SWC rows.

#include "localtrace/connect.h"
#include "localtrace/gauss_skeleton.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/scene_kit.h"
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using skeleton_check::SwcRow;

// Per-cluster skeleton lists of the engine, filled by hand.
struct SkelLists {
  // The four lists run in parallel: entry i of each describes cluster i, numbered in the order of
  // the add calls.
  std::vector<std::vector<Eigen::Vector3d>> points;
  std::vector<Eigen::MatrixXi> neighbours;
  std::vector<std::vector<int>> degrees;
  std::vector<int> sizes;

  // Adds a cluster skeleton given by its node positions and neighbour rows.
  void add(const std::vector<Eigen::Vector3d>& p, const std::vector<std::vector<int>>& rows) {
    int width = 0;
    for (const auto& r : rows) width = std::max(width, static_cast<int>(r.size()));
    // The table is as wide as the longest row, and shorter rows are padded with -1. A chain of
    // four nodes gives (1, -1), (0, 2), (1, 3), (2, -1) with degrees 1, 2, 2, 1, and the degree
    // tells how many cells of a row are real links.
    Eigen::MatrixXi t = Eigen::MatrixXi::Constant(static_cast<int>(rows.size()), width, -1);
    std::vector<int> d;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      for (std::size_t j = 0; j < rows[i].size(); ++j) t(static_cast<int>(i), static_cast<int>(j)) = rows[i][j];
      d.push_back(static_cast<int>(rows[i].size()));
    }
    points.push_back(p);
    neighbours.push_back(t);
    degrees.push_back(d);
    sizes.push_back(static_cast<int>(p.size()));
  }
};

std::vector<Eigen::Vector3d> chain_points(double x0, int n) {
  std::vector<Eigen::Vector3d> p;
  for (int i = 0; i < n; ++i) p.emplace_back(x0 + i, 0, 0);
  return p;
}

// Each link is entered in the rows of both its nodes, as a neighbour table needs. A single node
// gets one empty row.
std::vector<std::vector<int>> chain_rows(int n) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (i > 0) rows[i].push_back(i - 1);
    if (i + 1 < n) rows[i].push_back(i + 1);
  }
  return rows;
}

// The offset is passed by reference because write_swc moves it on by the rows written, which lets
// a following tree continue the numbering.
std::string write(GaussSkeleton& s, int& offset) {
  std::ostringstream out;
  s.write_swc(out, offset);
  return out.str();
}

} // namespace

TEST(SkeletonJoin, TwoChainsLinkedEndToEndMakeOneBranch) {
  SkelLists lists;
  // Its nodes start at x = 100, so they would show up in the expected rows if the lists were
  // indexed by position in the group instead of by cluster number.
  lists.add(chain_points(100, 2), chain_rows(2));  // cluster 0 is not in the group
  lists.add(chain_points(0, 4), chain_rows(4));
  lists.add(chain_points(4, 4), chain_rows(4));
  SkeletonWork work;
  work.clusters = {1, 2};
  // A link reads cluster, node, cluster, node: node 3 of cluster 1 at x = 3 is tied to node 0 of
  // cluster 2 at x = 4.
  work.links = {{1, 3, 2, 0}};

  GaussSkeleton s;
  std::vector<Tree_skeleton> trees;
  s.join_group(trees, work, lists.points, lists.neighbours, lists.degrees, lists.sizes);
  ASSERT_EQ(trees.size(), 1u);
  const Tree_skeleton& t = trees[0];
  // The link turns two of the four chain ends into inner nodes, leaving two ends and a single
  // branch through all eight points.
  EXPECT_EQ(t.end_count, 2);
  EXPECT_EQ(t.junction_count, 0);
  ASSERT_EQ(t.branches.size(), 1u);
  EXPECT_EQ(t.branches[0].start_key, 0);
  EXPECT_EQ(t.branches[0].end_key, 1);
  EXPECT_EQ(t.branches[0].point_count, 8);
  ASSERT_EQ(t.paths.size(), 1u);
  EXPECT_EQ(t.paths[0], std::vector<int>{0});

  s.set_trees(trees);
  s.smooth_branches();  // a straight, evenly spaced branch stays where it is
  s.build_node_matrix();
  // Starting at 5, the eight rows get ids 6 to 13. Parents are shifted by the same amount, except
  // the root's -1, which must stay as it is.
  int offset = 5;
  const std::string text = write(s, offset);
  EXPECT_EQ(offset, 13);
  std::string expected = "6 0 0.000 0.000 0.000 0 -1\n";
  for (int i = 1; i < 8; ++i)
    expected += std::to_string(6 + i) + " 0 " + std::to_string(i) + ".000 0.000 0.000 0 " + std::to_string(5 + i) + "\n";
  EXPECT_EQ(text, expected);
}

// Checks each stage on a small fork: the key nodes and branches, the rooted key tree, the paths
// and finally the written rows.
TEST(SkeletonJoin, YGraphLaysOutChainsWithFlippedBranches) {
  // Nodes 0-1-2-3-4 and 2-5-6: ends 0, 4, 6 (keys 0, 1, 2), junction 2 (key 3).
  const std::vector<Eigen::Vector3d> p{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 1, 0}, {4, 2, 0}, {3, -1, 0}, {4, -2, 0}};
  SkelLists lists;
  lists.add(p, {{1}, {0, 2}, {1, 3, 5}, {2, 4}, {3}, {2, 6}, {5}});
  SkeletonWork work;
  work.clusters = {0};

  GaussSkeleton s;
  std::vector<Tree_skeleton> trees;
  s.join_group(trees, work, lists.points, lists.neighbours, lists.degrees, lists.sizes);
  const Tree_skeleton& t = trees[0];
  EXPECT_EQ(t.end_count, 3);
  EXPECT_EQ(t.junction_count, 1);
  ASSERT_EQ(t.branches.size(), 3u);
  EXPECT_EQ(t.key_nodes[3].neighbour_keys, (std::vector<int>{0, 1, 2}));
  Eigen::MatrixXi key_tree(4, 4);
  // Each column is one key. The root, key 0, reaches only the junction, key 3, at depth 1 through
  // branch 0. Keys 1 and 2 hang from key 3 at depth 2 through branches 1 and 2.
  key_tree << 0, 1, 2, 3,   //
      -1, 3, 3, 0,          // parents
      0, 2, 2, 1,           // depths
      -1, 1, 2, 0;          // branch to the parent
  EXPECT_EQ(t.key_tree, key_tree);
  ASSERT_EQ(t.paths.size(), 2u);
  // The first path runs from the root through the junction to node 6 by branches 0 and 2. Branch 1
  // is left over and forms a path of its own that starts at the junction.
  EXPECT_EQ(t.paths[0], (std::vector<int>{0, 2}));
  EXPECT_EQ(t.paths[1], (std::vector<int>{1}));

  s.set_trees(trees);
  // Each branch has only three points, too few to be smoothed, so the rows can be compared with
  // the original positions.
  s.smooth_branches();
  s.build_node_matrix();
  int offset = 0;
  std::istringstream in(write(s, offset));
  // Parents are row ids counted from 1, while nodes are indexes into p counted from 0. Node 3 is
  // written in the sixth row with parent 3, the id of junction node 2, so the second path returns
  // to the junction without writing it again.
  const int parents[] = {-1, 1, 2, 3, 4, 3, 6};
  const int nodes[] = {0, 1, 2, 5, 6, 3, 4};
  int row = 0;
  for (SwcRow r; in >> r.id >> r.type >> r.p.x() >> r.p.y() >> r.p.z() >> r.radius >> r.parent; ++row) {
    ASSERT_LT(row, 7);
    EXPECT_EQ(r.id, row + 1);
    EXPECT_EQ(r.parent, parents[row]) << row;
    // isApprox is relative to the size of the vectors, so the node at the origin passes only if it
    // is read back as exact zeros.
    EXPECT_TRUE(r.p.isApprox(p[nodes[row]])) << row;
  }
  EXPECT_EQ(row, 7);
  EXPECT_EQ(offset, 7);
}

TEST(SkeletonJoin, SmoothingMovesOnlyInnerPointsOfLongBranches) {
  std::vector<Eigen::Vector3d> zigzag;
  // The y values alternate between -1 and 1, so each inner point has a second difference of 4 in
  // size. Over six inner points rough_before is 6 * 16 = 96, and the smoothed branch must come in
  // below 24.
  for (int i = 0; i < 8; ++i) zigzag.emplace_back(i, (i % 2) ? 1.0 : -1.0, 2.0);
  std::vector<Eigen::Vector3d> smooth = zigzag;
  GaussSkeleton::smooth_branch(smooth);
  // The ends must match exactly: they are the key nodes that branches share, and moving one would
  // pull a branch away from its neighbours.
  EXPECT_EQ(smooth.front(), zigzag.front());
  EXPECT_EQ(smooth.back(), zigzag.back());
  double rough_before = 0, rough_after = 0;
  for (int i = 1; i + 1 < 8; ++i) {
    rough_before += (zigzag[i - 1] - 2 * zigzag[i] + zigzag[i + 1]).squaredNorm();
    rough_after += (smooth[i - 1] - 2 * smooth[i] + smooth[i + 1]).squaredNorm();
    EXPECT_NE(smooth[i].y(), zigzag[i].y());
    EXPECT_NEAR(smooth[i].z(), 2.0, 1e-9);  // a constant coordinate stays
  }
  EXPECT_LT(rough_after, 0.25 * rough_before);

  // Five points or fewer: untouched by smooth_branches.
  SkelLists lists;
  // Five is the longest length left alone. The points zigzag so that any smoothing would show in
  // the exact comparison below.
  const std::vector<Eigen::Vector3d> five{{0, 0, 0}, {1, 1, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}};
  lists.add(five, chain_rows(5));
  SkeletonWork work;
  work.clusters = {0};
  GaussSkeleton s;
  std::vector<Tree_skeleton> trees;
  s.join_group(trees, work, lists.points, lists.neighbours, lists.degrees, lists.sizes);
  s.set_trees(trees);
  s.smooth_branches();
  EXPECT_EQ((*s.trees)[0].branches[0].points, five);
}

namespace {

// Only the first end point is set, which is where the growth of the skeleton starts.
ClusterRecord record_of(const scene_kit::Cluster& c, const Eigen::Vector3d& end0) {
  ClusterRecord r;
  r.points = c.cast<double>();
  r.end_points[0] = end0;
  return r;
}

// The blob is 3 voxels wide on each axis, so it fits in the box around the seed and yields one
// node at its mean. A corner of 10, 10, 10 puts that node at 11, 11, 11.
scene_kit::Cluster cube_at(int x0, int y0, int z0) {
  scene_kit::Cluster c(3, 27);
  int k = 0;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) c.col(k++) << x0 + x, y0 + y, z0 + z;
  return c;
}

// Clusters: 0 a one-node blob, 1 and 2 two rods linked end to end, 3 a line
// too long for the growth, 4 a lone rod.
void fill_engine(Connect& e) {
  e.clusters.push_back(record_of(cube_at(10, 10, 10), {10, 10, 10}));
  e.clusters.push_back(record_of(scene_kit::rod({5, 40, 10}, {25, 40, 10}, 1.5), {5, 40, 10}));
  e.clusters.push_back(record_of(scene_kit::rod({27, 40, 10}, {47, 40, 10}, 1.5), {27, 40, 10}));
  scene_kit::Cluster line(3, 230);
  // One voxel thick and 230 long, this line needs about one growth step per voxel and runs into
  // the iteration limit, which a line of 201 already exceeds.
  for (int x = 0; x < 230; ++x) line.col(x) << x, 80, 20;
  e.clusters.push_back(record_of(line, {0, 80, 20}));
  e.clusters.push_back(record_of(scene_kit::rod({5, 60, 10}, {20, 60, 10}, 1.5), {5, 60, 10}));
  // The link is stored on both sides as cluster and end: end 1 of cluster 1 meets end 0 of cluster
  // 2.
  e.clusters[1].linked_ends[1].insert({2, 0});
  e.clusters[2].linked_ends[0].insert({1, 1});
  e.cluster_count = 5;
  e.groups = {{0}, {1, 2}, {3}, {4}};
}

} // namespace

TEST(SkeletonJoin, BuildSkeletonsWritesGroupsAndSkipsAFailedCluster) {
  skeleton_check::ParamsGuard guard;
  const auto dir = scene_kit::fresh_temp_dir("skel_build");
  // The summary's folder has to exist beforehand, as build_skeletons returns false without it.
  std::filesystem::create_directory(dir / "Skeleton");
  LocalTracingParams& p = local_tracing_params();
  // Paths are made by plain string joining, so the root needs its closing slash.
  p.output_root = dir.string() + "/";
  p.file_stem = "scene";
  // Comes after the root is set, because skeleton_dir, used below, lies under it.
  p.set_output_dirs();

  Connect engine(scene_kit::box(0, 1000));
  fill_engine(engine);
  testing::internal::CaptureStdout();
  const bool ok = engine.build_skeletons(p.skeleton_dir + p.file_stem);
  // The exact match also shows that no cluster but the overlong line reaches the limit.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "exceed max iter. \n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(engine.skel_failed, std::vector<int>{3});

  // The one-node group goes to a file of its own, in a folder made for it.
  EXPECT_EQ(skeleton_check::read_lines(dir / "Skeleton" / "scene" / "0.swc"),
            std::vector<std::string>{"1 0 11.000000 11.000000 11.000000 0 -1"});
  const auto summary = dir / "Skeleton" / "scene.swc";
  skeleton_check::expect_valid_summary(summary);
  const auto rows = skeleton_check::read_swc(summary);
  // Two trees: the joined rods and the lone rod; the failed line is absent.
  EXPECT_EQ(skeleton_check::root_count(rows), 2);
  // Joining and smoothing neither drop nor add nodes, so the row count is the sum of the three
  // skeleton sizes.
  EXPECT_EQ(static_cast<int>(rows.size()), engine.skel_sizes[1] + engine.skel_sizes[2] + engine.skel_sizes[4]);
  // Groups are written in order, so the row right after the two joined rods is the root of the
  // lone rod.
  EXPECT_EQ(rows[engine.skel_sizes[1] + engine.skel_sizes[2]].parent, -1);
  // The lone rod lies at y = 60 and the failed line at y = 80, so 70 separates them.
  for (const SwcRow& r : rows) EXPECT_LT(r.p.y(), 70.0);
  std::filesystem::remove_all(dir);
}

TEST(SkeletonJoin, SummaryNameAndUnwritableSummary) {
  skeleton_check::ParamsGuard guard;
  const auto dir = scene_kit::fresh_temp_dir("skel_name");
  LocalTracingParams& p = local_tracing_params();
  p.output_root = dir.string() + "/";
  p.file_stem = "scene";
  p.set_output_dirs();
  {
    // No "Skeleton/" folder: the summary cannot be created.
    Connect engine(scene_kit::box(0, 1000));
    engine.clusters.push_back(record_of(scene_kit::rod({5, 40, 10}, {25, 40, 10}, 1.5), {5, 40, 10}));
    engine.cluster_count = 1;
    engine.groups = {{0}};
    // The rod itself is fine to trace; the result is false because the summary file cannot be
    // opened.
    EXPECT_FALSE(engine.build_skeletons(p.skeleton_dir + p.file_stem));
  }
  std::filesystem::create_directory(dir / "Skeleton");
  // p refers to the shared parameters, so this reaches build_skeletons, which then adds _new_cost
  // to the summary name.
  p.use_angle_cost = false;
  // A new engine starts with no results from the failed call above.
  Connect engine(scene_kit::box(0, 1000));
  engine.clusters.push_back(record_of(scene_kit::rod({5, 40, 10}, {25, 40, 10}, 1.5), {5, 40, 10}));
  engine.cluster_count = 1;
  engine.groups = {{0}};
  EXPECT_TRUE(engine.build_skeletons(p.skeleton_dir + p.file_stem));
  EXPECT_TRUE(std::filesystem::exists(dir / "Skeleton" / "scene_new_cost.swc"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Skeleton" / "scene.swc"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Skeleton" / "scene"));  // no one-node group
  std::filesystem::remove_all(dir);
}
