/*
 * Turns the records of a text file into one integer matrix per cluster, then lays those matrices
 * side by side as one point set. Records gather in a buffer that is emptied at each new root, and
 * its size at that moment decides whether it becomes a matrix. The order of the returned clusters
 * fixes the labels given out when they are joined.
 */
#include "localtrace/cluster_point_reader.h"

#include <cmath>
#include <fstream>

namespace {

// Both bounds are open, so -2147483648 itself is refused. This test must precede the static_cast,
// which is undefined for values an int cannot hold.
bool fits_int(double v) { return std::isfinite(v) && v > -2147483648.0 && v < 2147483648.0; }

}  // namespace

std::vector<Eigen::MatrixXi> read_cluster_point_file(const std::string& path,
                                                     std::ostream& error_log) {
  std::vector<Eigen::MatrixXi> clusters;
  std::ifstream in(path);
  if (!in) return clusters;
  std::vector<Eigen::Vector3i> buffer;
  auto close_cluster = [&]() {
    const std::size_t n = buffer.size();
    if (n >= 1000) {
      error_log << path << " have cluster pointnum > 1000." << std::endl;
    } else if (n >= 20) {
      Eigen::MatrixXi m(3, static_cast<Eigen::Index>(n));
      for (std::size_t i = 0; i < n; ++i) m.col(static_cast<Eigen::Index>(i)) = buffer[i];
      clusters.push_back(std::move(m));
    }
    buffer.clear();
  };
  int id = 0;
  while (in >> id) {
    int type = 0, radius = 0, parent = 0;
    double x = 0, y = 0, z = 0;
    if (!(in >> type >> x >> y >> z >> radius >> parent)) break;
    if (!fits_int(x) || !fits_int(y) || !fits_int(z)) break;
    // The old cluster is closed before this point is stored, so a root opens its own cluster.
    if (parent == -1 && !buffer.empty()) close_cluster();
    buffer.emplace_back(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
  }
  // No root follows the last cluster, so it is closed here, also after a broken record.
  if (!buffer.empty()) close_cluster();
  return clusters;
}

void concat_cluster_points(const std::vector<Eigen::MatrixXi>& clusters, Eigen::MatrixXi& joined,
                           std::vector<int>& labels) {
  Eigen::Index total = 0;
  for (const Eigen::MatrixXi& c : clusters) total += c.cols();
  joined.resize(3, total);
  labels.clear();
  labels.reserve(static_cast<std::size_t>(total));
  Eigen::Index at = 0;
  for (std::size_t k = 0; k < clusters.size(); ++k) {
    joined.middleCols(at, clusters[k].cols()) = clusters[k];
    at += clusters[k].cols();
    labels.insert(labels.end(), static_cast<std::size_t>(clusters[k].cols()), static_cast<int>(k));
  }
}
