/*
 * Labels voxels by flood fill on a scratch mask. The points are marked 1 in local coordinates,
 * then each still-marked point seeds a piece that grows layer by layer, and a visited voxel is
 * cleared so it joins one piece only. Finished pieces are shifted back to image coordinates.
 */
#include "GaussCluster/connected_pieces.h"

#include <algorithm>

#include "dataobjects/clamp_box.h"

namespace {

inline int64_t mask_index(const Volume<unsigned char>& mask, int x, int y, int z) {
  return static_cast<int64_t>(z) * mask.m_sliceSize + static_cast<int64_t>(y) * mask.m_xSize + x;
}

}  // namespace

void grow_region(const VoxelList& frontier, Volume<unsigned char>& mask, VoxelList& next,
                 double threshold) {
  next.clear();
  for (const Eigen::Vector3i& v : frontier) {
    int x0, x1, y0, y1, z0, z1;
    clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, v.x(), v.y(), v.z(), 1, 1, 1, 0, mask.m_xSize - 1, 0,
                        mask.m_ySize - 1, 0, mask.m_zSize - 1);
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y)
        for (int z = z0; z <= z1; ++z) {
          unsigned char& m = mask.m_data[mask_index(mask, x, y, z)];
          // Clearing at once keeps a voxel that touches several frontier voxels from being
          // appended twice.
          if (m > threshold) {
            next.emplace_back(x, y, z);
            m = 0;
          }
        }
  }
}

bool split_connected(const VoxelList& points, Volume<unsigned char>& mask, ShapeList& pieces) {
  pieces.clear();
  if (points.empty()) return true;

  Eigen::Vector3i lo = points.front(), hi = points.front();
  for (const Eigen::Vector3i& p : points) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  constexpr int kMargin = 5;
  mask.SetSize(hi.x() - lo.x() + 2 * kMargin + 1, hi.y() - lo.y() + 2 * kMargin + 1,
               hi.z() - lo.z() + 2 * kMargin + 1);
  // The margin stops at coordinate 0 (the mask is large enough either way).
  Eigen::Vector3i origin;
  // With lo = 10 the origin is 5 and the first local index 5; with lo = 2 they are 0 and 2. The
  // outer min keeps a negative lo from giving negative local indices.
  for (int a = 0; a < 3; ++a) origin[a] = std::min(lo[a], std::max(0, lo[a] - kMargin));

  for (const Eigen::Vector3i& p : points) {
    const Eigen::Vector3i local = p - origin;
    mask.m_data[mask_index(mask, local.x(), local.y(), local.z())] = 1;
  }

  VoxelList frontier, next, piece;
  for (const Eigen::Vector3i& p : points) {
    const Eigen::Vector3i local = p - origin;
    if (mask.m_data[mask_index(mask, local.x(), local.y(), local.z())] != 1) continue;
    frontier.assign(1, local);
    piece.clear();
    for (int step = 0; step < kMaxGrowthSteps; ++step) {
      // The seed is still marked here, so the first step collects it along with its neighbours.
      grow_region(frontier, mask, next, 0.5);
      if (next.empty()) break;
      piece.insert(piece.end(), next.begin(), next.end());
      frontier.swap(next);
    }
    if (piece.empty()) continue;
    for (Eigen::Vector3i& v : piece) v += origin;
    pieces.push_back(piece);
  }
  return true;
}
