// The local-tracing driver over cluster-point files made by the scene kit.

#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "localtrace/scene_kit.h"
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using scene_kit::Cluster;

// A winding chain of four rods and a lone rod apart from it.
std::vector<Cluster> chain_scene() {
  std::vector<Cluster> c = scene_kit::winding_path({20, 40, 20}, 4, 12.0, 6.0, 1.5);
  c.push_back(scene_kit::rod({30, 100, 20}, {50, 100, 20}, 1.5));
  return c;
}

// A thin three-voxel-wide line too long for the skeleton growth (645 points).
Cluster long_thin_line() {
  // Column 3x + k holds voxel k of slice x, so the 215 slices fill the 645 columns without a gap.
  // 645 also stays below 1000, which keeps the "pointnum > 1000" entry out of the log when this
  // line is traced.
  Cluster c(3, 3 * 215);
  for (int x = 0; x < 215; ++x) {
    c.col(3 * x) << x + 10, 50, 20;
    c.col(3 * x + 1) << x + 10, 51, 20;
    c.col(3 * x + 2) << x + 10, 50, 21;
  }
  return c;
}

// The folders of one batch. Declare it ahead of the Reconstruction in a test: locals are destroyed
// in reverse order, so the run is gone before its folders are deleted.
struct Batch {
  // Must stay the first member, since in, out and work are initialised from it in declaration
  // order.
  fs::path dir = scene_kit::fresh_temp_dir("recon");
  fs::path in = dir / "in";
  fs::path out = dir / "out";
  fs::path work = dir / "work";
  skeleton_check::ParamsGuard guard;

  Batch() {
    fs::create_directories(in);
    fs::create_directories(out);
    fs::create_directories(work);
  }
  ~Batch() { fs::remove_all(dir); }

  fs::path file(const std::string& name, const std::vector<Cluster>& clusters) const {
    scene_kit::write_cluster_point_file(in / name, clusters);
    return in / name;
  }
  // work is the folder handed to the Reconstruction constructor, which is where error.txt appears.
  std::vector<std::string> errors() const { return skeleton_check::read_lines(work / "error.txt"); }
};

// Runs trace_file with stdout captured and hands the text over if asked. GoogleTest allows one
// stdout capture at a time, so a caller must not hold its own while calling this.
bool trace(Reconstruction& run, const Batch& b, const fs::path& file, std::string* console = nullptr) {
  testing::internal::CaptureStdout();
  const bool ok = run.trace_file(file.string(), b.out.string(), 300, 300, 100);
  const std::string text = testing::internal::GetCapturedStdout();
  if (console) *console = text;
  return ok;
}

} // namespace

TEST(Reconstruction, TracesAFileIntoTheSkeletonFolder) {
  Batch b;
  const fs::path file = b.file("scene_GMMResult.swc", chain_scene());
  Reconstruction run(b.work);
  std::string console;
  ASSERT_TRUE(trace(run, b, file, &console));

  // The parameters are shared state filled in by trace_file, so they are read only after the
  // trace.
  const LocalTracingParams& p = local_tracing_params();
  EXPECT_EQ(p.output_root, b.out.string() + "/");
  EXPECT_EQ(p.file_stem, "scene");
  EXPECT_EQ(p.skeleton_dir, b.out.string() + "/Skeleton/");
  EXPECT_EQ(p.image_size, Eigen::Vector3d(300, 300, 100));

  // rfind with position 0 can match only at the start, which makes this a prefix test. The steps
  // below are searched for anywhere, so their order is not checked.
  EXPECT_EQ(console.rfind("generate skeleton. \nworking on scene\n" + file.string() + "\n", 0), 0u) << console;
  for (const char* step : {"compute Done. \n", "0-1 Done. \n", "connect Done. \n", "skeleton Done. \nDONE.\n"})
    EXPECT_NE(console.find(step), std::string::npos) << step;

  const fs::path summary = b.out / "Skeleton" / "scene.swc";
  skeleton_check::expect_valid_summary(summary);
  const auto rows = skeleton_check::read_swc(summary);
  EXPECT_GE(rows.size(), 30u);
  EXPECT_EQ(skeleton_check::root_count(rows), 2);  // the linked chain and the lone rod
  // The stage files are opt-in: no "Connect/" folder, none written, none made.
  EXPECT_FALSE(fs::exists(b.out / "Connect"));
  EXPECT_FALSE(fs::exists(b.out / "Skeleton" / "ellipsoids"));
  EXPECT_TRUE(b.errors().empty());
}

TEST(Reconstruction, StageFilesOnlyIntoAnExistingConnectFolder) {
  Batch b;
  // The folder has to exist before the trace, because its presence is what turns the stage files
  // on.
  fs::create_directory(b.out / "Connect");
  const fs::path file = b.file("scene_GMMResult.swc", chain_scene());
  Reconstruction run(b.work);
  ASSERT_TRUE(trace(run, b, file));
  for (const char* name : {"scene_near.swc", "scene_mid.swc", "scene_shape.swc"})
    EXPECT_FALSE(skeleton_check::read_lines(b.out / "Connect" / name).empty()) << name;
}

TEST(Reconstruction, TheNamedFileIsTraced) {
  Batch b;
  // A name without the usual suffix is neither cut short nor rebuilt.
  const fs::path file = b.file("cells.swc", chain_scene());
  Reconstruction run(b.work);
  ASSERT_TRUE(trace(run, b, file));
  // Only a trailing "_GMMResult.swc" is cut. "cells.swc" stays whole, and the summary's own ".swc"
  // then gives "cells.swc.swc".
  EXPECT_EQ(local_tracing_params().file_stem, "cells.swc");
  skeleton_check::expect_valid_summary(b.out / "Skeleton" / "cells.swc.swc");
  EXPECT_EQ(cluster_file_stem("_GMMResult.swc"), "");
  EXPECT_EQ(cluster_file_stem("a_b_GMMResult.swc"), "a_b");
}

TEST(Reconstruction, MissingInputAndTooFewPointsWriteNothing) {
  Batch b;
  Reconstruction run(b.work);
  std::string console;
  EXPECT_FALSE(trace(run, b, b.in / "absent_GMMResult.swc", &console));
  EXPECT_NE(console.find("no input\n"), std::string::npos);

  // 30 points go no further; 31 are traced.
  const Cluster rod = scene_kit::rod({10, 10, 10}, {40, 10, 10}, 1.0);
  // leftCols(31) below needs that many columns, so the test stops here if the rod comes out with
  // fewer voxels.
  ASSERT_GE(rod.cols(), 31);
  EXPECT_FALSE(trace(run, b, b.file("p30_GMMResult.swc", {rod.leftCols(30)})));
  EXPECT_FALSE(fs::exists(b.out / "Skeleton" / "p30.swc"));
  // Clusters under 20 points are dropped, so 19 + 19 points are too few as well.
  EXPECT_FALSE(trace(run, b, b.file("small_GMMResult.swc", {rod.leftCols(19), rod.rightCols(19)})));
  // 19 + 19 = 38 would pass the 30-point limit, so the refusal shows that small clusters are
  // dropped before the total is judged.
  EXPECT_FALSE(fs::exists(b.out / "Skeleton" / "small.swc"));
  EXPECT_TRUE(trace(run, b, b.file("p31_GMMResult.swc", {rod.leftCols(31)})));
  EXPECT_TRUE(fs::exists(b.out / "Skeleton" / "p31.swc"));
  // Absent or too small input is reported by the return value alone and leaves no entry in the
  // log.
  EXPECT_TRUE(b.errors().empty());
}

TEST(Reconstruction, ErrorLogCollectsTheBatchsFailures) {
  Batch b;
  std::vector<Cluster> big = chain_scene();
  // Placed at index 1, between good rods, so the oversized cluster has neighbours that still have
  // to give a valid summary.
  big.insert(big.begin() + 1, scene_kit::rod({100, 200, 20}, {160, 200, 20}, 3.0));  // over 1000 points
  ASSERT_GE(big[1].cols(), 1000);
  const fs::path big_file = b.file("big_GMMResult.swc", big);
  const fs::path long_file = b.file("long_GMMResult.swc", {long_thin_line()});
  {
    // One run takes both files, so their entries gather in one log. The scope ends this batch
    // before the next Reconstruction is made over the same work folder.
    Reconstruction run(b.work);
    EXPECT_TRUE(trace(run, b, big_file));
    // The long cluster's group is left out; the summary is still written.
    EXPECT_TRUE(trace(run, b, long_file));
    // An empty summary counts as success here: the file exists with no lines, whereas a refused
    // input returns false and leaves no file.
    EXPECT_TRUE(fs::exists(b.out / "Skeleton" / "long.swc"));
    EXPECT_TRUE(skeleton_check::read_lines(b.out / "Skeleton" / "long.swc").empty());
  }
  EXPECT_EQ(b.errors(), (std::vector<std::string>{
                            big_file.string() + " have cluster pointnum > 1000.",
                            long_file.string() + " cluster 0 exceed max iter., its group is not written.",
                        }));
  skeleton_check::expect_valid_summary(b.out / "Skeleton" / "big.swc");

  // A new batch empties the log.
  { Reconstruction next(b.work); }
  // Constructing the run is enough to empty the log; it traced nothing.
  EXPECT_TRUE(b.errors().empty());
}

TEST(Reconstruction, UnwritableSummaryIsARecordedFailure) {
  Batch b;
  const fs::path file = b.file("scene_GMMResult.swc", chain_scene());
  // A file where the "Skeleton" folder should be: nothing can be written into it.
  std::ofstream(b.out / "Skeleton") << "x";
  Reconstruction run(b.work);
  std::string console;
  EXPECT_FALSE(trace(run, b, file, &console));
  // The last step must not be announced when its file could not be written. Unlike a missing
  // input, this failure also goes into the log.
  EXPECT_EQ(console.find("skeleton Done."), std::string::npos);
  EXPECT_EQ(b.errors(), std::vector<std::string>{file.string() + " can't write " + b.out.string() +
                                                 "/Skeleton/scene.swc."});
}

TEST(Reconstruction, UnopenableErrorLogIsReported) {
  const fs::path dir = scene_kit::fresh_temp_dir("recon_log");
  // Captured by hand because the message comes from the Reconstruction's own lifetime, outside
  // trace_file. The run carries on without a log instead of throwing.
  testing::internal::CaptureStdout();
  { Reconstruction run(dir / "missing"); }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't write error infomation into error.txt\n");
  fs::remove_all(dir);
}

// Damaged cluster-point files in one batch: a file that holds nothing
// readable writes nothing, one damaged part-way is traced up to the damage,
// and the good files around them are traced as ever.
TEST(Reconstruction, DamagedFilesInABatch) {
  Batch b;
  const Cluster first = scene_kit::rod({10, 10, 10}, {40, 10, 10}, 1.5);
  const Cluster second = scene_kit::rod({10, 60, 10}, {40, 60, 10}, 1.5);
  // Good records of the first rod, then `tail` in place of the second rod.
  const auto damaged = [&](const std::string& name, const std::string& tail) {
    // The kit writes the good records first, then append mode adds the tail; without it the stream
    // would truncate them away.
    const fs::path path = b.file(name, {first});
    std::ofstream(path, std::ios::app | std::ios::binary) << tail;
    return path;
  };
  std::string junk(3000, '\0');
  // Computed rather than random, so a failure repeats: byte i is the low eight bits of the shifted
  // product, for example 0xBB for i = 1.
  for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = char((i * 2654435761u) >> 13);
  // Continues the numbering after the first rod's records, so the tail is damaged only in its
  // coordinates or its length.
  const std::string next = std::to_string(first.cols() + 1);
  struct Row {
    fs::path file;
    bool traced;  // the records before the damage are traced
  };
  // All files are on disk before the run starts. The tails carry y = 60, far from the first rod at
  // y = 10, so a damaged record let through would show up in the summary. -5000000000 lies below
  // the least 32-bit int, -2147483648.
  const Row rows[] = {
      {b.file("empty_GMMResult.swc", {}), false},
      {[&] {
         const fs::path p = b.in / "random_GMMResult.swc";
         std::ofstream(p, std::ios::binary) << junk;
         return p;
       }(),
       false},
      {damaged("cut_GMMResult.swc", next + " 1 10.000000 60.0"), true},
      {damaged("nan_GMMResult.swc", next + " 1 nan 60.000000 10.000000 1 -1\n"), true},
      {damaged("huge_GMMResult.swc", next + " 1 1e300 60.000000 10.000000 1 -1\n"), true},
      {damaged("below_int_GMMResult.swc", next + " 1 -5000000000.000000 60.000000 10.000000 1 -1\n"), true},
  };
  // A single run covers the whole batch, so state left behind by a damaged file would show in the
  // "after" trace.
  Reconstruction run(b.work);
  EXPECT_TRUE(trace(run, b, b.file("before_GMMResult.swc", {first, second})));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file.filename().string());
    EXPECT_EQ(trace(run, b, row.file), row.traced);
    const fs::path summary = b.out / "Skeleton" / (cluster_file_stem(row.file.filename().string()) + ".swc");
    ASSERT_EQ(fs::exists(summary), row.traced);
    if (!row.traced) continue;
    skeleton_check::expect_valid_summary(summary);
    // Every node must lie between y = 7 and y = 13, around the undamaged rod.
    for (const auto& r : skeleton_check::read_swc(summary)) EXPECT_NEAR(r.p.y(), 10.0, 3.0);
  }
  EXPECT_TRUE(trace(run, b, b.file("after_GMMResult.swc", {first, second})));
  for (const char* stem : {"before", "after"}) {
    const fs::path summary = b.out / "Skeleton" / (std::string(stem) + ".swc");
    skeleton_check::expect_valid_summary(summary);
    bool far_rod = false;
    // One node within 3 of y = 60 proves the second rod was traced: y = 60.5 sets the flag, y = 10
    // is 50 away and does not.
    for (const auto& r : skeleton_check::read_swc(summary)) far_rod |= std::abs(r.p.y() - 60.0) < 3.0;
    EXPECT_TRUE(far_rod) << stem;
  }
  EXPECT_TRUE(b.errors().empty());
}
