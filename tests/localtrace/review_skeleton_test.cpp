// Skeleton stage on clusters whose box cannot be held as a voxel mask.

#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "localtrace/scene_kit.h"
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

// A two-rod file is traced end to end. One damaged voxel must cost only its own cluster: the run
// still returns true, logs one error line and writes the second rod.
TEST(ReviewSkeleton, StrayPointFailsOnlyItsCluster) {
  skeleton_check::ParamsGuard guard;
  const fs::path dir = scene_kit::fresh_temp_dir("stray_point");
  scene_kit::Cluster stray = scene_kit::rod({10, 10, 10}, {40, 10, 10}, 1.5);
  // Overwriting one column stretches the box from 9 to 2000000 on each axis, roughly 8e18 voxels,
  // far past a 32-bit count.
  stray.col(5) << 2000000, 2000000, 2000000;
  const scene_kit::Cluster lone = scene_kit::rod({10, 60, 10}, {40, 60, 10}, 1.5);
  scene_kit::write_cluster_point_file(dir / "stray_GMMResult.swc", {stray, lone});
  bool ok = false;
  {
    // The inner scope destroys the run before its output files are read and the folder is removed.
    Reconstruction run(dir);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(ok = run.trace_file((dir / "stray_GMMResult.swc").string(), dir.string(), 100, 100, 100));
    testing::internal::GetCapturedStdout();
  }
  EXPECT_TRUE(ok);
  const auto errors = skeleton_check::read_lines(dir / "error.txt");
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
  // cluster number open.
  EXPECT_EQ(errors[0].rfind((dir / "stray_GMMResult.swc").string() + " cluster ", 0), 0u) << errors[0];
  EXPECT_NE(errors[0].find(" spans too large a box, its group is not written."), std::string::npos) << errors[0];
  // The other rod is still traced.
  const fs::path summary = dir / "Skeleton" / "stray.swc";
  skeleton_check::expect_valid_summary(summary);
  const auto rows = skeleton_check::read_swc(summary);
  ASSERT_FALSE(rows.empty());
  // The damaged rod lies at y = 10, so a tolerance of 3 around 60 rejects its nodes.
  for (const auto& r : rows) EXPECT_NEAR(r.p.y(), 60.0, 3.0);
  fs::remove_all(dir);
}

TEST(ReviewSkeleton, BoxBeyondIntegerRangeGivesNoSkeleton) {
  Connect engine(scene_kit::box(-1000, 1000));
  ClusterRecord record;
  record.points.resize(3, 3);
  // Values fill row by row, so the points are the columns (-2e9, 0, 0), (0, 0, 0) and (2e9, 0, 0).
  // Each coordinate fits a 32-bit int, but the extent of 4e9 does not.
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
