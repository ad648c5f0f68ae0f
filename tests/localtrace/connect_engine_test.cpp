/*
 * Covers the bookkeeping around Connect and the tracing parameters, without running any fitting.
 * The engine tests load tiny clusters or fill fields by hand, then check the group and label
 * tables, the integer bounding box, the numbering of cluster ends and the sizing of the result
 * lists. The parameter tests fix the defaults, the folder names derived from the output root and
 * the way a file name is cut down to its stem.
 */
#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

using scene_kit::Cluster;

namespace {

// Builds a cluster with one column per listed point, in list order.
Cluster points_of(std::initializer_list<Eigen::Vector3i> pts) {
  Cluster m(3, static_cast<Eigen::Index>(pts.size()));
  Eigen::Index i = 0;
  for (const Eigen::Vector3i& p : pts) m.col(i++) = p;
  return m;
}

}  // namespace

TEST(ConnectEngine, LoadDataMakesOneGroupPerCluster) {
  Connect e("", "stem", scene_kit::box(0, 600));
  // The sizes 2, 1 and 3 all differ, so a label given to the wrong cluster would show in
  // point_cluster.
  const std::vector<Cluster> clusters = {points_of({{1, 2, 3}, {4, 5, 6}}), points_of({{7, 8, 9}}),
                                         points_of({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}})};
  scene_kit::load_engine(e, clusters);
  EXPECT_EQ(e.stem, "stem");
  EXPECT_EQ(e.bounds, scene_kit::box(0, 600));
  EXPECT_EQ(e.cluster_count, 3);
  ASSERT_EQ(e.cluster_points.size(), 3u);
  EXPECT_EQ(e.cluster_points[2], clusters[2].cast<double>());
  EXPECT_EQ(e.groups, (std::vector<std::vector<int>>{{0}, {1}, {2}}));
  EXPECT_EQ(e.point_cluster, (std::vector<int>{0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(e.point_group.size(), 6u);
  EXPECT_EQ(e.all_points.cols(), 6);
  // Loading fills only the raw tables; the fitted records are left empty for init_clusters.
  EXPECT_TRUE(e.clusters.empty());
  EXPECT_TRUE(e.check_label_num());

  // Groups now hold clusters 0 and 2 but not 1, so they no longer account for all three.
  e.groups[1].clear();  // a cluster lost from every group
  EXPECT_FALSE(e.check_label_num());
}

TEST(ConnectEngine, LoadDataWithNoClusters) {
  Connect e(scene_kit::box(0, 10));
  scene_kit::load_engine(e, {});
  EXPECT_EQ(e.cluster_count, 0);
  EXPECT_TRUE(e.groups.empty());
  EXPECT_TRUE(e.cluster_points.empty());
  EXPECT_TRUE(e.point_cluster.empty());
  EXPECT_TRUE(e.name.empty());
  EXPECT_TRUE(e.check_label_num());
}

TEST(ConnectEngine, RelabelPointsFollowsGroups) {
  Connect e(scene_kit::box(0, 10));
  scene_kit::load_engine(e, {points_of({{0, 0, 0}, {1, 0, 0}}), points_of({{5, 5, 5}}),
                             points_of({{9, 9, 9}, {8, 8, 8}})});
  // Changing groups does not touch point_group; relabel_points has to be called afterwards.
  // Clusters 0 and 2 are now in group 0 and cluster 1 in group 1, so point counts of 2, 1 and 2
  // give 0, 0, 1, 0, 0.
  e.groups = {{0, 2}, {1}};
  e.relabel_points();
  EXPECT_EQ(e.point_group, (std::vector<int>{0, 0, 1, 0, 0}));
}

TEST(ConnectEngine, ClusterBoxTruncatesTowardZero) {
  Connect e(scene_kit::box(0, 10));
  ClusterRecord r;
  r.points.resize(3, 3);
  // Rows are x, y and z. The lowest y, -2.7, becomes -2 and the highest x, 10.2, becomes 10, so
  // the integer box is not widened to enclose fractional points.
  r.points << 3.9, 10.2, 5.0,  //
      -0.5, -2.7, 1.0,         //
      7.0, 7.0, 7.0;
  Eigen::Vector3i lo, hi;
  e.cluster_box(r, lo, hi);
  EXPECT_EQ(lo, Eigen::Vector3i(3, -2, 7));
  EXPECT_EQ(hi, Eigen::Vector3i(10, 1, 7));
}

TEST(ConnectEngine, EndIdsAndFreshRecords) {
  // Each cluster takes three consecutive ids, two ends and a body: 3 * 2 + 1 = 7. Dividing by 3
  // gives back the cluster and the remainder gives the end.
  EXPECT_EQ(end_id(2, 1), 7);
  EXPECT_EQ(end_id_cluster(7), 2);
  EXPECT_EQ(end_id_end(7), 1);
  EXPECT_EQ(end_id_cluster(8), 2);
  EXPECT_EQ(end_id_end(8), 2);  // the body

  // Unset links are -1 because 0 is a valid cluster, group and end number.
  const ClusterRecord r;
  EXPECT_EQ(r.main_index, -1);
  EXPECT_EQ(r.partner[0], ClusterEnd(-1, -1));
  EXPECT_EQ(r.partner[1], ClusterEnd(-1, -1));
  EXPECT_EQ(r.border[0], -1);
  EXPECT_FALSE(r.used_ends[1]);
  EXPECT_EQ(r.link_group, -1);
  EXPECT_EQ(r.link_cluster, -1);
  EXPECT_EQ(r.link_end, -1);
}

TEST(ConnectEngine, ResizeResultsSizesSkeletonListsToRecords) {
  Connect e(scene_kit::box(0, 10));
  // The records are resized directly, without loading, so the lists must take their length from
  // clusters itself.
  e.clusters.resize(4);
  e.resize_results();
  EXPECT_EQ(e.skel_points.size(), 4u);
  EXPECT_EQ(e.skel_neighbours.size(), 4u);
  EXPECT_EQ(e.skel_degrees.size(), 4u);
  EXPECT_EQ(e.skel_sizes, std::vector<int>(4, 0));
}

TEST(LocalTracingParams, DefaultsAndDerivedFolders) {
  LocalTracingParams p;
  EXPECT_TRUE(p.output_root.empty());
  EXPECT_EQ(p.image_size, Eigen::Vector3d(100000.0, 100000.0, 100000.0));
  EXPECT_DOUBLE_EQ(p.cross_dist_sq, 100.0);
  EXPECT_DOUBLE_EQ(p.link_cos_min, 0.7);
  EXPECT_TRUE(p.use_angle_cost);
  EXPECT_FALSE(p.crossover_by_cost);
  EXPECT_DOUBLE_EQ(p.cost_threshold, 20.0);
  EXPECT_DOUBLE_EQ(p.cost_power, 4.0);
  EXPECT_TRUE(p.write_stage_swc);
  EXPECT_EQ(p.spare_int, 0);
  EXPECT_TRUE(p.spare_flags[0] && p.spare_flags[1] && p.spare_flags[2] && p.spare_flags[3]);

  p.output_root = "/data/out/";
  // Folder names are appended to the root as it stands, so the root needs its trailing slash. They
  // are derived by this call, which must come after output_root is set.
  p.set_output_dirs();
  EXPECT_EQ(p.output_dir, "/data/out/");
  EXPECT_EQ(p.cross_dir, "/data/out/cross/");
  EXPECT_EQ(p.cross_points_dir, "/data/out/CrossPoints/");
  EXPECT_EQ(p.cross_center_dir, "/data/out/CrossCenter/");
  EXPECT_EQ(p.skeleton_dir, "/data/out/Skeleton/");
  EXPECT_EQ(p.connect_dir, "/data/out/Connect/");
  EXPECT_TRUE(p.spare_dir.empty());

  // Each call returns the same object, so a change made through it is seen by every user. The
  // checks above use a local copy and leave it alone.
  EXPECT_EQ(&local_tracing_params(), &local_tracing_params());
}

TEST(LocalTracingParams, StemDropsTheClusterPointSuffix) {
  // The suffix has 14 characters. A name equal to it gives an empty stem, and the 13-character
  // name, one too short to hold it, must come back unchanged, as must an empty one.
  const std::pair<std::string, std::string> cases[] = {
      {"_GMMResult.swc", ""},
      {"abc_GMMResult.swc", "abc"},
      {"thirteen_char", "thirteen_char"},
      {"", ""},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(cluster_file_stem(name), stem) << name;
}
