// First linking pass: which cluster ends touch other clusters, the links of
// unambiguous facing contacts, the chains they form, and the group-merging
// tools the later passes share.

#include "localtrace/connect.h"
#include "localtrace/link_costs.h"
#include "localtrace/local_tracing_params.h"
#include "utility/stage_error.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>

namespace {

// Neighbour count of a search: never more than the tree holds.
int capped_k(int wanted, const cl_kdtree& tree) { return std::min(wanted, tree.n_points); }

std::size_t at(int i) { return static_cast<std::size_t>(i); }

} // namespace

// The order matters: linking reads the contacts in end_adjacency, and groups is filled before
// relabel_points() runs.
void Connect::connect() {
  find_adjacent_ends();
  link_unique_ends();
  relabel_points();
}

// Builds a symmetric contact graph with three nodes per cluster: end 0, end 1 and, as number 2,
// the body. Only the two ends start a search, but a body can be the node that is touched.
void Connect::find_adjacent_ends() {
  const int c_count = static_cast<int>(clusters.size());
  end_adjacency.assign(at(3 * c_count), std::set<int>());
  const int k = capped_k(30, point_tree);
  // With no points to search, the contact sets stay empty and each cluster later becomes a group
  // of its own.
  if (k <= 0) return;
  KnnResult hits(k);
  for (int i = 0; i < c_count; ++i) {
    for (int e = 0; e < 2; ++e) {
      const Eigen::Vector3d end_point = clusters[at(i)].end_points[at(e)];
      if (!point_tree.search(Eigen::VectorXd(end_point), hits)) continue;
      const int a = end_id(i, e);
      for (int s = 0; s < k; ++s) {
        const int p = hits.idx[s];
        // Distances are squared, so contacts reach 3 voxels. Hits come nearest first, which makes
        // it right to stop at the first one too far away or at an empty slot.
        if (p < 0 || hits.dists[s] > 9.0) break;
        if (at(p) >= point_cluster.size()) continue;
        const int h = point_cluster[at(p)];
        // Points of the cluster itself and points without a valid cluster number are no contacts.
        if (h == i || h < 0 || h >= c_count) continue;
        const ClusterRecord& other = clusters[at(h)];
        const double d0 = (end_point - other.end_points[0]).norm();
        const double d1 = (end_point - other.end_points[1]).norm();
        int b;
        // The contact is named by the distance to the other cluster's nearer end point, not to the
        // point that was hit. Distances of 2.1 and 8 give end 0; 5 and 8 give the body, since
        // neither is under 3. Equal distances choose end 1.
        if (d1 > d0)
          b = d0 < 3.0 ? end_id(h, 0) : end_id(h, 2);
        else
          b = d1 < 3.0 ? end_id(h, 1) : end_id(h, 2);
        // Entered on both sides, so the set sizes tested in link_unique_ends() count contacts
        // found from either cluster. Repeated hits on the same end collapse in the set.
        end_adjacency[at(a)].insert(b);
        end_adjacency[at(b)].insert(a);
      }
    }
  }
}

// Two ends fit when their directions are nearly opposite: (0,0,1) against (0,0,-1) gives 1, two
// parallel directions give -1. Bodies are turned away first because the end number indexes
// end_dirs, which is used for ends 0 and 1 only.
bool Connect::direction_ok(int a, int b) const {
  if (end_id_end(a) == 2 || end_id_end(b) == 2) return false;
  const Eigen::Vector3d ua = link_math::normalised(
      clusters[at(end_id_cluster(a))].end_dirs[at(end_id_end(a))]);
  const Eigen::Vector3d ub = link_math::normalised(
      clusters[at(end_id_cluster(b))].end_dirs[at(end_id_end(b))]);
  return -ua.dot(ub) > local_tracing_params().link_cos_min;
}

void Connect::link_ends(int a, int b) {
  if (end_id_end(a) == 2 || end_id_end(b) == 2) return;  // bodies are never linked
  ClusterRecord& ra = clusters[at(end_id_cluster(a))];
  ClusterRecord& rb = clusters[at(end_id_cluster(b))];
  const std::size_t ea = at(end_id_end(a));
  const std::size_t eb = at(end_id_end(b));
  // An end takes one link at most. This also makes a second call for the same pair, with the ends
  // swapped, do nothing.
  if (ra.used_ends[ea] || rb.used_ends[eb]) return;
  ra.used_ends[ea] = true;
  rb.used_ends[eb] = true;
  const ClusterEnd to_b(end_id_cluster(b), end_id_end(b));
  const ClusterEnd to_a(end_id_cluster(a), end_id_end(a));
  // partner, linked_ends and used_ends are set on both clusters together; break_rings() has to
  // undo all three on both sides.
  ra.partner[ea] = to_b;
  ra.linked_ends[ea].insert(to_b);
  rb.partner[eb] = to_a;
  rb.linked_ends[eb].insert(to_a);
}

namespace {

// Partner clusters of every cluster: end 0's, then end 1's, free ends left out.
std::vector<std::vector<int>> partner_clusters(const std::vector<ClusterRecord>& clusters) {
  // Two clusters linked at both ends list each other twice, so a size of 2 still means that both
  // ends are taken.
  std::vector<std::vector<int>> out(clusters.size());
  for (std::size_t c = 0; c < clusters.size(); ++c)
    for (int e = 0; e < 2; ++e)
      if (clusters[c].partner[at(e)].first != -1) out[c].push_back(clusters[c].partner[at(e)].first);
  return out;
}

} // namespace

// A closed ring of linked clusters (a loop, or two clusters linked at both
// ends) has no chain end, so the chain walk would never reach it and later
// steps expect two free ends per group. Each ring is opened at its weakest
// link: the one whose two end directions face each other least (smallest
// minus dot product of the unit directions); on a tie, the link whose lower
// end id is smallest.
void Connect::break_rings() {
  // This snapshot stays usable while rings are opened, because each component is handled once and
  // opening one changes no link of another.
  const std::vector<std::vector<int>> partners = partner_clusters(clusters);
  std::vector<char> seen(clusters.size(), 0);
  for (std::size_t s = 0; s < clusters.size(); ++s) {
    // A cluster with two partners may also sit inside an open chain. The search then reaches a
    // chain end with one partner, clears ring, and leaves the whole chain marked as seen.
    if (seen[s] || partners[s].size() != 2) continue;
    // Collect the component; it is a ring when every member has two partners.
    std::vector<int> members;
    std::deque<int> queue{static_cast<int>(s)};
    seen[s] = 1;
    bool ring = true;
    while (!queue.empty()) {
      const int x = queue.front();
      queue.pop_front();
      members.push_back(x);
      if (partners[at(x)].size() != 2) ring = false;
      for (int y : partners[at(x)])
        if (!seen[at(y)]) {
          seen[at(y)] = 1;
          queue.push_back(y);
        }
    }
    if (!ring) continue;
    std::sort(members.begin(), members.end());
    int weak_a = -1;
    int weak_b = -1;
    double weakest = 0.0;
    for (int c : members) {
      for (int e = 0; e < 2; ++e) {
        const ClusterEnd& pe = clusters[at(c)].partner[at(e)];
        const int a = end_id(c, e);
        const int b = end_id(pe.first, pe.second);
        if (b < a) continue;  // each link once, from its lower end
        // Perfectly opposed ends give 1. In a ring with values 0.99, 0.95 and 0.7 the last link is
        // cut, which leaves a chain of three clusters with two free ends.
        const double facing =
            -link_math::normalised(clusters[at(c)].end_dirs[at(e)])
                 .dot(link_math::normalised(clusters[at(pe.first)].end_dirs[at(pe.second)]));
        if (weak_a < 0 || facing < weakest || (facing == weakest && a < weak_a)) {
          weakest = facing;
          weak_a = a;
          weak_b = b;
        }
      }
    }
    if (weak_a < 0) continue;
    for (const auto& [x, y] : {std::pair<int, int>(weak_a, weak_b), std::pair<int, int>(weak_b, weak_a)}) {
      ClusterRecord& r = clusters[at(end_id_cluster(x))];
      const std::size_t ex = at(end_id_end(x));
      r.linked_ends[ex].erase(ClusterEnd(end_id_cluster(y), end_id_end(y)));
      r.partner[ex] = ClusterEnd(-1, -1);
      // Clearing the flag lets link_ends() accept this end again.
      r.used_ends[ex] = false;
    }
  }
}

void Connect::link_unique_ends() {
  groups.clear();
  const int c_count = static_cast<int>(clusters.size());
  const int id_count = static_cast<int>(end_adjacency.size());

  // Ends with two or more contacts, and every contact of such an end.
  std::vector<char> crowded(at(id_count), 0);
  // Marks come from set sizes, not from other marks, so they spread one step only. If end A
  // touches B and C, all three are crowded, even when B touches nothing but A.
  for (int i = 0; i < id_count; ++i) {
    if (end_adjacency[at(i)].size() <= 1) continue;
    crowded[at(i)] = 1;
    for (int m : end_adjacency[at(i)])
      if (m >= 0 && m < id_count) crowded[at(m)] = 1;
  }

  for (int i = 0; i < id_count; ++i) {
    // Contacts are symmetric, so an uncrowded end with one contact is also the only contact of
    // that contact. The pair comes up from both sides, and link_ends() ignores the second time.
    if (end_id_end(i) == 2 || end_adjacency[at(i)].size() != 1 || crowded[at(i)]) continue;
    const int c = *end_adjacency[at(i)].begin();
    if (end_id_end(c) == 2 || c < 0 || c >= id_count || crowded[at(c)]) continue;
    if (direction_ok(i, c)) link_ends(i, c);
  }

  // Has to come before the partner lists are built: clusters of a closed ring have two partners
  // each, so they would be neither singles nor chain ends and would be missing from groups.
  break_rings();

  // Chains: singles first in index order, then each chain walked from its
  // lower-numbered end.
  const std::vector<std::vector<int>> partners = partner_clusters(clusters);
  std::vector<char> visited(at(c_count), 0);
  std::vector<int> chain_ends;
  for (int j = 0; j < c_count; ++j) {
    if (partners[at(j)].empty())
      groups.push_back({j});
    else if (partners[at(j)].size() == 1)
      chain_ends.push_back(j);
  }
  for (int d : chain_ends) {
    // Both ends of a chain are in chain_ends. For the chain 2-0-5 the walk from 2 gives {2, 0, 5},
    // and 5 is skipped when its turn comes.
    if (visited[at(d)]) continue;
    std::vector<int> group{d};
    visited[at(d)] = 1;
    const int next = partners[at(d)][0];
    group.push_back(next);
    visited[at(next)] = 1;
    // The walk goes on until the last cluster added has a single partner, which is the far end of
    // the chain. Inside the chain one of the two partners is already visited, so one cluster is
    // added per round.
    while (partners[at(group.back())].size() != 1) {
      bool grew = false;
      for (int y : partners[at(group.back())])
        if (!visited[at(y)]) {
          visited[at(y)] = 1;
          group.push_back(y);
          grew = true;
        }
      if (!grew) break;
    }
    groups.push_back(std::move(group));
  }

  if (!check_label_num()) fail_stage("Connect line " + std::to_string(2828) + " error label num.\n");
}

// Joins the groups whose free ends were matched. Positions 2g and 2g + 1 in the match lists belong
// to group g, so halving a position gives its group: row_match[5] = 2 pairs groups 2 and 1.
void Connect::relabel_groups() {
  const int group_count = static_cast<int>(groups.size());
  std::vector<std::vector<int>> lists(at(group_count));
  for (int g = 0; g < group_count; ++g) lists[at(g)] = {g};
  const int n = static_cast<int>(row_match.size()) / 2;
  std::vector<int> pairs;
  for (int i = 0; i < n; ++i) {
    // Only the first n columns stand for free ends; a match at n or above produces no pair.
    if (row_match[at(i)] < n) {
      pairs.push_back(i / 2);
      pairs.push_back(row_match[at(i)] / 2);
    }
    // The same link may come from both match lists. The repeat is harmless because merging depends
    // only on which groups are connected.
    if (at(i) < col_match.size() && col_match[at(i)] < n) {
      pairs.push_back(i / 2);
      pairs.push_back(col_match[at(i)] / 2);
    }
  }
  merge_paired_groups(pairs, lists);

  // The lists hold numbers of the old groups, so the members are gathered before groups is
  // replaced.
  std::vector<std::vector<int>> merged = group_members(lists);
  groups = merged;
  group_copy = std::move(merged);

  if (!check_label_num()) fail_stage("Connect line " + std::to_string(1736) + " error label num.\n");
}

// Joins the clusters of the listed groups in list order, without sorting or removing duplicates.
// The numbers in lists must be valid indices into the current groups.
std::vector<std::vector<int>> Connect::group_members(const std::vector<std::vector<int>>& lists) const {
  std::vector<std::vector<int>> merged;
  merged.reserve(lists.size());
  for (const std::vector<int>& list : lists) {
    std::vector<int> members;
    for (int g : list) members.insert(members.end(), groups[at(g)].begin(), groups[at(g)].end());
    merged.push_back(std::move(members));
  }
  return merged;
}

// Replaces lists by the connected components of the nodes 0 to m - 1, where m is the number of
// entries in lists. Only that count is used, not the entries, so callers pass one list {g} per
// group. With m = 5 and pairs 3-1 and 1-4 the result is {0}, {1, 3, 4}, {2}.
void Connect::merge_paired_groups(const std::vector<int>& pairs, std::vector<std::vector<int>>& lists) {
  // A pair entry outside the nodes is as broken as an odd list: both would
  // send the merge out of range.
  std::size_t total = 0;
  for (const std::vector<int>& l : lists) total += l.size();
  const int m = static_cast<int>(total);
  bool bad = pairs.size() % 2 != 0;
  for (int v : pairs)
    if (v < 0 || v >= m) bad = true;
  if (bad) fail_stage("Connect line " + std::to_string(2522) + " pair wrong. \n");

  std::vector<std::vector<int>> adjacent(at(m));
  for (std::size_t k = 0; k + 1 < pairs.size(); k += 2) {
    adjacent[at(pairs[k])].push_back(pairs[k + 1]);
    adjacent[at(pairs[k + 1])].push_back(pairs[k]);
  }
  std::vector<char> visited(at(m), 0);
  std::vector<std::vector<int>> out;
  for (int seed = 0; seed < m; ++seed) {
    if (visited[at(seed)]) continue;
    std::vector<int> component{seed};
    visited[at(seed)] = 1;
    // The component serves as its own queue while it grows, hence the loop by index: push_back may
    // move the storage.
    for (std::size_t q = 0; q < component.size(); ++q)
      for (int y : adjacent[at(component[q])])
        if (!visited[at(y)]) {
          visited[at(y)] = 1;
          component.push_back(y);
        }
    // With sorted members and rising seeds, the components are ordered by their smallest node.
    std::sort(component.begin(), component.end());
    out.push_back(std::move(component));
  }
  lists = std::move(out);
}

// Moves the seed, and whatever can be reached from it through costs below the threshold, out of
// remaining and into component. With threshold 1, cost(0,2) = 0.4 and cost(2,3) = 0.6, seed 0
// collects 2 and then 3, even if cost(0,3) is 5.
void Connect::grow_component(const Eigen::MatrixXd& cost, double threshold, std::vector<int>& remaining,
                             std::vector<int>& component, int seed) {
  // The seed must be the first entry, because the code below removes the front without searching
  // for it.
  if (remaining.empty() || remaining.front() != seed)
    fail_stage(std::to_string(seed) + " " + (remaining.empty() ? std::string() : std::to_string(remaining.front())));
  component.push_back(seed);
  remaining.erase(remaining.begin());
  std::deque<int> queue{seed};
  while (!queue.empty()) {
    const int f = queue.front();
    std::vector<int> kept;
    kept.reserve(remaining.size());
    for (int d : remaining) {
      // The cost is read from row f to column d only, and a cost equal to the threshold does not
      // join.
      if (cost(f, d) < threshold) {
        queue.push_back(d);
        component.push_back(d);
      } else {
        kept.push_back(d);
      }
    }
    // The entries left over keep their order.
    remaining.swap(kept);
    queue.pop_front();
  }
}

// Gives each cluster three columns, with the centre first: column 7 is end 0 of cluster 2. This
// differs from the end numbering, where 0 and 1 are the ends and 2 is the body, so a column is not
// an end id. end_tree_cluster maps a column back to its cluster.
void Connect::build_end_tree() {
  const int c_count = static_cast<int>(clusters.size());
  end_tree_points.resize(3, 3 * c_count);
  end_tree_cluster.assign(at(3 * c_count), 0);
  for (int i = 0; i < c_count; ++i) {
    end_tree_cluster[at(3 * i)] = i;
    end_tree_cluster[at(3 * i + 1)] = i;
    end_tree_cluster[at(3 * i + 2)] = i;
    end_tree_points.col(3 * i) = clusters[at(i)].centre;
    end_tree_points.col(3 * i + 1) = clusters[at(i)].end_points[0];
    end_tree_points.col(3 * i + 2) = clusters[at(i)].end_points[1];
  }
  end_tree.build(end_tree_points, 3);
}
