#pragma once
// Cutting an image that does not fit the GPU memory budget into boxes.

#include <cstdint>
#include <vector>

// Inclusive corners of a box in image coordinates.
struct VoxelBox {
  int x0, y0, z0, x1, y1, z1;
};
using BoxList = std::vector<VoxelBox>;

// Divides the box at (x0, y0, z0) of sizes (sx, sy, sz), appending the pieces
// (x outermost, z innermost) and changing the sizes to the step sizes. A cube
// is halved in x, an (s/2, s, s) box in y, an (s, s, 2s) box in z; any other
// box is halved along its longest axis (the first of equal ones), so every box
// larger than one voxel yields at least two pieces. Prints each size with its step.
void split_box(int x0, int y0, int z0, BoxList& boxes, int& sx, int& sy, int& sz);

// Memory the whole image needs on the GPU, in MB: 8 (25 S + 50 F + S F) bytes.
uint64_t gpu_memory_need_mb(uint64_t seeds, uint64_t points);

// The budget in whole MB: min(maxGB * 1024, usable) - 1700, which may be
// negative (then nothing fits).
int64_t gpu_memory_budget_mb(double maxGB, int64_t usableMB);
