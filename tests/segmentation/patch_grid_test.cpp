/*
 * Checks how a volume is cut into overlapping patches, how raw voxels become network input, and
 * how a result name is derived from an input path. The three tests share no state.
 */
#include <gtest/gtest.h>

#include "segmentation/patch_grid.h"

// Blocks of 120 overlapping by 10 advance by 110, and the expected count is the size divided by
// 110, rounded up. So 110 gives 1 and 111 gives 2, and 120 also gives 2 although one block would
// span it.
TEST(PatchGrid, CountsAndOriginsFollowTheStep) {
  struct Case {
    std::array<int, 3> size;
    std::array<int, 3> counts;
  };
  const Case cases[] = {
      {{512, 512, 300}, {5, 5, 3}}, {{300, 250, 120}, {3, 3, 2}}, {{50, 110, 111}, {1, 1, 2}},
      {{230, 1, 220}, {3, 1, 2}},   {{0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const PatchGrid grid = make_patch_grid(c.size, {120, 120, 120}, {10, 10, 10});
    EXPECT_EQ(grid.counts, c.counts);
    EXPECT_EQ(grid.origins.size(),
              static_cast<std::size_t>(c.counts[0]) * c.counts[1] * c.counts[2]);
  }
  const PatchGrid grid = make_patch_grid({512, 512, 300}, {120, 120, 120}, {10, 10, 10});
  // The third axis varies fastest and the first slowest: with counts 5, 5, 3, index 3 steps the
  // second axis and index 15 (5 x 3) the first.
  EXPECT_EQ(grid.origins[0], (PatchOrigin{0, 0, 0}));
  EXPECT_EQ(grid.origins[1], (PatchOrigin{0, 0, 110}));
  EXPECT_EQ(grid.origins[3], (PatchOrigin{0, 110, 0}));
  EXPECT_EQ(grid.origins[15], (PatchOrigin{110, 0, 0}));
  EXPECT_EQ(grid.origins.back(), (PatchOrigin{440, 440, 220}));
}

TEST(PatchGrid, NormalisationClampsThenScales) {
  struct Case {
    unsigned short value;
    float expected;
  };
  // The rows fit (v - 168.5) / 500 after clamping to 50..1500, for example (1500 - 168.5) / 500 =
  // 2.663.
  const Case cases[] = {{0, -0.237f}, {50, -0.237f}, {168, -0.001f}, {169, 0.001f},
                        {1500, 2.663f}, {65535, 2.663f}};
  for (const Case& c : cases) EXPECT_NEAR(normalise_voxel(c.value), c.expected, 1e-6) << c.value;
}

TEST(PatchGrid, OutputNameDropsFolderAndExtension) {
  struct Case {
    const char* path;
    const char* name;
    bool separator;
  };
  const Case cases[] = {{"a/b/stack01.tif", "stack01", true},
                        {"a\\b\\stack01.tif", "stack01", true},
                        {"abc", "abc", false},
                        {"/data/x.y.tif", "x.y", true}};
  for (const Case& c : cases) {
    // Starts as the opposite of the expected flag, so the function has to write it in both cases.
    bool separator = !c.separator;
    EXPECT_EQ(segmentation_name(c.path, &separator), c.name);
    EXPECT_EQ(separator, c.separator) << c.path;
  }
}
