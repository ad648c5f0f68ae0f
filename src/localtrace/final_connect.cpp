// Final linking pass: every free end inside the image gets one more chance to
// join a cluster, through the assignment's cost row or a search straight
// ahead; a group with exactly one such join is merged with the group reached.

#include "localtrace/connect.h"
#include "localtrace/link_costs.h"
#include "localtrace/local_tracing_params.h"
#include "utility/stage_error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

} // namespace

void Connect::mark_border_ends() {
  for (ClusterRecord& r : clusters)
    for (int e = 0; e < 2; ++e)
      for (int a = 0; a < 3; ++a) {
        const double x = r.end_points[at(e)][a];
        if (std::abs(x - bounds(0, a)) < 16.0 || std::abs(x - bounds(1, a)) < 16.0) r.border[at(e)] = 1;
      }
}

int Connect::find_link_candidate(const Eigen::Vector3d& p, const Eigen::Vector3d& d, int cluster) {
  const int k = std::min(20, point_tree.n_points);
  if (k <= 0) return -1;
  KnnResult hits(k);
  if (!point_tree.search(Eigen::VectorXd(p), hits)) return -1;

  // The hits of other clusters, nearest first, up to the first empty slot or
  // the first one 5 voxels or more away (then no candidate is near enough).
  std::vector<int> slots;
  bool far_hit = false;
  for (int s = 0; s < k; ++s) {
    const int idx = hits.idx[s];
    const int h = (idx < 0 || at(idx) >= point_cluster.size()) ? -2 : point_cluster[at(idx)];
    if (h == -2) break;  // empty slot
    if (h == cluster) continue;
    if (hits.dists[s] >= 25.0) {
      far_hit = true;
      break;
    }
    slots.push_back(s);
  }

  std::set<int> seen;
  for (int s : slots) {
    const int h = point_cluster[at(hits.idx[s])];
    const double q = hits.dists[s];
    seen.insert(h);
    const Eigen::Vector3d x = all_points.col(hits.idx[s]);
    if (q <= 4.0) {
      const ClusterRecord& r = clusters[at(h)];
      const double dn = std::min((p - r.end_points[0]).norm(), (p - r.end_points[1]).norm());
      if (dn <= 2.0) {
        std::cout << dn << "\n";
        return h;
      }
    }
    const double dot = link_math::normalised(p - x).dot(d);
    if (dot > 0.97) {
      std::cout << dot << "\n";
      return h;
    }
  }

  if (far_hit || seen.size() != 1) return -1;
  // Only one foreign cluster near: accept it on looser terms.
  for (int s : slots) {
    const int h = point_cluster[at(hits.idx[s])];
    if (hits.dists[s] <= 9.0) return h;
    const Eigen::Vector3d x = all_points.col(hits.idx[s]);
    if (link_math::normalised(p - x).dot(d) > 0.9) return h;
  }
  return -1;
}

void Connect::final_connect() {
  mark_border_ends();

  const int group_count = static_cast<int>(groups.size());
  link_records.assign(at(group_count), LinkRecord());
  for (int g = 0; g < group_count; ++g) {
    LinkRecord& rec = link_records[at(g)];
    rec.members = groups[at(g)];
    for (int c : groups[at(g)]) {
      ClusterRecord& r = clusters[at(c)];
      r.group_index = g;
      for (int e = 0; e < 2; ++e) {
        if (r.linked_ends[at(e)].empty()) {
          if (r.border[at(e)] == 1)
            rec.border_free.emplace(c, e);
          else
            rec.inner_free.emplace(c, e);
        }
        if (r.linked_ends[at(e)].size() == 2) rec.double_linked.emplace(c, e);
      }
    }
    rec.border_free_count = static_cast<int>(rec.border_free.size());
    rec.junction_count = static_cast<int>(rec.double_linked.size()) / 3;
  }

  // Join candidates of the free inner ends.
  const double t = local_tracing_params().cost_threshold;
  const int n = static_cast<int>(free_ends.size());
  const bool have_costs = costs.rows() >= 2 * n && costs.cols() >= 2 * n && row_match.size() >= at(n);
  std::map<ClusterEnd, int> position;
  for (int i = n - 1; i >= 0; --i) position[free_ends[at(i)]] = i;  // first position wins

  std::vector<std::array<int, 4>> joins;
  const int c_count = static_cast<int>(clusters.size());
  for (int o = 0; o < c_count; ++o) {
    for (int e = 0; e < 2; ++e) {
      const ClusterRecord& r = clusters[at(o)];
      if (r.partner[at(e)].first != -1 || r.border[at(e)] != -1) continue;
      const auto found = position.find(ClusterEnd(o, e));
      if (found == position.end() || !have_costs) continue;
      const int row = found->second;
      int u = 0;
      double v = costs(row, 0);
      for (int col = 1; col < 2 * n; ++col)  // first column on ties
        if (costs(row, col) < v) {
          v = costs(row, col);
          u = col;
        }
      if (v < 0.5 * t) {
        if (row_match[at(row)] >= n && u < n) {
          const ClusterEnd& target = free_ends[at(u)];
          if (clusters[at(target.first)].border[at(target.second)] == -1)
            joins.push_back({o, e, target.first, target.second});
        }
      } else {
        const Eigen::Vector3d dir = link_math::normalised(-r.end_dirs[at(e)]);
        const int k = find_link_candidate(r.end_points[at(e)], dir, o);
        if (k != -1 && clusters[at(k)].border[0] == -1 && clusters[at(k)].border[1] == -1)
          joins.push_back({o, e, k, 2});
      }
    }
  }

  for (const std::array<int, 4>& j : joins) {
    const int g2 = clusters[at(j[2])].group_index;
    if (g2 < 0 || g2 >= group_count) continue;
    link_records[at(g2)].incoming_clusters.push_back(j[0]);
    link_records[at(g2)].incoming_ends.push_back(j[1]);
    ClusterRecord& r = clusters[at(j[0])];
    r.link_group = g2;
    r.link_cluster = j[2];
    r.link_end = j[3];
  }
  for (LinkRecord& rec : link_records) rec.ends_balanced = rec.border_free_count == rec.junction_count + 2;

  // A group is merged only when exactly one of its free inner end entries has
  // a join. A cluster's join is counted once per free inner end of it, so a
  // single cluster with both ends free and inner counts it twice.
  link_pairs.clear();
  for (const LinkRecord& rec : link_records) {
    std::vector<int> collected;
    for (const ClusterEnd& fe : rec.inner_free) {
      const ClusterRecord& r = clusters[at(fe.first)];
      if (r.link_group != -1) {
        collected.push_back(fe.first);
        collected.push_back(r.link_cluster);
      }
    }
    if (collected.size() == 2) link_pairs.insert(link_pairs.end(), collected.begin(), collected.end());
  }

  std::vector<int> group_pairs;
  group_pairs.reserve(link_pairs.size());
  for (int c : link_pairs) group_pairs.push_back(clusters[at(c)].group_index);
  std::vector<std::vector<int>> lists(at(group_count));
  for (int g = 0; g < group_count; ++g) lists[at(g)] = {g};
  merge_paired_groups(group_pairs, lists);

  groups = group_members(lists);

  if (!check_label_num()) fail_stage("Connect line " + std::to_string(2512) + " error label num.\n");
}
