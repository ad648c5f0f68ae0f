#pragma once
// Cutting one shape at the user's marks: the points near the marks become one
// piece, and the rest falls apart into the connected pieces of its voxels.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dataobjects/shape_objects.h"

struct ShapeCutResult {
  enum class Outcome {
    Cut,        // pieces holds the near piece, then the rest's pieces
    Unchanged,  // nothing near the marks, or no rest worth splitting
    TooLarge,   // the rest spans more voxels than a cut may allocate
  };
  Outcome outcome = Outcome::Unchanged;
  std::vector<std::vector<Point5D>> pieces;
  // Points of the rest whose coordinates are not finite or do not fit a
  // 32-bit voxel index; they are left out of the pieces.
  std::size_t unusablePoints = 0;
  std::int64_t gridVoxels = 0;
};

// Largest scratch grid a cut allocates (one byte per voxel).
constexpr std::int64_t kMaxCutGridVoxels = std::int64_t{1} << 30;

// One mark: the near set is every point within 3.0 of it. Two marks: every
// point inside the axis-aligned bounds of the prism's corners. The shape's
// first point is left out when it repeats the second (the doubled start the
// SWC reader leaves on a file's last segment).
ShapeCutResult cut_shape(const std::vector<Point5D>& points, const std::vector<std::array<double, 3>>& marks);
