// Stage SWC files: every group as one straight chain of its clusters' points,
// and the skeleton points of one cluster.

#include "localtrace/connect.h"

#include <fstream>
#include <iomanip>

void Connect::write_groups(const std::filesystem::path& path) const {
  std::ofstream out(path);
  if (!out) return;  // a missing folder means no stage file, silently
  long long id = 1;
  for (const std::vector<int>& group : groups) {
    bool first = true;
    for (int c : group) {
      if (c < 0 || static_cast<std::size_t>(c) >= cluster_points.size()) continue;
      const Eigen::MatrixXd& pts = cluster_points[static_cast<std::size_t>(c)];
      for (Eigen::Index i = 0; i < pts.cols(); ++i, ++id) {
        out << id << " 0 " << pts(0, i) << " " << pts(1, i) << " " << pts(2, i) << " 0 ";
        if (first) out << -1;
        else out << id - 1;
        out << "\n";
        first = false;
      }
    }
  }
}

void Connect::write_single(int cluster, const std::filesystem::path& path) const {
  std::ofstream out(path);
  if (!out) return;
  if (cluster < 0 || static_cast<std::size_t>(cluster) >= clusters.size()) return;
  const std::vector<Eigen::Vector3d>& pts = clusters[static_cast<std::size_t>(cluster)].skeleton_points;
  out << std::fixed << std::setprecision(6);
  for (std::size_t j = 0; j < pts.size(); ++j) {
    out << j + 1 << " " << "0" << " " << pts[j].x() << " " << pts[j].y() << " " << pts[j].z() << " "
        << "0" << " ";
    if (j == 0) out << "-1";
    else out << j;
    out << "\n";
  }
}
