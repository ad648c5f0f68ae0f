// The cross-over route: marker conversion, grouping of free ends that meet
// other groups, and the cross-over files.

#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "localtrace/scene_kit.h"
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using skeleton_check::read_lines;
using skeleton_check::read_swc;

void set_run(const fs::path& in, const fs::path& out, const std::string& stem) {
  LocalTracingParams& p = local_tracing_params();
  p.input_dir = in.string() + "/";
  p.output_root = out.string() + "/";
  p.file_stem = stem;
  p.image_size = Eigen::Vector3d(100, 100, 40);
  p.set_output_dirs();
}

} // namespace

TEST(CrossOver, MarkerListBecomesAnSwcFile) {
  skeleton_check::ParamsGuard guard;
  const fs::path dir = scene_kit::fresh_temp_dir("cross_marker");
  fs::create_directory(dir / "ori_img");
  set_run(dir, dir, "ab_scene");  // the marker list drops the stem's first three characters
  std::ofstream(dir / "ori_img" / "scene_crossover.marker") << "x,y,z\n1.5,2,3\n4,5,6\n";
  std::ofstream(dir / "ori_img" / "x_crossover.marker") << "header only\n";
  Reconstruction run(dir);
  run.convert_crossover_marker();
  EXPECT_EQ(read_lines(dir / "ori_img" / "scene_crossover.swc"),
            (std::vector<std::string>{"1 0 1.5 2 3", "2 0 4 5 6"}));

  local_tracing_params().file_stem = "abcx";
  run.convert_crossover_marker();
  EXPECT_TRUE(fs::exists(dir / "ori_img" / "x_crossover.swc"));
  EXPECT_TRUE(read_lines(dir / "ori_img" / "x_crossover.swc").empty());

  local_tracing_params().file_stem = "ab";  // too short to name a marker list
  run.convert_crossover_marker();
  local_tracing_params().file_stem = "abcmissing";
  run.convert_crossover_marker();
  EXPECT_FALSE(fs::exists(dir / "ori_img" / "missing_crossover.swc"));
  fs::remove_all(dir);
}

// Three free ends: cluster 0's end 0 at A, cluster 1's end 0 at B and cluster
// 2's end 0 (or its body) at C, each of its own group, everything else far.
TEST(CrossOver, ThreeMembersNeedSpreadEndsOrABody) {
  struct Case {
    double ab, bc, ac;
    bool body;
    bool crossing;
  };
  const Case cases[] = {
      {2.0, 3.0, 4.5, false, true},   // smallest 2, largest at least twice that
      {3.0, 4.0, 5.0, false, false},  // largest below twice the smallest
      {1.9, 3.0, 4.0, false, false},  // smallest below 2
      {3.0, 4.0, 5.0, true, true},    // a body among the three
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ab << " " << c.bc << " " << c.ac << " body " << c.body);
    Connect engine(scene_kit::box(-1000, 1000));
    const Eigen::Vector3d A(0, 0, 0), B(c.ab, 0, 0);
    const double cx = (c.ac * c.ac - c.bc * c.bc + c.ab * c.ab) / (2 * c.ab);
    const Eigen::Vector3d C(cx, std::sqrt(c.ac * c.ac - cx * cx), 0);
    const Eigen::Vector3d at[] = {A, B, C};
    const Eigen::Vector3d away[] = {{-40, 0, 0}, {0, -40, 0}, {0, 0, 40}};
    for (int i = 0; i < 3; ++i) {
      ClusterRecord r;
      r.end_points = {at[i], at[i] + away[i]};
      r.centre = at[i] + 0.5 * away[i];
      r.end_dirs = {Eigen::Vector3d(-away[i].normalized()), Eigen::Vector3d(away[i].normalized())};
      engine.clusters.push_back(r);
    }
    if (c.body) {
      engine.clusters[2].centre = C;
      engine.clusters[2].end_points = {C + Eigen::Vector3d(0, 0, 30), C + Eigen::Vector3d(0, 0, 60)};
    }
    engine.cluster_count = 3;
    engine.groups = {{0}, {1}, {2}};
    engine.build_end_tree();  // nine points: the search asks for no more than that
    testing::internal::CaptureStdout();
    engine.group_crossovers(0, 0, A);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(engine.crossover_groups.size(), c.crossing ? 1u : 0u);
    if (c.crossing) {
      EXPECT_EQ(out, "Group: {0 1 2 }.\n");
      EXPECT_EQ(engine.crossover_groups[0], (std::vector<int>{0, 1, 2}));
    }
  }
}

TEST(CrossOver, TwoCrossingRodsGiveOneMergedCrossOver) {
  skeleton_check::ParamsGuard guard;
  const fs::path dir = scene_kit::fresh_temp_dir("cross_rods");
  for (const char* f : {"Skeleton", "Skeleton/ellipsoids", "cross", "CrossPoints", "CrossCenter"})
    fs::create_directories(dir / f);
  // Two rods crossing at (50, 50, 10), each broken into two pieces at the crossing.
  const Eigen::Vector3d o(50, 50, 10);
  std::vector<scene_kit::Cluster> arms;
  for (const Eigen::Vector3d& d : {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(-1, 0, 0), Eigen::Vector3d(0, 1, 0),
                                  Eigen::Vector3d(0, -1, 0)})
    arms.push_back(scene_kit::rod(o + 4.0 * d, o + 20.0 * d, 1.5));
  scene_kit::write_cluster_point_file(dir / "xx_cross_GMMResult.swc", arms);
  set_run(dir, dir, "xx_cross");

  Reconstruction run(dir);
  testing::internal::CaptureStdout();
  run.process(1);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console.rfind("detect cross-overs. \n", 0), 0u);
  EXPECT_NE(console.find("Group: {"), std::string::npos) << console;

  long total = 0;
  for (const auto& a : arms) total += a.cols();
  EXPECT_EQ(static_cast<long>(read_lines(dir / "Skeleton" / "ellipsoids" / "ellip_all.swc").size()), total);
  EXPECT_FALSE(read_lines(dir / "Skeleton" / "ellipsoids" / "ellip_0.swc").empty());
  EXPECT_FALSE(read_lines(dir / "Skeleton" / "xx_cross_mid.swc").empty());

  // The searches from every free end find the same crossing: written once.
  const auto centres = read_swc(dir / "CrossCenter" / "cross_center.swc");
  ASSERT_EQ(centres.size(), 1u);
  EXPECT_EQ(centres[0].id, 1);
  EXPECT_EQ(centres[0].parent, -1);
  EXPECT_LT((centres[0].p - o).norm(), 1.5);
  EXPECT_FALSE(fs::exists(dir / "cross" / "1_cross.swc"));

  // Every arm is a free, long piece: three points each, one chain.
  const auto cross = read_swc(dir / "cross" / "0_cross.swc");
  ASSERT_EQ(cross.size(), 12u);
  for (std::size_t i = 0; i < cross.size(); ++i) {
    EXPECT_EQ(cross[i].id, static_cast<int>(i) + 1);
    EXPECT_EQ(cross[i].parent, i == 0 ? -1 : static_cast<int>(i));
  }
  const auto pts = read_swc(dir / "CrossPoints" / "0_pts.swc");
  EXPECT_EQ(static_cast<long>(pts.size()), total);
  for (const auto& r : pts) EXPECT_EQ(r.type, 1);
  EXPECT_EQ(read_lines(dir / "CrossPoints" / "0_pts.swc")[0].find(" 1 "), 1u);  // "1 1 x.xxxxxx ..."
  EXPECT_TRUE(read_lines(dir / "error.txt").empty());
  fs::remove_all(dir);
}
