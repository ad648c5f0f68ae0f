// The skeleton point index (every branch point with its ids and a kd-tree over
// them, queried by every target search) and the tree extents that split the
// trees into a large and a small group.

#include "joint/joint.h"

#include <cmath>
#include <iostream>
#include <map>
#include <memory>

#include "utility/console_colors.h"

// Rebuilds points, ids and search tree together, so column c of pts and row c of ids always
// describe the same point and a search hit can be traced back to its tree, branch and point. If
// tree 0 has branches of 3 and 2 points, row 3 holds (0, 1, 0). Call it again after the branch
// points change.
bool Joint::combine_data_new(Joint& joint) {
  skeleton_data& skel = joint.skel;
  Eigen::Index total = 0;
  for (const phy_tree& tree : skel.phy_trees)
    for (const branch& br : tree.branches) total += br.pts.cols();
  skel.tree_num = static_cast<int>(skel.phy_trees.size());
  skel.pts.resize(3, total);
  skel.ids.resize(total, 3);
  Eigen::Index c = 0;
  for (std::size_t j = 0; j < skel.phy_trees.size(); ++j) {
    const auto& branches = skel.phy_trees[j].branches;
    for (std::size_t b = 0; b < branches.size(); ++b) {
      const Eigen::Matrix3Xd& pts = branches[b].pts;
      const Eigen::Index n = pts.cols();
      // An empty branch adds no rows but still uses up its index b, so the stored ids keep
      // addressing the original branch list.
      if (n == 0) continue;
      skel.pts.middleCols(c, n) = pts;
      for (Eigen::Index k = 0; k < n; ++k) {
        skel.ids(c + k, 0) = static_cast<int>(j);
        skel.ids(c + k, 1) = static_cast<int>(b);
        skel.ids(c + k, 2) = static_cast<int>(k);
      }
      c += n;
    }
  }
  // A fresh tree: copies of the set still searching the old one keep it.
  skel.kd_tree = std::make_shared<cl_kdtree>();
  if (total < 1) {
    std::cout << error_in_line(7212, "Joint::combine_data_new");
    return false;
  }
  return skel.kd_tree->build(skel.pts, 3);
}

int Joint::total_node_count(const std::vector<virtual_tree>& trees) {
  int count = 0;
  for (const virtual_tree& tree : trees) count += static_cast<int>(tree.nodes.size());
  return count;
}

// The volume is the longest side of the bounding box, not a product: sides 2, 5 and 3 give 5. A
// tree without nodes returns early and keeps its earlier box and volume.
void Joint::compute_volume(virtual_tree& tree) {
  if (tree.nodes.empty()) return;
  // The box starts inverted, so if every node is null the sides stay at -2e8 and the negative
  // result triggers the message below.
  Eigen::Vector3d lo(1e8, 1e8, 1e8);
  Eigen::Vector3d hi(-1e8, -1e8, -1e8);
  for (const virtual_node* node : tree.nodes) {
    if (node == nullptr) continue;
    lo = lo.cwiseMin(node->pos);
    hi = hi.cwiseMax(node->pos);
  }
  tree.bbox = {lo, hi};
  const Eigen::Vector3d side = hi - lo;
  double volume = side.y() > side.x() ? side.y() : side.x();
  if (side.z() > volume) volume = side.z();
  tree.volume = volume;
  if (volume < 0) std::cout << error_in_line(4183, "Joint::compute_volume");
}

void Joint::mark_big_trees(std::vector<virtual_tree>& trees) {
  std::map<double, int> by_extent;
  std::vector<double> extents;
  extents.reserve(trees.size());
  for (std::size_t i = 0; i < trees.size(); ++i) {
    compute_volume(trees[i]);
    // Of several trees with equal extent only the first enters the map. The others still stand in
    // extents, from which the refinement regroups every tree.
    by_extent.emplace(trees[i].volume, static_cast<int>(i));
    extents.push_back(trees[i].volume);
    trees[i].is_big = false;
  }
  std::vector<int> big, small;
  split_two_groups(by_extent, extents, big, small);
  for (int i : big) trees[static_cast<std::size_t>(i)].is_big = true;
}

void Joint::split_two_groups(std::map<double, int> by_extent, std::vector<double> extents,
                             std::vector<int>& group_a, std::vector<int>& group_b) {
  group_a.clear();
  group_b.clear();
  const double smallest = by_extent.empty() ? 0.0 : by_extent.begin()->first;
  const double largest = by_extent.empty() ? 0.0 : by_extent.rbegin()->first;
  for (const auto& entry : by_extent) {
    const double v = entry.first;
    // A tie goes to group_a. When all extents are equal this leaves group_b empty, and the
    // refinement then moves every positive extent there.
    if (std::abs(v - largest) > std::abs(v - smallest))
      group_b.push_back(entry.second);
    else
      group_a.push_back(entry.second);
  }
  // The starting value only forces a first pass. Passes end once the size of group_a changes by
  // less than 3, or after 100.
  std::size_t change = 10;
  for (int passes = 0; change >= 3 && passes < 100; ++passes) {
    const std::size_t before = group_a.size();
    refine_two_groups(extents, group_a, group_b);
    const std::size_t after = group_a.size();
    change = before > after ? before - after : after - before;
  }
}

void Joint::refine_two_groups(const std::vector<double>& extents, std::vector<int>& group_a,
                              std::vector<int>& group_b) {
  // Both means must be taken before the groups are cleared. With means 9.5 and 1.5, an extent of 7
  // is 2.5 from one and 5.5 from the other, so it joins group_a.
  const double mean_a = compute_mean(extents, group_a);
  const double mean_b = compute_mean(extents, group_b);
  // With a group empty there is nothing to compare against: no tree is big.
  const bool one_group = group_a.empty() || group_b.empty();
  group_a.clear();
  group_b.clear();
  for (std::size_t i = 0; i < extents.size(); ++i) {
    const double v = extents[i];
    // A tree of no extent, such as one with a single node, joins neither group and so is never
    // marked big.
    if (v <= 0) continue;
    if (!one_group && std::abs(v - mean_b) > std::abs(v - mean_a))
      group_a.push_back(static_cast<int>(i));
    else
      group_b.push_back(static_cast<int>(i));
  }
}

void Joint::big_tree_indices(const std::vector<virtual_tree>& trees, std::vector<int>& out) {
  out.clear();
  for (std::size_t i = 0; i < trees.size(); ++i)
    if (trees[i].is_big) out.push_back(static_cast<int>(i));
}
