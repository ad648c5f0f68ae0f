/*
 * Pins the exact text that Connect's two writers put on disk. Each test fills the fields of a
 * Connect by hand, calls a writer on a path in a temporary folder and looks at what appeared
 * there. The folder is removed by the last statement of the test.
 */
#include "localtrace/connect.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened gives an empty string, which then fails against the expected rows.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Eigen::MatrixXd cols(std::initializer_list<Eigen::Vector3d> pts) {
  Eigen::MatrixXd m(3, static_cast<Eigen::Index>(pts.size()));
  Eigen::Index i = 0;
  for (const Eigen::Vector3d& p : pts) m.col(i++) = p;
  return m;
}

}  // namespace

TEST(StageFiles, WriteGroupsChainsEveryGroupWithRunningIds) {
  const auto dir = scene_kit::fresh_temp_dir("stage_groups");
  Connect e(scene_kit::box(0, 100));
  e.cluster_points = {cols({{1, 2, 3}, {4, 5, 6}}),
                      cols({{10, 11, 12}, {13.5, 14, 15}, {16, 17, 18}}),
                      cols({{123, 0.25, 1234567}})};
  // Groups hold indexes into cluster_points. Group {1, 2} becomes one chain: id 6, from cluster 2,
  // has parent 5, the last point of cluster 1.
  e.groups = {{0}, {}, {1, 2}};  // the empty group writes nothing
  e.write_groups(dir / "a_near.swc");
  // Coordinates carry the stream's default six significant digits, so 1234567 comes out as
  // 1.23457e+06.
  EXPECT_EQ(slurp(dir / "a_near.swc"),
            "1 0 1 2 3 0 -1\n"
            "2 0 4 5 6 0 1\n"
            "3 0 10 11 12 0 -1\n"
            "4 0 13.5 14 15 0 3\n"
            "5 0 16 17 18 0 4\n"
            "6 0 123 0.25 1.23457e+06 0 5\n");
  std::filesystem::remove_all(dir);
}

TEST(StageFiles, WriteSingleUsesFixedSixDecimals) {
  const auto dir = scene_kit::fresh_temp_dir("stage_single");
  Connect e(scene_kit::box(0, 100));
  e.clusters.resize(2);
  e.clusters[1].skeleton_points = {{10, 20, 5}, {11.5, 20, 5}, {12, 21, 5}};
  e.write_single(1, dir / "one.swc");
  EXPECT_EQ(slurp(dir / "one.swc"),
            "1 0 10.000000 20.000000 5.000000 0 -1\n"
            "2 0 11.500000 20.000000 5.000000 0 1\n"
            "3 0 12.000000 21.000000 5.000000 0 2\n");
  e.clusters[0].skeleton_points = {{10, 20, 5}};
  e.write_single(0, dir / "zero.swc");
  EXPECT_EQ(slurp(dir / "zero.swc"), "1 0 10.000000 20.000000 5.000000 0 -1\n");
  std::filesystem::remove_all(dir);
}

TEST(StageFiles, MissingFolderWritesNothingAndRaisesNothing) {
  const auto dir = scene_kit::fresh_temp_dir("stage_missing");
  Connect e(scene_kit::box(0, 100));
  e.cluster_points = {cols({{1, 2, 3}})};
  e.groups = {{0}};
  e.clusters.resize(1);
  // Both writers have a point to write, so only the absent folder explains why nothing appears.
  e.clusters[0].skeleton_points = {{1, 2, 3}};
  const auto missing = dir / "Connect";
  EXPECT_NO_THROW(e.write_groups(missing / "a_near.swc"));
  EXPECT_NO_THROW(e.write_single(0, missing / "a.swc"));
  EXPECT_FALSE(std::filesystem::exists(missing));
  std::filesystem::remove_all(dir);
}
