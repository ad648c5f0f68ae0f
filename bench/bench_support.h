#pragma once
// What the benchmarks share: a synthetic stack of crossing tubes, the
// process's peak memory and a console silencer.
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <Eigen/Dense>

#include "dataobjects/volume.h"

namespace bench {

// Silences the stages' progress lines for the life of the object.
class Quiet {
public:
  Quiet() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~Quiet() { std::cout.rdbuf(saved_); }

private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

// `tubes` straight tubes of radius 1 to 3 and brightness 120 to 250, each
// running between two opposite faces (x faces and y faces in turn).
template <typename T>
std::shared_ptr<Volume<T>> crossing_tubes(int sx, int sy, int sz, int tubes, unsigned seed) {
  auto v = std::make_shared<Volume<T>>();
  v->SetSize(sx, sy, sz);
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> ux(0, sx - 1), uy(0, sy - 1), uz(0, sz - 1), ur(1.0, 3.0),
      uv(120, 250);
  for (int t = 0; t < tubes; ++t) {
    Eigen::Vector3d a(ux(gen), uy(gen), uz(gen)), b(ux(gen), uy(gen), uz(gen));
    if (t % 2 == 0) {
      a.x() = 0;
      b.x() = sx - 1;
    } else {
      a.y() = 0;
      b.y() = sy - 1;
    }
    const double radius = ur(gen);
    const auto value = static_cast<T>(uv(gen));
    const Eigen::Vector3d ab = b - a;
    const double len2 = ab.squaredNorm();
    // Only voxels within the radius of the segment can be set: walk its box.
    const Eigen::Vector3d lo = a.cwiseMin(b).array() - radius - 1.0;
    const Eigen::Vector3d hi = a.cwiseMax(b).array() + radius + 1.0;
    const int x0 = std::max(0, int(std::floor(lo.x()))), x1 = std::min(sx - 1, int(std::ceil(hi.x())));
    const int y0 = std::max(0, int(std::floor(lo.y()))), y1 = std::min(sy - 1, int(std::ceil(hi.y())));
    const int z0 = std::max(0, int(std::floor(lo.z()))), z1 = std::min(sz - 1, int(std::ceil(hi.z())));
    for (int z = z0; z <= z1; ++z)
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const Eigen::Vector3d p(x, y, z);
          const double s = std::clamp((p - a).dot(ab) / len2, 0.0, 1.0);
          if ((p - (a + s * ab)).squaredNorm() <= radius * radius)
            v->m_data[int64_t(z) * v->m_sliceSize + static_cast<int64_t>(y) * sx + x] = value;
        }
  }
  return v;
}

// Resets the peak resident size so that each run reports its own peak.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench
