// The cross-over route: places where a free cluster end meets ends or bodies
// of two or more other groups, written as small SWC files for inspection.
// Nothing here creates a folder; a file whose folder is missing is not written.

#include "localtrace/cluster_point_reader.h"
#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/reconstruction.h"
#include "utility/stage_error.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The radius is always written as 0. Number formatting comes from the stream, so callers that want
// fixed decimals must set them first.
void swc_line(std::ostream& out, int id, int type, const Eigen::Vector3d& p, int parent) {
  out << id << ' ' << type << ' ' << p.x() << ' ' << p.y() << ' ' << p.z() << " 0 " << parent << '\n';
}

// A zero vector comes back unchanged instead of being divided by zero; its dot product with any
// finite direction is then 0.
Eigen::Vector3d normalised(const Eigen::Vector3d& v) {
  const double sq = v.squaredNorm();
  return sq > 0 ? Eigen::Vector3d(v / std::sqrt(sq)) : v;
}

} // namespace

void Reconstruction::convert_crossover_marker() {
  const LocalTracingParams& p = local_tracing_params();
  // A stem of fewer than three characters names no marker list.
  if (p.file_stem.size() < 3) return;
  // The first three characters of the stem are cut off: "abc12" leads to "12_crossover".
  const std::string base = p.output_root + "ori_img/" + p.file_stem.substr(3) + "_crossover";
  std::ifstream in(base + ".marker");
  if (!in.is_open()) return;
  std::ofstream out(base + ".swc", std::ios::out | std::ios::trunc);
  std::string line;
  if (!std::getline(in, line)) return;  // the header
  // Each row becomes one line with a running id and type 0; the first row "5,6,7" turns into "1 0
  // 5 6 7".
  for (int h = 1; std::getline(in, line); ++h) {
    std::replace(line.begin(), line.end(), ',', ' ');
    out << h << " 0 " << line << '\n';
  }
}

// The marker list is converted first, so it is written even when there are too few points to
// trace. After that the order matters: init_clusters fills the records, connect sets the partners
// that mark an end as taken, and build_end_tree supplies the tree that detect_crossovers searches.
void Reconstruction::detect_cross_overs() {
  convert_crossover_marker();
  const LocalTracingParams& p = local_tracing_params();
  Eigen::MatrixXd bounds(2, 3);
  bounds.row(0).setZero();
  bounds.row(1) = p.image_size.transpose();
  read_gmm_result(input_path());
  concat_clusters();
  if (joined_points.cols() <= 30) return;

  auto engine = std::make_unique<Connect>(bounds);
  engine->load_data(cluster_list, joined_points.cast<double>(), point_labels);
  engine->init_clusters();
  engine->write_ellipsoids(p.skeleton_dir + "ellipsoids/");
  engine->connect();
  engine->write_groups(p.output_dir + "Skeleton/" + p.file_stem + "_mid.swc");
  engine->build_end_tree();
  engine->detect_crossovers();
  engine->write_crossovers(p.cross_dir, p.cross_points_dir, p.cross_center_dir);
}

// Writes the raw points of each cluster as a chain, once to its own file and once to the common
// one. In the common file b runs on across clusters: after a first cluster of 20 points, the
// second starts at id 21 with parent -1, and its next point is 22 with parent 21.
void Connect::write_ellipsoids(const std::string& folder) {
  std::ofstream all(folder + "ellip_all.swc", std::ios::out | std::ios::trunc);
  int b = 1;
  for (std::size_t i = 0; i < cluster_points.size(); ++i) {
    const Eigen::MatrixXd& pts = cluster_points[i];
    if (pts.cols() == 0 || pts.rows() < 3) continue;
    std::ofstream one(folder + "ellip_" + std::to_string(i) + ".swc", std::ios::out | std::ios::trunc);
    swc_line(all, b, 0, pts.col(0), -1);
    ++b;
    swc_line(one, 1, 0, pts.col(0), -1);
    for (Eigen::Index k = 1; k < pts.cols(); ++k) {
      swc_line(one, static_cast<int>(k) + 1, 0, pts.col(k), static_cast<int>(k));
      swc_line(all, b, 0, pts.col(k), b - 1);
      ++b;
    }
  }
}

void Connect::detect_crossovers() {
  if (local_tracing_params().crossover_by_cost) {
    group_crossovers_by_cost();
    return;
  }
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    group_crossovers(static_cast<int>(i), 0, clusters[i].end_points[0]);
    group_crossovers(static_cast<int>(i), 1, clusters[i].end_points[1]);
  }
}

// Walks breadth first from one free end to nearby ends and bodies, taking at most one cluster from
// each other group, and records the clusters found if their number and layout look like a
// crossing. An end that already has a partner is not a starting place.
void Connect::group_crossovers(int i, int e, const Eigen::Vector3d& point) {
  if (i < 0 || at(i) >= clusters.size() || e < 0 || e > 1) return;
  if (clusters[at(i)].partner[at(e)].first != -1) return;
  if (end_tree.n_points <= 0 || end_tree_cluster.empty()) return;

  std::vector<int> group_of(clusters.size(), -1);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (int c : groups[g])
      if (c >= 0 && at(c) < group_of.size()) group_of[at(c)] = static_cast<int>(g);
  // The starting group counts as taken, so the walk cannot come back to its own piece.
  std::set<int> taken{group_of[at(i)]};

  const double limit = local_tracing_params().cross_dist_sq;
  // The tree holds three points per cluster; never ask for more than it has.
  KnnResult hits(std::min(20, end_tree.n_points));
  std::deque<ClusterEnd> queue{ClusterEnd(i, e)};
  std::vector<ClusterEnd> members{ClusterEnd(i, e)};
  std::vector<Eigen::Vector3d> arms;
  while (!queue.empty()) {
    const auto [c, k] = queue.front();
    const ClusterRecord& rc = clusters[at(c)];
    const Eigen::Vector3d P = k == 2 ? rc.centre : (c == i && k == e ? point : rc.end_points[at(k)]);
    // Q is the opposite tip of the same cluster. A body has no opposite, so there Q equals P and
    // the side test below is skipped.
    const Eigen::Vector3d Q = k == 2 ? P : rc.end_points[at(1 - k)];
    if (end_tree.search(P, hits)) {
      for (int h = 0; h < hits.k; ++h) {
        // Stopping at the first hit beyond the limit relies on hits being ordered nearest first.
        if (hits.idx(h) < 0 || hits.dists(h) > limit) break;
        const int col = hits.idx(h);
        const Eigen::Vector3d X = end_tree_points.col(col);
        // A hit nearer to the opposite tip belongs to that side. Its group is not marked as taken,
        // so another of its points may still join.
        if (k != 2 && (X - P).norm() > (X - Q).norm()) continue;
        const int E = end_tree_cluster[at(col)];
        // Columns run centre, end 0, end 1 for each cluster, so columns 3, 4, 5 give r = 2, 0, 1,
        // matching the end numbering with 2 as the body.
        const int r = (col + 2) % 3;
        const int gE = group_of[at(E)];
        if (taken.count(gE)) continue;
        // Marked before the direction test, so a group refused there is not tried again through
        // another of its points.
        taken.insert(gE);
        if (E == c) continue;
        if (k != 2) {
          // Uses the direction at the far tip, which points away from the meeting place; for a
          // body (r = 2) this is end 1. A dot product above 0.86, about 31 degrees or less, means
          // this arm runs along one already accepted. The arms are shared by the whole walk.
          const Eigen::Vector3d d = normalised(clusters[at(E)].end_dirs[at((r + 1) % 2)]);
          if (std::any_of(arms.begin(), arms.end(), [&](const Eigen::Vector3d& a) { return d.dot(a) > 0.86; }))
            continue;
          arms.push_back(d);
        }
        queue.emplace_back(E, r);
        members.emplace_back(E, r);
      }
    }
    queue.pop_front();
  }

  // Four or more members always make a crossing, fewer than three never do. Three need a body
  // among them, or uneven spacing: tip distances 3, 4, 7 pass because 7 >= 2 * 3, while 3, 4, 5 do
  // not.
  const std::size_t m = members.size();
  bool crossing = m >= 4;
  if (m == 3) {
    crossing = std::any_of(members.begin(), members.end(), [](const ClusterEnd& x) { return x.second == 2; });
    if (!crossing) {
      const auto end_of = [&](const ClusterEnd& x) { return clusters[at(x.first)].end_points[at(x.second)]; };
      const double d01 = (end_of(members[0]) - end_of(members[1])).norm();
      const double d02 = (end_of(members[0]) - end_of(members[2])).norm();
      const double d12 = (end_of(members[1]) - end_of(members[2])).norm();
      const double lo = std::min({d01, d02, d12});
      const double hi = std::max({d01, d02, d12});
      crossing = lo >= 2 && hi >= 2 * lo;
    }
  }
  if (!crossing) return;
  std::cout << "Group: {";
  std::vector<int> list;
  for (const ClusterEnd& x : members) {
    std::cout << x.first << " ";
    list.push_back(x.first);
  }
  std::cout << "}." << std::endl;
  std::sort(list.begin(), list.end());
  crossover_groups.push_back(std::move(list));
}

void Connect::group_crossovers_by_cost() {
  // Must run first, as it fills both free_ends and costs used below.
  collect_group_ends();
  const int n = static_cast<int>(free_ends.size());
  row_match.assign(at(2 * n), 0);
  col_match.assign(at(2 * n), 0);
  candidate_pairs(costs, 20.0, row_match, col_match, free_ends);
}

// Groups ends whose costs link them and turns each large enough component into a crossover entry.
// The result goes to crossover_groups; rows and cols are only filled with n. The cost matrix has
// two rows per end, hence the halving.
void Connect::candidate_pairs(const Eigen::MatrixXd& cost, double threshold, std::vector<int>& rows,
                              std::vector<int>& cols, const std::vector<ClusterEnd>& ends) {
  const int n = static_cast<int>(cost.rows() / 2);
  rows.assign(at(2 * n), n);
  cols.assign(at(2 * n), n);
  std::vector<int> remaining;
  for (int j = 0; j < n; ++j) remaining.push_back(j);
  std::vector<bool> placed(at(n), false);
  std::vector<std::vector<int>> components;
  for (int j = 0; j < n && !remaining.empty(); ++j) {
    if (placed[at(j)]) continue;
    std::vector<int> component;
    grow_component(cost, threshold, remaining, component, j);
    for (int x : component) placed[at(x)] = true;
    components.push_back(std::move(component));
  }
  for (const std::vector<int>& component : components) {
    // The size counts ends, not clusters. A cluster with both ends in the component is listed
    // twice, which the sets in write_crossovers absorb.
    if (component.size() < 4) continue;
    std::vector<int> list;
    for (int x : component)
      if (x >= 0 && at(x) < ends.size()) list.push_back(ends[at(x)].first);
    crossover_groups.push_back(std::move(list));
  }
}

// Merges entries that share a cluster, directly or through other entries, and writes each merged
// crossing under one number j. Entries {1,4,7,9} and {7,12,15} become one crossing of six
// clusters. The map is visited in ascending order, so crossings are numbered by their lowest
// cluster.
void Connect::write_crossovers(const std::string& cross_folder, const std::string& points_folder,
                               const std::string& centre_folder) {
  const std::vector<std::vector<int>> entries = crossover_groups;
  std::map<int, std::vector<int>> holding;  // cluster -> entries holding it, visited ascending
  for (std::size_t k = 0; k < entries.size(); ++k)
    for (int c : entries[k]) holding[c].push_back(static_cast<int>(k));

  std::ofstream centres(centre_folder + "/cross_center.swc", std::ios::out | std::ios::trunc);
  centres << std::fixed << std::setprecision(6);
  std::set<int> processed;
  int j = 0;
  for (const auto& [t, unused] : holding) {
    (void)unused;
    if (processed.count(t)) continue;
    processed.insert(t);
    std::set<int> members;
    std::deque<int> walk{t};
    while (!walk.empty()) {
      const int K = walk.front();
      walk.pop_front();
      // K comes from an entry and is therefore already a key, so this lookup adds nothing to the
      // map being iterated.
      for (int k : holding[K]) {
        for (int c : entries[at(k)]) {
          members.insert(c);
          if (!processed.count(c)) walk.push_back(c);
          processed.insert(c);
        }
      }
    }

    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    int counted = 0;
    for (int c : members) {
      if (c < 0 || at(c) >= clusters.size()) continue;
      const Eigen::Vector3d& x = clusters[at(c)].centre;
      // One NaN centre would spoil the whole mean, so it is left out of both sum and count. With
      // nothing counted the centre stays at the origin.
      if (std::isnan(x.x()) || std::isnan(x.y()) || std::isnan(x.z())) continue;
      centre += x;
      ++counted;
    }
    if (counted > 0) centre /= counted;
    // Ids start at 1 while file names start at 0: centre 1 belongs to 0_cross.swc and 0_pts.swc.
    swc_line(centres, j + 1, 0, centre, -1);

    // Adds the direct partners of the members, one step only; partners of partners stay out.
    std::set<int> around;
    for (int c : members) {
      if (c < 0 || at(c) >= clusters.size()) continue;
      around.insert(c);
      for (const ClusterEnd& p : clusters[at(c)].partner)
        if (p.first != -1) around.insert(p.first);
    }

    std::ofstream cross(cross_folder + "/" + std::to_string(j) + "_cross.swc", std::ios::out | std::ios::trunc);
    cross << std::fixed << std::setprecision(6);
    int q = 0;
    for (int x : around) {
      const ClusterRecord& r = clusters[at(x)];
      // A partner from outside the crossing is always drawn. A member is drawn only when neither
      // tip is linked, its main radius exceeds 4 and its three end ids have fewer than two
      // adjacent ends in total.
      bool write = !members.count(x);
      if (!write) {
        std::size_t adjacent = 0;
        for (int e = 0; e < 3; ++e)
          if (at(end_id(x, e)) < end_adjacency.size()) adjacent += end_adjacency[at(end_id(x, e))].size();
        write = r.partner[0].first == -1 && r.partner[1].first == -1 && r.main_radius > 4 && adjacent < 2;
      }
      if (!write) continue;
      // Each cluster adds centre, end 0 and end 1. The first gets ids 1 to 3, and the next starts
      // at 4 with parent 3, so the file holds a single chain.
      swc_line(cross, q + 1, 0, r.centre, q == 0 ? -1 : q);
      swc_line(cross, q + 2, 0, r.end_points[0], q + 1);
      swc_line(cross, q + 3, 0, r.end_points[1], q + 2);
      q += 3;
    }

    std::ofstream pts(points_folder + "/" + std::to_string(j) + "_pts.swc", std::ios::out | std::ios::trunc);
    pts << std::fixed << std::setprecision(6);
    int id = 1;
    for (int x : around) {
      if (at(x) >= cluster_points.size()) continue;
      const Eigen::MatrixXd& cp = cluster_points[at(x)];
      // The id runs on over all clusters, so only the very first point is a root.
      for (Eigen::Index k = 0; k < cp.cols(); ++k, ++id) swc_line(pts, id, 1, cp.col(k), id == 1 ? -1 : id - 1);
    }
    ++j;
  }
}
