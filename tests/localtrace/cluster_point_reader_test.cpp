/*
 * Writes small cluster-point files into a temporary folder, reads them back with
 * read_cluster_point_file and compares the clusters and, in some tests, the log text. Between them
 * the tests fix which cluster sizes are kept, what starts a new cluster, how coordinates become
 * integers and where reading stops. The last test covers concat_cluster_points, which flattens a
 * list of clusters into one matrix with a label per column.
 */
#include "localtrace/cluster_point_reader.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using scene_kit::Cluster;

namespace {

// A line of n voxels starting at x0 (distinct points, content irrelevant).
Cluster run_of(int n, int x0) {
  Cluster m(3, n);
  for (int i = 0; i < n; ++i) m.col(i) << x0 + i, 1, 2;
  return m;
}

}  // namespace

TEST(ClusterPointReader, KeepsClustersOfTwentyToNineHundredNinetyNinePoints) {
  const auto dir = scene_kit::fresh_temp_dir("reader_sizes");
  const auto path = (dir / "img_GMMResult.swc").string();
  // The sizes sit on both sides of each limit: 19 is dropped and 20 kept, 999 kept and 1000
  // dropped. One oversized cluster comes last because no later cluster start follows to close it.
  // The 19-point cluster is dropped without a log line.
  const std::vector<Cluster> file = {run_of(20, 0), run_of(19, 100), run_of(1000, 200),
                                     run_of(999, 2000), run_of(1000, 4000)};
  scene_kit::write_cluster_point_file(path, file);
  std::ostringstream log;
  const std::vector<Eigen::MatrixXi> got = read_cluster_point_file(path, log);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], file[0]);
  EXPECT_EQ(got[1], file[3]);
  // One line per oversized cluster, the last cluster of the file included.
  EXPECT_EQ(log.str(), path + " have cluster pointnum > 1000.\n" + path +
                           " have cluster pointnum > 1000.\n");
  std::filesystem::remove_all(dir);
}

TEST(ClusterPointReader, ParentColumnAloneDelimitsClustersAndCoordinatesTruncate) {
  const auto dir = scene_kit::fresh_temp_dir("reader_rules");
  const auto path = (dir / "a_GMMResult.swc").string();
  {
    // The inner block closes the stream, so everything is on disk before the reader opens the
    // file.
    std::ofstream out(path);
    // The shape column says 7 throughout: only parent -1 starts a cluster.
    for (int i = 0; i < 25; ++i)
      out << i + 1 << " 1 " << (i == 0 ? 12.9 : 20.0 + i) << " " << (i == 0 ? -0.5 : 1.0)
          << " -3.99 7 " << (i == 0 ? -1 : i) << "\n";
    for (int i = 0; i < 21; ++i) out << 26 + i << " 1 5 " << i << " 0 7 " << (i == 0 ? -1 : 25 + i) << "\n";
    // The 30-point cluster after this line has an acceptable size but is never reached, while the
    // 21 points already read still count as a cluster.
    out << "garbage 1 2 3\n";
    for (int i = 0; i < 30; ++i) out << 100 + i << " 1 0 0 " << i << " 0 " << (i == 0 ? -1 : 99 + i) << "\n";
  }
  std::ostringstream log;
  const std::vector<Eigen::MatrixXi> got = read_cluster_point_file(path, log);
  ASSERT_EQ(got.size(), 2u);  // reading stops at the text that is not a number
  EXPECT_EQ(got[0].cols(), 25);
  // Truncation goes toward zero: 12.9 gives 12, -0.5 gives 0 and -3.99 gives -3, where rounding
  // down would give -1 and -4.
  EXPECT_EQ(Eigen::Vector3i(got[0].col(0)), Eigen::Vector3i(12, 0, -3));
  EXPECT_EQ(Eigen::Vector3i(got[0].col(1)), Eigen::Vector3i(21, 1, -3));
  EXPECT_EQ(got[1].cols(), 21);
  EXPECT_EQ(Eigen::Vector3i(got[1].col(20)), Eigen::Vector3i(5, 20, 0));
  EXPECT_TRUE(log.str().empty());
  std::filesystem::remove_all(dir);
}

TEST(ClusterPointReader, CutRecordsAndHugeCoordinatesEndTheReading) {
  const auto dir = scene_kit::fresh_temp_dir("reader_cut");
  struct Case {
    const char* what;
    std::string tail;
  };
  // The first tail stops before the parent column and the second has an x that fits no int. Its
  // parent is not -1, so accepting it would add a 21st point to the open cluster.
  const Case cases[] = {{"cut record", "99 1 4 5\n"},
                        {"huge coordinate", "99 1 1e300 5 6 0 98\n"},
                        {"missing file", ""}};
  for (const Case& c : cases) {
    const auto path = (dir / "c_GMMResult.swc").string();
    scene_kit::write_cluster_point_file(path, {run_of(20, 0)});
    if (std::string(c.what) == "missing file") {
      std::filesystem::remove(path);
    } else {
      // The temporary stream is flushed and closed at the end of this statement, before the file
      // is read.
      std::ofstream(path, std::ios::app) << c.tail;
    }
    std::ostringstream log;
    const auto got = read_cluster_point_file(path, log);
    if (std::string(c.what) == "missing file") {
      // A file that cannot be opened gives an empty result, not an exception.
      EXPECT_TRUE(got.empty());
    } else {
      ASSERT_EQ(got.size(), 1u) << c.what;
      EXPECT_EQ(got[0], run_of(20, 0)) << c.what;  // the bad record is not added
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(ClusterPointReader, ConcatJoinsClustersWithLabels) {
  Eigen::MatrixXi joined;
  std::vector<int> labels;
  // Clusters of 2 and 3 points fill columns 0 to 1 and 2 to 4, so column 2 is the first point of
  // the second cluster, at x = 10.
  concat_cluster_points({run_of(2, 0), run_of(3, 10)}, joined, labels);
  ASSERT_EQ(joined.cols(), 5);
  EXPECT_EQ(joined(0, 2), 10);
  EXPECT_EQ(labels, (std::vector<int>{0, 0, 1, 1, 1}));
  // Reusing the filled outputs shows that they are replaced, not appended to.
  concat_cluster_points({}, joined, labels);
  EXPECT_EQ(joined.cols(), 0);
  EXPECT_TRUE(labels.empty());
}
