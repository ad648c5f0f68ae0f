#pragma once
// Synthetic stacks for tests: bright tubes in a dark volume, written as TIFF
// when a file is the point, and a unique scratch folder per test. Header-only
// so that other test suites can include it as "GaussCluster/synthetic_stack.h".

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <Eigen/Core>
#include <unistd.h>

#include "dataobjects/image_writer.h"
#include "dataobjects/volume.h"
#include "test_support/temp_test_folder.h"

namespace synthetic {

inline std::shared_ptr<Volume<unsigned short>> make_stack(int x, int y, int z, unsigned short value = 0) {
  auto volume = std::make_shared<Volume<unsigned short>>();
  volume->SetSize(x, y, z);
  std::fill(volume->m_data, volume->m_data + volume->VoxelCount(), value);
  return volume;
}

inline unsigned short& voxel(Volume<unsigned short>& v, int x, int y, int z) {
  return v.m_data[static_cast<int64_t>(z) * v.m_sliceSize + static_cast<int64_t>(y) * v.m_xSize + x];
}

// Sets every voxel whose centre lies within `radius` of the segment a-b.
inline void draw_tube(Volume<unsigned short>& v, const Eigen::Vector3d& a, const Eigen::Vector3d& b,
                      double radius, unsigned short value) {
  const Eigen::Vector3d ab = b - a;
  const double len2 = std::max(ab.squaredNorm(), 1e-12);
  const Eigen::Vector3d lo = a.cwiseMin(b).array() - radius - 1.0;
  const Eigen::Vector3d hi = a.cwiseMax(b).array() + radius + 1.0;
  const int x0 = std::max(0, static_cast<int>(std::floor(lo.x())));
  const int y0 = std::max(0, static_cast<int>(std::floor(lo.y())));
  const int z0 = std::max(0, static_cast<int>(std::floor(lo.z())));
  const int x1 = std::min(v.m_xSize - 1, static_cast<int>(std::ceil(hi.x())));
  const int y1 = std::min(v.m_ySize - 1, static_cast<int>(std::ceil(hi.y())));
  const int z1 = std::min(v.m_zSize - 1, static_cast<int>(std::ceil(hi.z())));
  for (int z = z0; z <= z1; ++z)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const Eigen::Vector3d p(x, y, z);
        const double t = std::clamp((p - a).dot(ab) / len2, 0.0, 1.0);
        if ((p - (a + t * ab)).squaredNorm() <= radius * radius) voxel(v, x, y, z) = value;
      }
}

// The 64 x 64 x 64 stack with one bright tube (value 200, radius 2) along x.
inline std::shared_ptr<Volume<unsigned short>> single_tube_stack() {
  auto v = make_stack(64, 64, 64);
  draw_tube(*v, {6, 32, 32}, {57, 32, 32}, 2.0, 200);
  return v;
}

// Writes the stack as an 8-bit TIFF (values above 255 are clipped).
inline bool write_stack(const std::string& path, const Volume<unsigned short>& v) {
  auto bytes = std::make_shared<Volume<unsigned char>>();
  bytes->SetSize(v.m_xSize, v.m_ySize, v.m_zSize);
  for (int64_t i = 0; i < v.VoxelCount(); ++i)
    bytes->m_data[i] = static_cast<unsigned char>(std::min<int>(v.m_data[i], 255));
  ImageWriter writer;
  return writer.WriteTiff(path, bytes);
}

// A fresh folder under the system temp folder, removed with the object.
class ScratchDir : public TempTestFolder {
public:
  explicit ScratchDir(const std::string& tag) : TempTestFolder("quillmoss_" + tag + "_") {}
  std::string str(const std::string& child = std::string()) const {
    return child.empty() ? path().string() : (path() / child).string();
  }
};

}  // namespace synthetic
