// Brightness levels of the patches and the pass-by-pass joining of records.

#include "pipeline/pipe_line.h"
#include "pipeline_test_support.h"
#include "utility/console_colors.h"

// Checks how signal counts become brightness labels, how a mean treats bad indices, and how
// neighbouring patch records are merged until one is left. The tests call the PipeLine functions
// directly on records built in memory, so no patch files are needed. Console output is captured
// around the calls because the printed counts and error lines are part of the expected result.
class PatchCombining : public JointTest {};

TEST_F(PatchCombining, SignalCountsGiveThreeLevelsAndEmptyGroupsStayOut) {
  struct Case {
    const char* label;
    std::vector<int> signals;
    std::vector<int> labels;
  };
  // Expected labels rank the groups from 0 for the dimmest upwards, and a count of zero or less
  // keeps -1. In the last case 10, 12 and 11 share label 0, 500 and 510 share 1, and 2000 and 2100
  // share 2.
  const std::vector<Case> cases = {
      {"one per group, an empty patch stays -1", {0, 100, 200, 1000}, {-1, 0, 1, 2}},
      {"equal counts get distinct keys", {250, 250}, {0, 1}},
      {"two patches", {500, 20}, {1, 0}},
      {"one patch", {0, 42}, {-1, 0}},
      {"no patch with signal", {0, 0, -3}, {-1, -1, -1}},
      {"clusters", {10, 12, 11, 500, 510, 2000, 2100}, {0, 0, 0, 1, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<Joint> records(c.signals.size());
    for (std::size_t i = 0; i < records.size(); ++i) records[i].signalnum = c.signals[i];
    std::vector<std::vector<Eigen::Vector3d>> ranges;
    std::vector<int> labels(records.size(), -1);
    const std::string console = captured_output([&] { PipeLine::prepare_patches(records, ranges, labels); });
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(ranges.size(), records.size());
    // This is the line compute_mean prints for an empty index list. With one or two lit patches
    // some of the three levels have no members, and those must not be averaged.
    EXPECT_EQ(console.find("error in 219"), std::string::npos) << console;
  }
}

TEST_F(PatchCombining, MeanReportsEmptyAndOutsideIndices) {
  // Starting at 1 shows that the 0.0 expected below was really assigned.
  double mean = 1;
  EXPECT_EQ(captured_output([&] { mean = PipeLine::compute_mean({1, 2}, {}); }),
            error_in_line(219, "PipeLine::compute_mean"));
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(captured_output([&] { mean = PipeLine::compute_mean({4, 8}, {0, 1, 7}); }),
            error_in_line(224, "PipeLine::compute_mean"));
  // Index 7 adds nothing to the sum but still counts in the divisor: (4 + 8) / 3 = 4, not 6.
  EXPECT_EQ(mean, 4.0);
}

namespace {

// Records of an nx x ny x nz grid in the run's order, regions only.
std::vector<Joint> grid_records(int nx, int ny, int nz) {
  std::vector<Joint> records;
  // x runs downwards while y and z run upwards, with z fastest, so neighbours along z stand next
  // to each other in the list.
  for (int x = nx - 1; x >= 0; --x)
    for (int y = 0; y < ny; ++y)
      for (int z = 0; z < nz; ++z) {
        Joint r;
        // Neighbouring cells share a face exactly: cell 0 spans 12.5 to 499.5 and cell 1 spans
        // 499.5 to 986.5.
        const Eigen::Vector3d lo = Eigen::Vector3d(x, y, z) * 487 + Eigen::Vector3d::Constant(12.5);
        r.ranges = {lo, lo + Eigen::Vector3d::Constant(487)};
        r.signalnum = 1;
        records.push_back(std::move(r));
      }
  return records;
}

}  // namespace

TEST_F(PatchCombining, PassesJoinColumnsThenSlabsThenTheGrid) {
  std::vector<Joint> records = grid_records(2, 2, 2);
  const std::string console = captured_output([&] { PipeLine::combine_patches_iter(records); });
  // The count is printed before each pass, so the final single record does not appear.
  EXPECT_EQ(console, "8\n4\n2\n");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].ranges[0], Eigen::Vector3d::Constant(12.5));
  EXPECT_EQ(records[0].ranges[1], Eigen::Vector3d::Constant(986.5));
  // Each record started with a signal of 1, so the sum shows that all eight were merged once.
  EXPECT_EQ(records[0].signalnum, 8);

  std::vector<Joint> single = grid_records(1, 1, 1);
  EXPECT_EQ(captured_output([&] { PipeLine::combine_patches_iter(single); }), "");
  EXPECT_EQ(single.size(), 1u);
}

TEST_F(PatchCombining, PassWithoutAJoinThrows) {
  // Both entries, each with its own line.
  struct Entry {
    void (*combine)(std::vector<Joint>&);
    int line;
    const char* where;
  };
  for (const Entry e : {Entry{PipeLine::combine_patches_iter, 379, "PipeLine::combine_patches_iter"},
                        Entry{PipeLine::combine_patches_iter_T, 418, "PipeLine::combine_patches_iter_T"}}) {
    SCOPED_TRACE(e.where);
    std::vector<Joint> records = grid_records(1, 1, 1);
    Joint far;
    // The first record ends at 499.5, so this one shares no face with it and no pass can join the
    // two.
    far.ranges = {Eigen::Vector3d::Constant(5000), Eigen::Vector3d::Constant(5487)};
    records.push_back(far);
    expect_stage_error([&] { e.combine(records); }, "2\n" + error_in_line(e.line, e.where));
  }
}
