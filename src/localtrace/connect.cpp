/*
 * Sets up the engine's state for one set of clusters and keeps the point labels in step with the
 * groups. Loading starts with one group per cluster and empties the cluster records, so the result
 * arrays, sized by those records, can only be laid out once the records are filled again. When the
 * groups change, relabel_points carries the new grouping to the points through each point's
 * cluster.
 */
#include "localtrace/connect.h"

#include <cstddef>

Connect::Connect(std::string engine_name, std::string file_stem, Eigen::MatrixXd box)
    : name(std::move(engine_name)), stem(std::move(file_stem)), bounds(std::move(box)) {}

Connect::Connect(Eigen::MatrixXd box) : bounds(std::move(box)) {}

// The two kd-trees free their own structures.
Connect::~Connect() = default;

void Connect::load_data(const std::vector<Eigen::MatrixXi>& cluster_list, Eigen::MatrixXd points,
                        const std::vector<int>& labels) {
  all_points = std::move(points);
  point_cluster = labels;
  // Points belong to no group until relabel_points runs, although the groups themselves are filled
  // below.
  point_group.assign(point_cluster.size(), -1);
  cluster_points.clear();
  cluster_points.reserve(cluster_list.size());
  for (const Eigen::MatrixXi& m : cluster_list) cluster_points.push_back(m.cast<double>());
  cluster_count = static_cast<int>(cluster_points.size());
  clusters.clear();
  groups.assign(static_cast<std::size_t>(cluster_count), std::vector<int>());
  for (int i = 0; i < cluster_count; ++i) groups[static_cast<std::size_t>(i)].push_back(i);
}

// Goes from point to cluster to group: groups {0,2} and {1} give group_of 0,1,0, so points
// labelled 0,1,2 get groups 0,1,0. A cluster listed twice takes the later group.
void Connect::relabel_points() {
  // Clusters missing from every group keep -1.
  std::vector<int> group_of(static_cast<std::size_t>(cluster_count > 0 ? cluster_count : 0), -1);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (int c : groups[g])
      if (c >= 0 && c < cluster_count) group_of[static_cast<std::size_t>(c)] = static_cast<int>(g);
  point_group.assign(point_cluster.size(), -1);
  for (std::size_t j = 0; j < point_cluster.size(); ++j) {
    const int c = point_cluster[j];
    if (c >= 0 && c < cluster_count) point_group[j] = group_of[static_cast<std::size_t>(c)];
  }
}

bool Connect::check_label_num() const {
  long long total = 0;
  for (const auto& g : groups) total += static_cast<long long>(g.size());
  return total == cluster_count;
}

void Connect::cluster_box(const ClusterRecord& record, Eigen::Vector3i& min_corner,
                          Eigen::Vector3i& max_corner) const {
  min_corner.setZero();
  max_corner.setZero();
  // Both corners stay at zero for an empty record, since minCoeff needs at least one value.
  if (record.points.cols() == 0 || record.points.rows() < 3) return;
  for (int a = 0; a < 3; ++a) {
    // static_cast truncates toward zero.
    min_corner[a] = static_cast<int>(record.points.row(a).minCoeff());
    max_corner[a] = static_cast<int>(record.points.row(a).maxCoeff());
  }
}

void Connect::resize_results() {
  const std::size_t n = clusters.size();
  skel_points.assign(n, std::vector<Eigen::Vector3d>());
  skel_neighbours.assign(n, Eigen::MatrixXi());
  skel_degrees.assign(n, std::vector<int>());
  skel_sizes.assign(n, 0);
}
