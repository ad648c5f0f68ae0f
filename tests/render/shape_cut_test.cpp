/*
 * Checks how a shape is split at one or two marks. Points near the marks form the first piece with
 * their data unchanged, while the others are placed on an integer voxel grid and come back as
 * separate pieces. The outcome tells a real cut from a shape left as it was and from a grid too
 * large to build.
 */
#include "render/shape_cut.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// A straight line of 21 points along x, one voxel apart.
std::vector<Point5D> line(double y = 5, double z = 5) {
  std::vector<Point5D> points;
  // x runs from 10 to 30. Radius and label are not zero, so a test can tell kept points from
  // points rebuilt out of voxels.
  for (int i = 0; i < 21; ++i) points.push_back({10.0 + i, y, z, 1.0, 7.0});
  return points;
}

using Marks = std::vector<std::array<double, 3>>;

TEST(ShapeCut, OneMarkInTheMiddleGivesTheNearPieceAndTwoEnds) {
  const auto points = line();
  const ShapeCutResult cut = cut_shape(points, Marks{{20, 5, 5}});
  ASSERT_EQ(cut.outcome, ShapeCutResult::Outcome::Cut);
  ASSERT_EQ(cut.pieces.size(), 3u);
  // The near piece reaches 3 to either side of x = 20, which leaves 10..16 and 24..30 as ends of
  // seven points each.
  ASSERT_EQ(cut.pieces[0].size(), 7u);  // x 17..23, radius and label kept
  EXPECT_EQ(cut.pieces[0].front().x, 17.0);
  EXPECT_EQ(cut.pieces[0].front().radius, 1.0);
  EXPECT_EQ(cut.pieces[0].front().label, 7.0);
  // The ends come in storage order of their voxels, radius and label 0.
  ASSERT_EQ(cut.pieces[1].size(), 7u);
  EXPECT_EQ(cut.pieces[1].front().x, 10.0);
  EXPECT_EQ(cut.pieces[1].front().radius, 0.0);
  ASSERT_EQ(cut.pieces[2].size(), 7u);
  EXPECT_EQ(cut.pieces[2].front().x, 24.0);
  EXPECT_EQ(cut.pieces[1].front().y, 5.0);
}

TEST(ShapeCut, RestIsMadeOfIntegerVoxelPositions) {
  auto points = line();
  for (auto& p : points) p.y = 5.75;
  const ShapeCutResult cut = cut_shape(points, Marks{{20, 5.75, 5}});
  ASSERT_EQ(cut.outcome, ShapeCutResult::Outcome::Cut);
  EXPECT_EQ(cut.pieces[0].front().y, 5.75);
  // The fraction is dropped, not rounded: 5.75 becomes 5, while the near piece above keeps 5.75.
  EXPECT_EQ(cut.pieces[1].front().y, 5.0);
}

TEST(ShapeCut, TwoMarksTakeThePointsInsideThePrismBounds) {
  const auto points = line();
  const ShapeCutResult cut = cut_shape(points, Marks{{14, 5, 4}, {18, 5, 6}});
  ASSERT_EQ(cut.outcome, ShapeCutResult::Outcome::Cut);
  ASSERT_EQ(cut.pieces.size(), 3u);
  for (const Point5D& p : cut.pieces[0]) {
    // The bounds reach at most 3 beyond the marks: 14 - 3 = 11 and 18 + 3 = 21.
    EXPECT_GE(p.x, 11.0);
    EXPECT_LE(p.x, 21.0);
  }
  // No point may be lost or appear in two pieces.
  EXPECT_EQ(cut.pieces[0].size() + cut.pieces[1].size() + cut.pieces[2].size(), points.size());
}

TEST(ShapeCut, NothingNearOrNoRestLeavesTheShape) {
  EXPECT_EQ(cut_shape(line(), Marks{{100, 100, 100}}).outcome, ShapeCutResult::Outcome::Unchanged);
  // All but one voxel near the mark: a remainder of one voxel is no cut.
  std::vector<Point5D> small = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {8, 8, 8, 0, 0}};
  EXPECT_EQ(cut_shape(small, Marks{{1, 0, 0}}).outcome, ShapeCutResult::Outcome::Unchanged);
  EXPECT_EQ(cut_shape({}, Marks{{1, 0, 0}}).outcome, ShapeCutResult::Outcome::Unchanged);
}

TEST(ShapeCut, FirstPointIsDroppedOnlyWhenItRepeatsTheSecond) {
  auto points = line();
  const ShapeCutResult plain = cut_shape(points, Marks{{20, 5, 5}});
  std::size_t total = 0;
  for (const auto& piece : plain.pieces) total += piece.size();
  // Dropping the first point without comparing it would lose x = 10 and give 20.
  EXPECT_EQ(total, 21u);

  points.insert(points.begin(), points.front());
  const ShapeCutResult doubled = cut_shape(points, Marks{{20, 5, 5}});
  total = 0;
  for (const auto& piece : doubled.pieces) total += piece.size();
  EXPECT_EQ(total, 21u);
}

TEST(ShapeCut, UnusableCoordinatesLeaveTheRestWithoutAHugeGrid) {
  // The finite values do not fit 32 bits, and the other two have no integer position at all.
  for (double bad : {1e12, -1e12, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    auto points = line();
    points.push_back({bad, 5, 5, 0, 0});
    const ShapeCutResult cut = cut_shape(points, Marks{{20, 5, 5}});
    ASSERT_EQ(cut.outcome, ShapeCutResult::Outcome::Cut) << bad;
    EXPECT_EQ(cut.unusablePoints, 1u);
    EXPECT_EQ(cut.pieces.size(), 3u);
    // The bad point is counted but kept out of the grid, so the bounds stay those of the 21-point
    // line.
    EXPECT_LT(cut.gridVoxels, 100);
  }
}

TEST(ShapeCut, GridBeyondTheLimitIsRefused) {
  auto points = line();
  points.push_back({2e9, 2e9, 5, 0, 0});  // fits 32 bits, but spans 4e18 voxels
  const ShapeCutResult cut = cut_shape(points, Marks{{20, 5, 5}});
  // Each coordinate is usable by itself here, so it is the size of the whole grid that must be
  // checked, before any memory is taken for it.
  EXPECT_EQ(cut.outcome, ShapeCutResult::Outcome::TooLarge);
  EXPECT_TRUE(cut.pieces.empty());
}

} // namespace
