// Skeleton stage on clusters whose box cannot be held as a voxel mask.

#include "localtrace/connect.h"
#include "localtrace/gauss_skeleton.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "localtrace/scene_kit.h"
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// A stray point of a damaged file: a box too large for a mask fails only its
// cluster (beyond the integer range, or far beyond any real cluster's size);
// a long, thin box is still traced.
TEST(SkeletonLimits, StrayPointFailsOnlyItsCluster) {
  const struct {
    Eigen::Vector3i stray;
    bool unmasked;
  } cases[] = {
      {{2000000, 2000000, 2000000}, true},
      {{20000, 20000, 10}, true},  // 1.6e9 voxels: its mask would take 1.6 GB
      {{600000, 10, 10}, false},   // 600,000 voxels away on one axis: a 10 MB mask
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stray.transpose());
    skeleton_check::ParamsGuard guard;
    const fs::path dir = scene_kit::fresh_temp_dir("stray_point");
    scene_kit::Cluster stray = scene_kit::rod({10, 10, 10}, {40, 10, 10}, 1.5);
    stray.col(5) = c.stray;
    const scene_kit::Cluster lone = scene_kit::rod({10, 60, 10}, {40, 60, 10}, 1.5);
    scene_kit::write_cluster_point_file(dir / "stray_GMMResult.swc", {stray, lone});
    bool ok = false;
    {
      Reconstruction run(dir);
      testing::internal::CaptureStdout();
      EXPECT_NO_THROW(ok = run.trace_file((dir / "stray_GMMResult.swc").string(), dir.string(), 100, 100, 100));
      testing::internal::GetCapturedStdout();
    }
    EXPECT_TRUE(ok);
    const auto errors = skeleton_check::read_lines(dir / "error.txt");
    const fs::path summary = dir / "Skeleton" / "stray.swc";
    skeleton_check::expect_valid_summary(summary);
    const auto rows = skeleton_check::read_swc(summary);
    ASSERT_FALSE(rows.empty());
    if (c.unmasked) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].rfind((dir / "stray_GMMResult.swc").string() + " cluster ", 0), 0u) << errors[0];
      EXPECT_NE(errors[0].find(" spans too large a box, its group is not written."), std::string::npos)
          << errors[0];
      // The other rod is still traced.
      for (const auto& r : rows) EXPECT_NEAR(r.p.y(), 60.0, 3.0);
    } else {
      for (const std::string& e : errors) EXPECT_EQ(e.find("spans too large a box"), std::string::npos) << e;
    }
    fs::remove_all(dir);
  }
}

TEST(SkeletonLimits, BoxBeyondIntegerRangeGivesNoSkeleton) {
  Connect engine(scene_kit::box(-1000, 1000));
  ClusterRecord record;
  record.points.resize(3, 3);
  record.points << -2000000000.0, 0, 2000000000.0,  //
      0, 0, 0,                                       //
      0, 0, 0;
  record.end_points[0] = Eigen::Vector3d(0, 0, 0);
  engine.clusters.push_back(record);
  engine.cluster_count = 1;
  engine.resize_results();
  EXPECT_FALSE(engine.skeletonize_cluster(engine.clusters[0], 0));
  EXPECT_EQ(engine.skel_unmasked, std::vector<int>{0});
  EXPECT_EQ(engine.skel_sizes[0], 0);
}

namespace {

// A random tree of n nodes (node k > 0 hangs from a random earlier node) as
// one cluster skeleton with distinct node positions.
void random_tree(unsigned seed, int n, std::vector<Eigen::Vector3d>& pos, Eigen::MatrixXi& table,
                 std::vector<int>& degrees) {
  std::vector<std::vector<int>> rows(static_cast<std::size_t>(n));
  unsigned state = seed;
  const auto next = [&] { return state = state * 1103515245u + 12345u, (state >> 16) & 0x7fff; };
  pos.clear();
  for (int k = 0; k < n; ++k) {
    pos.emplace_back(k, double(next() % 97), double(next() % 89));
    if (k == 0) continue;
    const int parent = static_cast<int>(next() % static_cast<unsigned>(k));
    rows[parent].push_back(k);
    rows[k].push_back(parent);
  }
  int width = 0;
  for (const auto& r : rows) width = std::max(width, static_cast<int>(r.size()));
  table = Eigen::MatrixXi::Constant(n, width, -1);
  degrees.clear();
  for (int k = 0; k < n; ++k) {
    for (std::size_t j = 0; j < rows[k].size(); ++j) table(k, static_cast<int>(j)) = rows[k][j];
    degrees.push_back(static_cast<int>(rows[k].size()));
  }
}

}  // namespace

// Without smoothing, the rows are the graph's nodes, each once, and every
// row hangs from a graph neighbour that comes earlier: the layout of chains
// and flipped branches keeps the tree.
TEST(SkeletonLimits, NodeMatrixIsTheGraphsTreeOnRandomTrees) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const int n = 2 + static_cast<int>(seed * 7 % 60);
    std::vector<Eigen::Vector3d> pos;
    Eigen::MatrixXi table;
    std::vector<int> degrees;
    random_tree(seed, n, pos, table, degrees);
    SkeletonWork work;
    work.clusters = {0};
    GaussSkeleton s;
    std::vector<Tree_skeleton> trees;
    s.join_group(trees, work, {pos}, {table}, {degrees}, {n});
    s.set_trees(trees);
    s.build_node_matrix();
    ASSERT_EQ(s.node_matrix.rows(), n);
    std::vector<int> node_of_row(static_cast<std::size_t>(n), -1);
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (int r = 0; r < n; ++r) {
      const int k = static_cast<int>(s.node_matrix(r, 2));
      ASSERT_TRUE(k >= 0 && k < n);
      ASSERT_EQ(Eigen::Vector3d(s.node_matrix.row(r).segment<3>(2).transpose()), pos[k]);
      EXPECT_FALSE(seen[k]) << "node " << k << " written twice";
      seen[k] = true;
      node_of_row[r] = k;
      EXPECT_EQ(s.node_matrix(r, 0), r + 1);
      const int parent = static_cast<int>(s.node_matrix(r, 6));
      if (r == 0) {
        EXPECT_EQ(parent, -1);
        EXPECT_EQ(degrees[k], 1);  // the root is an end
        continue;
      }
      ASSERT_TRUE(parent >= 1 && parent <= r) << "row " << r + 1;
      const int pk = node_of_row[parent - 1];
      EXPECT_TRUE((table.row(k).array() == pk).any()) << "row " << r + 1 << " hangs from a non-neighbour";
    }
  }
}
