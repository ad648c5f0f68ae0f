#pragma once
// Clips a box around a centre to bounds, axis by axis. The low and high ends are
// not compared: a centre outside the bounds may give low > high, and loops from
// low to high then run zero times.

#include <algorithm>

inline void clamp_box_to_bounds(int& x0, int& x1, int& y0, int& y1, int& z0, int& z1,
                                int cx, int cy, int cz, int rx, int ry, int rz,
                                int xmin, int xmax, int ymin, int ymax, int zmin, int zmax) {
  x0 = std::max(xmin, cx - rx);
  x1 = std::min(cx + rx, xmax);
  y0 = std::max(ymin, cy - ry);
  y1 = std::min(cy + ry, ymax);
  z0 = std::max(zmin, cz - rz);
  z1 = std::min(cz + rz, zmax);
}
