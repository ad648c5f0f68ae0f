/*
 * Checks the box built around a segment: two unit side vectors, square to the segment and to each
 * other, and corners set off from both end points. The parameterised test runs the same geometric
 * checks over ordinary and degenerate directions, and the last test pins the exact side vector of
 * the usual formula.
 */
#include "render/segment_prism.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct PrismCase {
  const char* name;
  Vec3 p0, p1;
};

class SegmentPrismTest : public ::testing::TestWithParam<PrismCase> {};

TEST_P(SegmentPrismTest, SidesAreUnitPerpendicularAndCornersFinite) {
  const PrismCase& c = GetParam();
  const SegmentPrism prism = segment_prism(c.p0, c.p1);
  const Vec3 d = {c.p1[0] - c.p0[0], c.p1[1] - c.p0[1], c.p1[2] - c.p0[2]};
  EXPECT_NEAR(dot(prism.u, prism.u), 1.0, 1e-12);
  EXPECT_NEAR(dot(prism.v, prism.v), 1.0, 1e-12);
  EXPECT_NEAR(dot(prism.u, d), 0.0, 1e-9);
  EXPECT_NEAR(dot(prism.v, d), 0.0, 1e-9);
  EXPECT_NEAR(dot(prism.u, prism.v), 0.0, 1e-12);
  for (const Vec3& corner : prism.corners) {
    for (double x : corner) EXPECT_TRUE(std::isfinite(x));
  }
  // p0 - 3u and p0 + 3u lie 6 apart, centred on p0.
  for (int k = 0; k < 3; ++k) {
    // The offsets along u are opposite, so they cancel in the midpoint and leave the end point
    // itself.
    EXPECT_NEAR((prism.corners[0][k] + prism.corners[1][k]) / 2, c.p0[k], 1e-4);
    EXPECT_NEAR((prism.corners[6][k] + prism.corners[7][k]) / 2, c.p1[k], 1e-4);
  }
}

// Equal z would make the usual formula divide by zero, and a first point on the z axis would give
// it a side of zero length, so both need another side vector.
INSTANTIATE_TEST_SUITE_P(Marks, SegmentPrismTest,
                         ::testing::Values(PrismCase{"DifferentZ", {10, 20, 5}, {14, 20, 9}},
                                           PrismCase{"EqualZ", {10, 20, 5}, {20, 20, 5}},
                                           PrismCase{"FirstOnTheZAxis", {0, 0, 5}, {3, 4, 9}},
                                           PrismCase{"AlongZThroughTheAxis", {0, 0, 5}, {0, 0, 9}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentPrism, ClassicSideWhereItIsUsable) {
  const SegmentPrism prism = segment_prism({1, 0, 0}, {1, 0, 2});
  // (-p0.x, -p0.y, (p0.x d.x + p0.y d.y) / d.z) = (-1, 0, 0)
  EXPECT_DOUBLE_EQ(prism.u[0], -1.0);
  EXPECT_DOUBLE_EQ(prism.u[1], 0.0);
  EXPECT_DOUBLE_EQ(prism.u[2], 0.0);
}

} // namespace
