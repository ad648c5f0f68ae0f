/*
 * Copies one part's voxels and the shape points in the same region into new objects, leaving the
 * sources untouched. Both cuts find their block through part_block; the voxel cut works out the
 * quarter sizes itself, while the shape cut is given them, so both describe the same region only
 * when the caller passes part_size of that image.
 */
#include "app/part_cutting.h"

#include <string>

// Expects n from 0 to 63; part 27 gives {3, 2, 1}, from 27 % 4, 6 % 4 and 27 / 16.
std::array<int, 3> part_block(int n) { return {n % 4, (n / 4) % 4, n / 16}; }

std::array<int, 3> part_size(const Volume<unsigned short>& image) {
  return {image.m_xSize / 4, image.m_ySize / 4, image.m_zSize / 4};
}

std::shared_ptr<Volume<unsigned short>> cut_part_volume(const Volume<unsigned short>& image, int n) {
  const auto [qx, qy, qz] = part_size(image);
  const auto [bx, by, bz] = part_block(n);
  auto part = std::make_shared<Volume<unsigned short>>();
  part->m_fileName = std::to_string(n);
  part->m_xRes = image.m_xRes;
  part->m_yRes = image.m_yRes;
  part->m_zRes = image.m_zRes;
  if (qx == 0 || qy == 0 || qz == 0 || image.m_data == nullptr) return part;
  part->SetSize(qx, qy, qz);
  for (int z = 0; z < qz; ++z) {
    for (int y = 0; y < qy; ++y) {
      // The cast widens the slice index before it is multiplied, so a large image does not
      // overflow int.
      const unsigned short* row =
          image.m_data + static_cast<int64_t>(bz * qz + z) * image.m_sliceSize +
          static_cast<int64_t>(by * qy + y) * image.m_xSize + bx * qx;
      unsigned short* out = part->m_data + static_cast<int64_t>(z) * part->m_sliceSize + static_cast<int64_t>(y) * qx;
      for (int x = 0; x < qx; ++x) out[x] = row[x];
    }
  }
  return part;
}

std::shared_ptr<FiberShapeCluster> cut_part_shapes(const FiberShapeCluster& shapes, int n, int qx, int qy, int qz) {
  const auto [bx, by, bz] = part_block(n);
  // With qx = 100, block 1 spans 200 to 400; a point at exactly 400 also falls in block 2.
  const double x0 = 2.0 * qx * bx, x1 = 2.0 * qx * (bx + 1);
  const double y0 = 2.0 * qy * by, y1 = 2.0 * qy * (by + 1);
  const double z0 = 4.0 * qz * bz, z1 = 4.0 * qz * (bz + 1);
  auto cluster = std::make_shared<FiberShapeCluster>();
  for (std::size_t i = 0; i < shapes.m_shapes.size(); ++i) {
    if (!shapes.m_shapes[i]) continue;
    std::vector<Point5D> inside;
    for (const Point5D& p : shapes.m_shapes[i]->m_points) {
      if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1 && p.z >= z0 && p.z <= z1) inside.push_back(p);
    }
    if (inside.empty()) continue;
    auto shape = std::make_shared<Shape5D>();
    shape->m_points = std::move(inside);
    // The index counts null and skipped shapes too, so pieces of one shape cut from different
    // parts share a group.
    shape->m_groupId = static_cast<std::int64_t>(i);
    cluster->m_shapes.push_back(shape);
  }
  return cluster;
}
