// The patch grid from file names: numbers, lattice, bounds, cell order.

#include "joint/model/joint_param.h"
#include "pipeline_test_support.h"
#include "utility/console_colors.h"

// Checks how file names holding three numbers are turned into a full grid of cells, and how a
// folder is listed. list2para reads the numbers, prints the bounds they span and fills two
// parallel lists, cell names and integer origins. The lattice it uses depends on the shared
// grid_index_mode parameter, so a test that needs another lattice must set it before the call.
class PatchGrid : public JointTest {};

namespace {

struct GridCase {
  const char* label;
  int mode;
  std::vector<std::string> names;
  std::string bounds;               // the printed bounds line
  std::vector<std::string> cells;   // expected cells; empty: none
  std::string also_printed;         // a further console text expected
};

}  // namespace

TEST_F(PatchGrid, NamesGiveBoundsAndCellsInCombiningOrder) {
  const std::string red1048 = error_in_line(1048, "PipeLine::list2para");
  // The grid covers the whole bounding box, with or without a file for each cell. In the first
  // case x takes 0, 487 and 974 while y and z take two values each, so three names give 3 * 2 * 2
  // = 12 cells. A skipped name does not widen the bounds: 1000 is no multiple of 487, so x still
  // ends at 487. When no name is usable, the printed minimum stays above the maximum and there are
  // no cells.
  const std::vector<GridCase> cases = {
      {"twelve cells", 0, {"0_0_0.swc", "0_487_0.swc", "974_0_487.swc"}, "0 0 0 974 487 487",
       {"974_0_0", "974_0_487", "974_487_0", "974_487_487", "487_0_0", "487_0_487", "487_487_0", "487_487_487",
        "0_0_0", "0_0_487", "0_487_0", "0_487_487"},
       ""},
      {"text after the third number", 0, {"12_5_7_extra.swc"}, "12 5 7 12 5 7", {"12_5_7"}, ""},
      {"no extension: two numbers", 0, {"12_5_7"}, "10000000 100000000 100000000 -10000000 -100000000 -100000000",
       {}, red1048},
      {"empty list", 0, {}, "10000000 100000000 100000000 -10000000 -100000000 -100000000", {}, ""},
      {"off-lattice name skipped", 0, {"0_0_0.swc", "487_0_0.swc", "1000_0_0.swc"}, "0 0 0 487 0 0",
       {"487_0_0", "0_0_0"}, "1000_0_0.swc lies off the grid"},
      {"folder-prefixed name", 0, {"data/0_0_0.swc", "487_0_0.swc"}, "487 0 0 487 0 0", {"487_0_0"},
       "data/0_0_0.swc: a field has no digits"},
      {"beyond 32 bits", 0, {"4294967296_0_0.swc"},
       "10000000 100000000 100000000 -10000000 -100000000 -100000000", {}, "does not fit 32 bits"},
      {"grid indices", 1, {"0_0_0.swc", "1_0_1.swc"}, "0 0 0 1 0 1", {"0_0_0", "0_0_1", "1_0_0", "1_0_1"}, ""},
      {"other mode", 2, {"0_0_0.swc"}, "0 0 0 0 0 0", {}, ""},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Mode 0 steps by 487 and mode 1 by 1. Mode 2 still prints the bounds but makes no cells.
    joint_param().grid_index_mode = c.mode;
    std::vector<std::string> names;
    std::vector<std::array<int, 3>> origins;
    const std::string console = captured_output([&] { PipeLine::list2para(names, origins, c.names); });
    // The bounds are searched for rather than compared whole, because messages about skipped names
    // may be printed as well. The line break stops a longer last number from matching.
    EXPECT_NE(console.find(c.bounds + "\n"), std::string::npos) << console;
    EXPECT_NE(console.find(c.also_printed), std::string::npos) << console;
    EXPECT_EQ(names, c.cells);
    // The loop below indexes both lists, so a difference in length must end the test here.
    ASSERT_EQ(origins.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
      EXPECT_EQ(names[i], std::to_string(origins[i][0]) + "_" + std::to_string(origins[i][1]) + "_" +
                              std::to_string(origins[i][2]));
  }
}

TEST_F(PatchGrid, GridOverAMillionCellsIsRefusedBeforeAnyCell) {
  std::vector<std::string> names;
  std::vector<std::array<int, 3>> origins;
  testing::internal::CaptureStdout();
  // 4870000 / 487 + 1 = 10001 cells per axis, about 1e12 in all, so the size has to be checked
  // before the lists are filled.
  EXPECT_THROW(PipeLine::list2para(names, origins, {"0_0_0.swc", "4870000_4870000_4870000.swc"}), StageError);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_NE(console.find("more than 1000000"), std::string::npos) << console;
  EXPECT_TRUE(names.empty());
  // Grid indices: 1001 x 1000 x 1 is one row too many.
  joint_param().grid_index_mode = 1;
  testing::internal::CaptureStdout();
  EXPECT_THROW(PipeLine::list2para(names, origins, {"0_0_0.swc", "1000_999_0.swc"}), StageError);
  // The text is not needed, but the capture has to be ended: GoogleTest allows only one stdout
  // capture at a time.
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(names.empty());
}

TEST_F(PatchGrid, FolderListingKeepsMatchingFilesSorted) {
  const TempTestFolder folder("qm_pipeline_listing_");
  const fs::path& dir = folder.path();
  fs::create_directories(dir / "9_9_9.swc");  // a folder, not a file
  // The names are written out of order to show the sorting, and readme.txt must fail the pattern.
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // listing.
  for (const char* n : {"487_0_0.swc", "0_0_0.swc", "readme.txt"}) std::ofstream(dir / n) << "x";
  // The old entry must be gone afterwards, which shows that the list is replaced and not appended
  // to.
  std::vector<std::string> out{"stale"};
  EXPECT_TRUE(PipeLine::list_patch_files(dir.string(), out, "*.swc"));
  EXPECT_EQ(out, (std::vector<std::string>{"0_0_0.swc", "487_0_0.swc"}));
  EXPECT_FALSE(PipeLine::list_patch_files((dir / "none").string(), out, "*.swc"));
  EXPECT_TRUE(out.empty());
}
