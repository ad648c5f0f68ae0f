#pragma once
// The grid of overlapping cubic patches that covers one image. Kept free of
// libtorch so the driver's bookkeeping compiles and tests quickly.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using PatchOrigin = std::array<int, 3>;  // x, y, z of a patch's smallest corner

struct PatchGrid {
  std::array<int, 3> counts{0, 0, 0};  // patches along x, y, z
  std::vector<PatchOrigin> origins;    // x outermost, then y, z innermost
};

// size: image sizes; patch: patch edge lengths; overlap: overlap of neighbours.
// Each axis gets ceil(size / (patch - overlap)) patches, so the last one reaches
// past the image's end by at least the overlap.
PatchGrid make_patch_grid(const std::array<int, 3>& size, const std::array<int, 3>& patch,
                          const std::array<int, 3>& overlap);

// The network's input normalisation of one raw voxel: clamp to [50, 1500],
// subtract the mean 168.5 and divide by the deviation 500.
float normalise_voxel(unsigned short value);

// The output file name of a segmented stack: the text after the last '/'
// (or else the last '\'), without its last four characters (the extension).
// `hasSeparator` tells whether a separator was found.
std::string segmentation_name(const std::string& imagePath, bool* hasSeparator);
