/*
 * Computes the corners of a square tube around a segment and holds the index table of its faces.
 * The first side comes from a quotient formula, or from a cross product where that fails. The
 * second side is perpendicular to both the first and the segment.
 */
#include "render/segment_prism.h"

#include <cmath>

// Corners 0, 1 and 2, 3 are opposite pairs, so {0, 2, 1, 3} walks round the end square instead of
// crossing it.
const int kSegmentPrismFaces[6][4] = {{0, 2, 1, 3}, {4, 6, 5, 7}, {0, 3, 7, 4},
                                      {1, 2, 6, 5}, {0, 2, 6, 4}, {1, 3, 7, 5}};

namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double length(const Vec3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

bool finite(const Vec3& a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// Normalised when its length is above zero, as it stands otherwise.
Vec3 normalised(const Vec3& a) {
  const double n = length(a);
  if (!(n > 0.0)) return a;
  return {a[0] / n, a[1] / n, a[2] / n};
}

} // namespace

SegmentPrism segment_prism(const Vec3& p0, const Vec3& p1) {
  const Vec3 d = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  // The third component makes u . d zero: p0 = (3, 4, 0) and d = (1, 0, 2) give (-3, -4, 1.5).
  // Equal z divides by zero, which the finite test below catches.
  Vec3 u = {-p0[0], -p0[1], (p0[0] * d[0] + p0[1] * d[1]) / d[2]};
  if (!finite(u) || !(length(u) > 0.0)) {
    int axis = 0;
    for (int k = 1; k < 3; ++k) {
      if (std::fabs(d[k]) < std::fabs(d[axis])) axis = k;
    }
    Vec3 e{};
    e[axis] = 1.0;
    u = cross(d, e);
  }
  SegmentPrism prism;
  prism.u = normalised(u);
  prism.v = normalised(cross(prism.u, d));
  const Vec3* ends[2] = {&p0, &p1};
  for (int end = 0; end < 2; ++end) {
    const Vec3& p = *ends[end];
    const Vec3* sides[2] = {&prism.u, &prism.v};
    for (int side = 0; side < 2; ++side) {
      const Vec3& s = *sides[side];
      for (int sign = 0; sign < 2; ++sign) {
        const double f = sign == 0 ? -3.0 : 3.0;
        // The box is drawn from single-precision points; the cut bounds use the same values.
        Vec3& c = prism.corners[static_cast<std::size_t>(end * 4 + side * 2 + sign)];
        for (int k = 0; k < 3; ++k) c[static_cast<std::size_t>(k)] = static_cast<float>(p[k] + f * s[k]);
      }
    }
  }
  return prism;
}
