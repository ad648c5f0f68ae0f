/*
 * Builds voxel clusters from simple geometry and passes them on either as a cluster-point file or
 * straight into an engine. Rods are the basic shape: the Y and the winding path are lists of rods,
 * one cluster each, which merge can fuse into a single cluster without repeated voxels. The file
 * writer and the engine loader both number clusters by their position in the list, so the order of
 * that list decides the labels. The only state kept between calls is the counter behind the
 * temporary folder names.
 */
#include "localtrace/scene_kit.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <tuple>

namespace scene_kit {

Cluster rod(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double radius) {
  // The box only bounds the scan and the distance test below decides, so the extra voxel of margin
  // costs time but adds no voxels.
  const Eigen::Vector3d lo = a.cwiseMin(b).array() - radius - 1.0;
  const Eigen::Vector3d hi = a.cwiseMax(b).array() + radius + 1.0;
  const Eigen::Vector3d ab = b - a;
  const double len2 = ab.squaredNorm();
  std::vector<Eigen::Vector3i> voxels;
  for (int z = static_cast<int>(std::floor(lo.z())); z <= static_cast<int>(std::ceil(hi.z())); ++z)
    for (int y = static_cast<int>(std::floor(lo.y())); y <= static_cast<int>(std::ceil(hi.y())); ++y)
      for (int x = static_cast<int>(std::floor(lo.x())); x <= static_cast<int>(std::ceil(hi.x())); ++x) {
        const Eigen::Vector3d p(x, y, z);
        // t is the position of the nearest point on the segment, and clamping it gives rounded
        // caps. For a rod from x = 5 to 35 with radius 2, the voxel at x = 3 gets t = -2/30,
        // clamped to 0, and is kept at distance 2. A segment of zero length gives a ball.
        double t = len2 > 0 ? (p - a).dot(ab) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        // The small slack keeps voxels lying exactly at the radius when rounding pushes them just
        // outside.
        if ((p - (a + t * ab)).squaredNorm() <= radius * radius + 1e-9)
          voxels.emplace_back(x, y, z);
      }
  Cluster m(3, static_cast<Eigen::Index>(voxels.size()));
  for (std::size_t i = 0; i < voxels.size(); ++i) m.col(static_cast<Eigen::Index>(i)) = voxels[i];
  return m;
}

Cluster plate(int normal_axis, int level, int lo0, int hi0, int lo1, int hi1) {
  int other[2];
  int k = 0;
  // Collects the two in-plane axes in rising order, so a normal axis of 1 gives 0 and 2. The
  // normal axis must be 0, 1 or 2, or three axes would go into two slots.
  for (int a = 0; a < 3; ++a)
    if (a != normal_axis) other[k++] = a;
  // Both ranges include their upper bound, hence the + 1.
  Cluster m(3, static_cast<Eigen::Index>(hi0 - lo0 + 1) * (hi1 - lo1 + 1));
  Eigen::Index c = 0;
  for (int v = lo1; v <= hi1; ++v)
    for (int u = lo0; u <= hi0; ++u) {
      m(normal_axis, c) = level;
      m(other[0], c) = u;
      m(other[1], c) = v;
      ++c;
    }
  return m;
}

Cluster merge(const std::vector<Cluster>& parts) {
  std::set<std::tuple<int, int, int>> seen;
  std::vector<Eigen::Vector3i> cols;
  for (const Cluster& p : parts)
    for (Eigen::Index i = 0; i < p.cols(); ++i)
      if (seen.insert({p(0, i), p(1, i), p(2, i)}).second) cols.emplace_back(p.col(i));
  Cluster m(3, static_cast<Eigen::Index>(cols.size()));
  for (std::size_t i = 0; i < cols.size(); ++i) m.col(static_cast<Eigen::Index>(i)) = cols[i];
  return m;
}

std::vector<Cluster> y_shape(const Eigen::Vector3d& centre, double arm, double radius, double gap) {
  std::vector<Cluster> out;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < 3; ++k) {
    // The arms point at 90, 210 and 330 degrees, so the first one runs along +y.
    const double ang = pi / 2 + k * 2 * pi / 3;
    const Eigen::Vector3d dir(std::cos(ang), std::sin(ang), 0.0);
    out.push_back(rod(centre + gap * dir, centre + (gap + arm) * dir, radius));
  }
  return out;
}

std::vector<Cluster> winding_path(const Eigen::Vector3d& start, int pieces, double length,
                                  double amplitude, double radius) {
  std::vector<Cluster> out;
  const double pi = std::acos(-1.0);
  auto at = [&](int i) {
    const double x = i * length;
    // At the joints the sine argument is i * pi / 2. With start y = 30 and amplitude 8 the joints
    // lie at y = 30, 38, 30, 22, 30.
    return Eigen::Vector3d(start.x() + x, start.y() + amplitude * std::sin(x * pi / (2 * length)),
                           start.z());
  };
  for (int i = 0; i < pieces; ++i) out.push_back(rod(at(i), at(i + 1), radius));
  return out;
}

void write_cluster_point_file(const std::filesystem::path& path,
                              const std::vector<Cluster>& clusters) {
  std::FILE* f = std::fopen(path.string().c_str(), "w");
  if (!f) return;
  int id = 1;
  // The id runs on across clusters while the parent restarts at -1. Clusters of 2 and 3 voxels
  // give ids 1 to 5 with parents -1, 1, -1, 3, 4.
  for (std::size_t s = 0; s < clusters.size(); ++s)
    for (Eigen::Index i = 0; i < clusters[s].cols(); ++i, ++id)
      std::fprintf(f, "%d 1 %lf %lf %lf %d %d\n", id, static_cast<double>(clusters[s](0, i)),
                   static_cast<double>(clusters[s](1, i)), static_cast<double>(clusters[s](2, i)),
                   static_cast<int>(s), i == 0 ? -1 : id - 1);
  std::fclose(f);
}

void load_engine(Connect& engine, const std::vector<Cluster>& clusters) {
  Eigen::Index total = 0;
  for (const Cluster& c : clusters) total += c.cols();
  Eigen::MatrixXd joined(3, total);
  std::vector<int> labels;
  labels.reserve(static_cast<std::size_t>(total));
  Eigen::Index at = 0;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    // Columns and labels are appended in step, so label i belongs to joined column i.
    joined.middleCols(at, clusters[k].cols()) = clusters[k].cast<double>();
    at += clusters[k].cols();
    labels.insert(labels.end(), static_cast<std::size_t>(clusters[k].cols()), static_cast<int>(k));
  }
  engine.load_data(clusters, joined, labels);
}

Eigen::MatrixXd box(double lo, double hi) {
  Eigen::MatrixXd b(2, 3);
  b.row(0).setConstant(lo);
  b.row(1).setConstant(hi);
  return b;
}

std::filesystem::path fresh_temp_dir(const std::string& tag) {
  static std::atomic<int> counter{0};
  // The process id separates test programs running side by side and the counter separates calls
  // within one. A leftover folder from an earlier process with the same id is cleared below.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("quillmoss_lt_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace scene_kit
