#pragma once
// The prism that two marks on a shape span: a square tube of half-width 3
// around the segment p0-p1. It is drawn as the segment box and its corners
// bound the region a two-mark cut takes.

#include <array>

using Vec3 = std::array<double, 3>;

struct SegmentPrism {
  Vec3 u{};  // unit, perpendicular to p1 - p0
  Vec3 v{};  // unit, perpendicular to p1 - p0 and to u
  // p0 - 3u, p0 + 3u, p0 - 3v, p0 + 3v, then the same four around p1.
  std::array<Vec3, 8> corners{};
};

// Corner indices of the six faces of the segment box.
extern const int kSegmentPrismFaces[6][4];

// p1 must differ from p0. The first side direction is the classic one,
// (-p0.x, -p0.y, (p0.x d.x + p0.y d.y) / d.z) for d = p1 - p0; where that is
// not usable (equal z, or p0 on the z axis) it is d crossed with the axis
// least aligned with d, so the prism never degenerates.
SegmentPrism segment_prism(const Vec3& p0, const Vec3& p1);
