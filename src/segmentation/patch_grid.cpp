/*
 * Holds the arithmetic around segmenting an image in patches: where the patches start, how a voxel
 * is scaled, and what the result is called. The functions share no state.
 */
#include "segmentation/patch_grid.h"

#include <algorithm>
#include <cmath>

PatchGrid make_patch_grid(const std::array<int, 3>& size, const std::array<int, 3>& patch,
                          const std::array<int, 3>& overlap) {
  PatchGrid grid;
  for (int axis = 0; axis < 3; ++axis) {
    const int step = patch[axis] - overlap[axis];
    // One unusable axis empties the whole grid, so callers can test for missing origins.
    if (size[axis] <= 0 || step <= 0) return PatchGrid{};
    // Size 300, patch 120 and overlap 10 give 300 / 110 = 2.73, so 3 patches starting at 0, 110
    // and 220.
    grid.counts[axis] = static_cast<int>(std::ceil(static_cast<double>(size[axis]) / step));
  }
  const std::int64_t total =
      static_cast<std::int64_t>(grid.counts[0]) * grid.counts[1] * grid.counts[2];
  grid.origins.reserve(static_cast<std::size_t>(total));
  for (int i = 0; i < grid.counts[0]; ++i)
    for (int j = 0; j < grid.counts[1]; ++j)
      for (int k = 0; k < grid.counts[2]; ++k)
        grid.origins.push_back({i * (patch[0] - overlap[0]), j * (patch[1] - overlap[1]),
                                k * (patch[2] - overlap[2])});
  return grid;
}

float normalise_voxel(unsigned short value) {
  const int clamped = std::clamp(static_cast<int>(value), 50, 1500);
  // The result runs from -0.237 at 50 to 2.663 at 1500.
  return static_cast<float>((static_cast<double>(clamped) - 168.5) / 500.0);
}

std::string segmentation_name(const std::string& imagePath, bool* hasSeparator) {
  std::size_t cut = imagePath.rfind('/');
  if (cut == std::string::npos) cut = imagePath.rfind('\\');
  if (hasSeparator) *hasSeparator = cut != std::string::npos;
  std::string name = cut == std::string::npos ? imagePath : imagePath.substr(cut + 1);
  // "stack.tif" becomes "stack"; names under four characters stay whole.
  if (name.size() >= 4) name.erase(name.size() - 4);
  return name;
}
