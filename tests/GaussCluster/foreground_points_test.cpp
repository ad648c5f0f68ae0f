#include "GaussCluster/foreground_points.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "GaussCluster/quiet_foreground.h"
#include "GaussCluster/synthetic_stack.h"

using V = Eigen::Vector3i;
using synthetic::make_stack;
using synthetic::voxel;

namespace {

int label_at(const LabelVolume& labels, int x, int y, int z) {
  return labels.m_data[static_cast<int64_t>(z) * labels.m_sliceSize + static_cast<int64_t>(y) * labels.m_xSize + x];
}

}  // namespace

TEST(ForegroundPoints, ThresholdLabelsAndListsInMemoryOrder) {
  auto image = make_stack(4, 3, 2);
  voxel(*image, 1, 0, 0) = 76;  // just above the threshold
  voxel(*image, 2, 0, 0) = 75;  // background
  voxel(*image, 0, 2, 1) = 200;
  voxel(*image, 3, 1, 1) = 76;
  VoxelList points, seeds{V(9, 9, 9)};
  NeighbourLists lists;
  std::shared_ptr<LabelVolume> labels;
  testing::internal::CaptureStdout();
  extract_foreground(*image, 75, points, seeds, lists, labels);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no candidate, no count line

  EXPECT_EQ(points, VoxelList({V(1, 0, 0), V(3, 1, 1), V(0, 2, 1)}));
  EXPECT_TRUE(seeds.empty());
  ASSERT_TRUE(labels);
  EXPECT_EQ(labels->m_xSize, 4);
  EXPECT_EQ(labels->m_ySize, 3);
  EXPECT_EQ(labels->m_zSize, 2);
  EXPECT_EQ(label_at(*labels, 1, 0, 0), 1);
  EXPECT_EQ(label_at(*labels, 3, 1, 1), 2);
  EXPECT_EQ(label_at(*labels, 0, 2, 1), 3);
  EXPECT_EQ(label_at(*labels, 2, 0, 0), 0);
  // Boxes clipped to the image, walked x outermost.
  EXPECT_EQ(lists, NeighbourLists({{3, 1, 2}, {1, 2}, {3, 1}}));
}

TEST(ForegroundPoints, DarkImageGivesNothingButASizedLabelVolume) {
  auto image = make_stack(5, 6, 7, 75);
  VoxelList points, seeds;
  NeighbourLists lists;
  auto labels = make_int_volume();
  const LabelVolume* given = labels.get();
  testing::internal::CaptureStdout();
  extract_foreground(*image, 75, points, seeds, lists, labels);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(points.empty());
  EXPECT_TRUE(seeds.empty());
  EXPECT_TRUE(lists.empty());
  EXPECT_EQ(labels.get(), given);
  EXPECT_EQ(labels->VoxelCount(), 5 * 6 * 7);
}

TEST(ForegroundPoints, NeighbourListsOfTheFiveByFiveByThreeBox) {
  // A bright 7 x 7 x 5 block and, 5 voxels away, an isolated voxel.
  auto image = make_stack(12, 7, 5);
  for (int z = 0; z < 5; ++z)
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) voxel(*image, x, y, z) = 100;
  voxel(*image, 11, 6, 4) = 200;
  const auto [points, seeds, lists, labels] = quiet_foreground(*image);
  ASSERT_EQ(points.size(), lists.size());

  // Corner (0, 0, 0): the box clipped to 3 x 3 x 2, x outermost, z innermost.
  std::vector<int> corner;
  for (int x = 0; x <= 2; ++x)
    for (int y = 0; y <= 2; ++y)
      for (int z = 0; z <= 1; ++z) corner.push_back(label_at(*labels, x, y, z));
  EXPECT_EQ(lists.front(), corner);
  EXPECT_EQ(label_at(*labels, 0, 0, 0), 1);

  // An interior point sees the full 75.
  const auto interior = std::find(points.begin(), points.end(), V(3, 3, 2)) - points.begin();
  EXPECT_EQ(lists[interior].size(), 75u);

  // The isolated voxel lists only itself.
  EXPECT_EQ(points.back(), V(11, 6, 4));
  EXPECT_EQ(lists.back(), std::vector<int>({static_cast<int>(points.size())}));
}

TEST(ForegroundPoints, BoxModeKeepsImageCoordinatesAndClipsToTheBox) {
  auto image = make_stack(10, 10, 10, 100);
  VoxelList points, seeds;
  NeighbourLists lists;
  std::shared_ptr<LabelVolume> labels;
  testing::internal::CaptureStdout();
  extract_foreground_in_box(*image, 75, points, seeds, lists, labels, 3, 5, 4, 5, 2, 3);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(points.size(), 3u * 2u * 2u);
  EXPECT_EQ(points.front(), V(3, 4, 2));
  EXPECT_EQ(points[1], V(4, 4, 2));
  EXPECT_EQ(points.back(), V(5, 5, 3));
  EXPECT_EQ(labels->m_xSize, 3);
  EXPECT_EQ(labels->m_ySize, 2);
  EXPECT_EQ(labels->m_zSize, 2);
  EXPECT_EQ(label_at(*labels, 0, 0, 0), 1);
  EXPECT_EQ(label_at(*labels, 2, 1, 1), 12);
  // Every list is clipped to the box although the image goes on: all 12 box
  // points, positions in the box's own list.
  for (const std::vector<int>& list : lists) {
    EXPECT_EQ(list.size(), 12u);
    EXPECT_EQ(*std::max_element(list.begin(), list.end()), 12);
  }
  // x outermost: (3,4,2)=1, (3,4,3)=7, (3,5,2)=4, (3,5,3)=10, then x = 4.
  EXPECT_EQ(std::vector<int>(lists.front().begin(), lists.front().begin() + 5),
            std::vector<int>({1, 7, 4, 10, 2}));
}

TEST(SeedOrder, CompareSeeds) {
  struct Case {
    SeedCandidate a, b;
    bool before;
  };
  const Case cases[] = {
      {{9, 9, 9, 10}, {0, 0, 0, 9}, true},   // higher score first
      {{0, 0, 0, 9}, {9, 9, 9, 10}, false},
      {{9, 1, 9, 5}, {0, 2, 0, 5}, true},    // then smaller y
      {{1, 3, 9, 5}, {2, 3, 0, 5}, true},    // then smaller x
      {{1, 3, 0, 5}, {1, 3, 1, 5}, true},    // then smaller z
      {{1, 3, 1, 5}, {1, 3, 1, 5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(compare_seeds(c.a, c.b), c.before);
}

// A uniformly bright stack makes every candidate's score equal (or 0 near the
// border), so the candidates sort by y, then x, then z.
TEST(SeedPicking, CandidatesSuppressionAndMedianOrder) {
  auto image = make_stack(32, 32, 20, 100);
  auto at = [](int x, int y) { return V(x, y, 10); };
  struct Case {
    const char* name;
    VoxelList points;
    VoxelList seeds;
  };
  // 25 candidates: a 5 x 5 grid without (24, 24) plus (5, 5, 11) beside the top
  // one. Sorted: row y = 4 (0..4), the extra one (5), rows 9, 14, 19 (6..20),
  // row 24 (21..24). The first two and the extra one's neighbourhood are suppressed.
  VoxelList grid;
  std::vector<V> sorted;
  for (int y : {4, 9, 14, 19, 24})
    for (int x : {4, 9, 14, 19, 24})
      if (!(x == 24 && y == 24)) grid.push_back(at(x, y));
  sorted = grid;
  sorted.insert(sorted.begin() + 5, V(5, 5, 11));
  grid.push_back(V(5, 5, 11));
  VoxelList gridSeeds;
  for (int k = 1; k < 12; ++k)
    for (int pos : {12 + k, 12 - k})
      if (pos != 5 && pos != 1) gridSeeds.push_back(sorted[pos]);

  const Case cases[] = {
      {"four candidates: no seed", {at(10, 4), at(10, 9), at(10, 14), at(10, 19)}, {}},
      {"five: sorted positions 3 then 1",
       {at(10, 24), at(10, 4), at(10, 19), at(10, 9), at(10, 14)},
       {at(10, 19), at(10, 9)}},
      {"seven: positions 4, 2, 5, 1",
       {at(10, 4), at(20, 4), at(10, 9), at(20, 9), at(10, 14), at(20, 14), at(10, 19)},
       {at(10, 14), at(10, 9), at(20, 14), at(20, 4)}},
      {"a pick near an earlier seed is passed over",
       {at(10, 4), at(10, 10), at(25, 11), at(10, 12), at(10, 20)},
       {at(10, 12)}},
      {"border points are no candidates; a score-less candidate sorts last",
       {at(1, 10), at(29, 10), at(3, 4), at(10, 4), at(10, 9), at(10, 14), at(10, 19), at(10, 24)},
       {at(10, 19), at(10, 9)}},
      {"the brightest tenth is suppressed with its neighbours", grid, gridSeeds},
  };
  for (const Case& c : cases) {
    VoxelList seeds{V(1, 1, 1)};
    testing::internal::CaptureStdout();
    detect_seeds(c.points, *image, 75, seeds);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "NUM " + std::to_string(c.seeds.size()) + "\n")
        << c.name;
    EXPECT_EQ(seeds, c.seeds) << c.name;
  }
}

TEST(SeedPicking, FewBrightNeighboursMakeNoCandidate) {
  // A thin line has at most 3 bright voxels in any 3 x 3 x 3 box.
  auto image = make_stack(20, 20, 20);
  VoxelList points;
  for (int x = 2; x < 18; ++x) {
    voxel(*image, x, 10, 10) = 200;
    points.push_back(V(x, 10, 10));
  }
  VoxelList seeds;
  testing::internal::CaptureStdout();
  detect_seeds(points, *image, 75, seeds);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(seeds.empty());
}
