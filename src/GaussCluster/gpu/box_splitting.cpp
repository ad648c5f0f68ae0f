/*
 * Halves a box along one axis and tiles it with the resulting step, and does the whole-megabyte
 * arithmetic for GPU need and budget.
 */
#include "GaussCluster/gpu/box_splitting.h"

#include <algorithm>
#include <cmath>
#include <iostream>

void split_box(int x0, int y0, int z0, BoxList& boxes, int& sx, int& sy, int& sz) {
  const int X = sx, Y = sy, Z = sz;
  if (X == Y && Y == Z) {
    // An odd size leaves a thin remainder: 5 gives step 2 and x ranges 0-1, 2-3 and 4-4, three
    // boxes.
    sx = X / 2;
  } else if (X == Y / 2 && Y == Z) {
    sy = Y / 2;
  } else if (X == Y && X == Z / 2) {
    sz = Z / 2;
  } else {
    // No halving pattern: halve the longest axis so the box never comes back whole.
    const int longest = std::max({X, Y, Z});
    if (X == longest) sx = X / 2;
    else if (Y == longest) sy = Y / 2;
    else sz = Z / 2;
  }
  // A size of 1 halves to 0; such an axis keeps its one voxel.
  if (sx <= 0 && X > 0) sx = X;
  // A step of 0 would keep the tiling loops from advancing.
  if (sy <= 0 && Y > 0) sy = Y;
  if (sz <= 0 && Z > 0) sz = Z;
  std::cout << X << " " << sx << std::endl;
  std::cout << Y << " " << sy << std::endl;
  std::cout << Z << " " << sz << std::endl;
  if (X <= 0 || Y <= 0 || Z <= 0) return;
  for (int ox = 0; ox < X; ox += sx)
    for (int oy = 0; oy < Y; oy += sy)
      for (int oz = 0; oz < Z; oz += sz)
        boxes.push_back({x0 + ox, y0 + oy, z0 + oz, x0 + std::min(ox + sx, X) - 1, y0 + std::min(oy + sy, Y) - 1,
                         z0 + std::min(oz + sz, Z) - 1});
}

uint64_t gpu_memory_need_mb(uint64_t seeds, uint64_t points) {
  // Dividing 8 bytes per element by 2^20 is reduced to 2 over 2^18. With 1000 seeds and 100000
  // points this gives 801.
  return (2 * (25 * seeds + 50 * points + seeds * points)) / (uint64_t(1) << 18);
}

int64_t gpu_memory_budget_mb(double maxGB, int64_t usableMB) {
  // With maxGB 8 and 6000 MB usable: min(8192, 6000) - 1700 = 4300.
  const double budget = std::min(maxGB * 1024.0, static_cast<double>(usableMB)) - 1700.0;
  return static_cast<int64_t>(std::floor(budget));
}
