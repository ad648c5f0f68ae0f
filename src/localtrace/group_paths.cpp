// Orders the clusters of one group into a breadth-first tree of
// cluster-to-cluster links for the skeleton stage.

#include "localtrace/connect.h"
#include "localtrace/skeletonise.h"

#include <algorithm>
#include <cstddef>
#include <deque>

void Connect::group_paths(SkeletonWork& work, const std::vector<int>& group) {
  work.clusters.clear();
  work.links.clear();
  if (group.empty()) return;
  std::vector<char> reached(clusters.size(), 0);
  const int s = group.front();
  work.clusters.push_back(s);
  reached[static_cast<std::size_t>(s)] = 1;
  std::deque<int> queue{s};
  while (!queue.empty()) {
    const int x = queue.front();
    queue.pop_front();
    // Neighbours: clusters linked at end 0, then at end 1, then those joined
    // by the final pass.
    std::vector<int> next;
    for (int e = 0; e < 2; ++e)
      for (const ClusterEnd& linked : clusters[static_cast<std::size_t>(x)].linked_ends[static_cast<std::size_t>(e)])
        next.push_back(linked.first);
    for (std::size_t p = 0; p < link_pairs.size(); ++p)
      if (link_pairs[p] == x) next.push_back(link_pairs[p % 2 == 0 ? p + 1 : p - 1]);
    for (int y : next) {
      if (y < 0 || static_cast<std::size_t>(y) >= clusters.size() || reached[static_cast<std::size_t>(y)]) continue;
      reached[static_cast<std::size_t>(y)] = 1;
      work.clusters.push_back(y);
      queue.push_back(y);
      int i = -1;
      int j = -1;
      closest_skeleton_points(x, y, i, j);
      // A cluster without skeleton points has nothing to link to.
      if (i >= 0 && j >= 0) work.links.push_back({x, i, y, j});
    }
  }
}
