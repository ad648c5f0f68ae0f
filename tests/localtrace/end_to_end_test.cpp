// A TIFF stack made in the test goes through patch generation on the CPU and
// local tracing: the tubes it holds come back as skeleton trees.

#include "GaussCluster/gauss_cluster_class.h"
#include "dataobjects/image_writer.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "localtrace/scene_kit.h"
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

namespace fs = std::filesystem;
using skeleton_check::SwcRow;

// Line piece from a to b that serves both as the recipe for a bright tube and as the yardstick for
// the traced tree. The ends must differ: both methods divide by the length or its square.
struct Segment {
  Eigen::Vector3d a, b;
  double distance(const Eigen::Vector3d& p) const {
    const Eigen::Vector3d ab = b - a;
    // Clamping t to 0..1 measures points beyond an end to that end point, so a painted tube gets
    // rounded caps instead of running on.
    const double t = std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0.0, 1.0);
    return (p - (a + t * ab)).norm();
  }
  // Unlike distance(), this is not clamped: it is negative before a and exceeds length() past b.
  double along(const Eigen::Vector3d& p) const { return (p - a).dot((b - a).normalized()); }
  double length() const { return (b - a).norm(); }
};

// A 64^3 stack, dark but for bright tubes around the segments (foreground
// radius about 2: the profile drops below the threshold 75 at 2.1 voxels).
void write_stack(const fs::path& path, const std::vector<Segment>& tubes) {
  // The function returns void because ASSERT_TRUE below needs that; a failed write leaves this
  // helper only, and the caller goes on.
  auto volume = std::make_shared<Volume<unsigned char>>();
  volume->SetSize(64, 64, 64);
  for (int z = 0; z < 64; ++z)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Only the nearest tube counts, so brightness does not add up where tubes meet.
        double d = 1e9;
        for (const Segment& s : tubes) d = std::min(d, s.distance(Eigen::Vector3d(x, y, z)));
        // At d = 2 this gives about 83, still above 75; at d = 2.1 it gives about 74.7. Values
        // reach the floor of 5 from about 3.5 voxels on.
        const double v = 230.0 * std::exp(-0.5 * (d / 1.4) * (d / 1.4));
        volume->m_data[z * volume->m_sliceSize + y * 64 + x] = static_cast<unsigned char>(v > 10 ? v : 5);
      }
  ASSERT_TRUE(ImageWriter().WriteTiff(path.string(), volume));
}

// Stack -> cluster-point file (patch generation on the CPU).
fs::path cluster_file_of(const fs::path& dir, const std::vector<Segment>& tubes) {
  const fs::path image = dir / "tube.tif";
  write_stack(image, tubes);
  fs::create_directories(dir / "gmm");
  // Captures cannot be nested, so this one is closed before trace_stack opens its own.
  testing::internal::CaptureStdout();
  GaussClusterClass patches;
  patches.set_image_paths({image.string()});
  patches.set_save_dir((dir / "gmm").string());
  patches.set_mode(1);
  // The result is kept and checked after the capture ends, so a failure message is not swallowed
  // with the console output.
  const bool generated = patches.run();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(generated);
  return dir / "gmm" / "tube_GMMResult.swc";
}

// Stack -> cluster-point file -> skeleton summary rows.
std::vector<SwcRow> trace_stack(const fs::path& dir, const std::vector<Segment>& tubes) {
  const fs::path clusters = cluster_file_of(dir, tubes);
  fs::create_directories(dir / "result");
  testing::internal::CaptureStdout();
  Reconstruction run(dir);
  // The three sizes must match the stack that write_stack makes.
  const bool traced = run.trace_file(clusters.string(), (dir / "result").string(), 64, 64, 64);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(traced);
  EXPECT_TRUE(skeleton_check::read_lines(dir / "error.txt").empty());
  const fs::path summary = dir / "result" / "Skeleton" / "tube.swc";
  skeleton_check::expect_valid_summary(summary);
  return skeleton_check::read_swc(summary);
}

// Fraction of the segment's length within `reach` of a tree point projected on it.
double coverage(const Segment& s, const std::vector<SwcRow>& rows, double reach) {
  const int bins = static_cast<int>(std::ceil(s.length()));
  std::vector<bool> hit(static_cast<std::size_t>(bins), false);
  for (const SwcRow& r : rows) {
    // Points off this segment are dropped, or another arm's points would count through their
    // projection.
    if (s.distance(r.p) > 1.5) continue;
    const double t = s.along(r.p);
    for (int k = 0; k < bins; ++k)
      if (std::abs(k + 0.5 - t) <= reach) hit[static_cast<std::size_t>(k)] = true;
  }
  return static_cast<double>(std::count(hit.begin(), hit.end(), true)) / bins;
}

} // namespace

// The tube is about 48.99 long, hence 49 bins; 0.9 asks for 45 of them, which lets the tree stop a
// little short of the ends.
TEST(EndToEnd, TubeBecomesOneTreeAlongItsAxis) {
  const fs::path dir = scene_kit::fresh_temp_dir("e2e_tube");
  const Segment tube{{10, 20, 28}, {54, 40, 36}};
  const std::vector<SwcRow> rows = trace_stack(dir, {tube});
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(skeleton_check::root_count(rows), 1);
  for (const SwcRow& r : rows) EXPECT_LE(tube.distance(r.p), 1.5) << r.id;
  EXPECT_GE(coverage(tube, rows, 2.0), 0.9);
  // On failure the folder stays, with the stack and the traced files in it.
  if (!HasFailure()) fs::remove_all(dir);
}

TEST(EndToEnd, YOfTubesHasOneBranchPointNearTheFork) {
  const fs::path dir = scene_kit::fresh_temp_dir("e2e_y");
  const Eigen::Vector3d fork(32, 30, 32);
  const double pi = std::acos(-1.0);
  std::vector<Segment> arms;
  for (int k = 0; k < 3; ++k) {
    // Arms point at 90, 210 and 330 degrees in the plane z = 32, so their tips stay well inside
    // the stack.
    const double a = pi / 2 + k * 2 * pi / 3;
    arms.push_back({fork, fork + 24.0 * Eigen::Vector3d(std::cos(a), std::sin(a), 0)});
  }
  const std::vector<SwcRow> rows = trace_stack(dir, arms);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(skeleton_check::root_count(rows), 1);
  std::map<int, int> children;
  for (const SwcRow& r : rows)
    if (r.parent > 0) ++children[r.parent];
  std::vector<int> branch_points;
  // Two children are enough: the fork has two when the root lies elsewhere and three when it is
  // the root itself.
  for (const auto& [id, n] : children)
    if (n >= 2) branch_points.push_back(id);
  ASSERT_EQ(branch_points.size(), 1u);
  // Indexing by id - 1 relies on the rows being stored in id order from 1.
  EXPECT_LT((rows[static_cast<std::size_t>(branch_points[0] - 1)].p - fork).norm(), 4.0);
  for (const Segment& arm : arms) EXPECT_GE(coverage(arm, rows, 2.0), 0.8);
  if (!HasFailure()) fs::remove_all(dir);
}

// Every SWC file that either route writes for a crossing of two tubes is a
// valid tree file: ids from 1, each parent -1 or an earlier id.
TEST(EndToEnd, CrossingTubesWriteOnlyValidSwcFiles) {
  // The tubes cross in x and y at (32, 32) but lie 4 apart in z. Midway each axis is 2 away, where
  // the value of about 83 is above the threshold, so their foregrounds touch.
  const fs::path dir = scene_kit::fresh_temp_dir("e2e_cross");
  const fs::path clusters =
      cluster_file_of(dir, {{{8, 32, 30}, {56, 32, 30}}, {{32, 8, 34}, {32, 56, 34}}});
  const auto swc_files = [](const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& f : fs::recursive_directory_iterator(root))
      if (f.is_regular_file() && f.path().extension() == ".swc") files.push_back(f.path());
    return files;
  };

  // Tracing, with the stage files asked for.
  fs::create_directories(dir / "result" / "Connect");
  testing::internal::CaptureStdout();
  {
    // The inner block destroys run before the capture is closed and error.txt is read.
    Reconstruction run(dir);
    EXPECT_TRUE(run.trace_file(clusters.string(), (dir / "result").string(), 64, 64, 64));
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(skeleton_check::read_lines(dir / "error.txt").empty());
  skeleton_check::expect_valid_summary(dir / "result" / "Skeleton" / "tube.swc");
  const auto traced = swc_files(dir / "result");
  EXPECT_GE(traced.size(), 4u);  // the summary and the three stage files
  for (const fs::path& f : traced) skeleton_check::expect_valid_swc(f);

  // The cross-over route into folders that exist.
  skeleton_check::ParamsGuard guard;
  // A separate root keeps the tracing results out of the second scan.
  const fs::path cross_root = dir / "cross_run";
  for (const char* f : {"Skeleton/ellipsoids", "cross", "CrossPoints", "CrossCenter"})
    fs::create_directories(cross_root / f);
  LocalTracingParams& p = local_tracing_params();
  // process() takes its input from these shared parameters, not from arguments as trace_file does;
  // the stem must match tube_GMMResult.swc in this folder. set_output_dirs() comes after the root
  // and stem are set.
  p.input_dir = (dir / "gmm").string() + "/";
  p.output_root = cross_root.string() + "/";
  p.file_stem = "tube";
  p.image_size = Eigen::Vector3d(64, 64, 64);
  p.set_output_dirs();
  testing::internal::CaptureStdout();
  {
    Reconstruction run(dir);
    run.process(1);
  }
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(skeleton_check::read_lines(dir / "error.txt").empty());
  // These two checks also keep the loop below from passing on an empty list of files.
  EXPECT_TRUE(fs::exists(cross_root / "Skeleton" / "ellipsoids" / "ellip_all.swc"));
  EXPECT_TRUE(fs::exists(cross_root / "Skeleton" / "tube_mid.swc"));
  for (const fs::path& f : swc_files(cross_root)) skeleton_check::expect_valid_swc(f);
  if (!HasFailure()) fs::remove_all(dir);
}
