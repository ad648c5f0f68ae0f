// V crossings: a fibre of one tree touching a main tree at an acute angle,
// found through the kd-tree around one skeleton point.

#include "joint/joint.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "joint/edit/head_led_by_one_child.h"
#include "utility/console_colors.h"

namespace {

// The ANN search looks at no more neighbours than this.
constexpr int kVScanNeighbours = 50;

struct SkeletonPointId {
  int tree = -1;
  int branch = -1;
  int point = -1;
};

SkeletonPointId point_id(const skeleton_data& skel, int column) {
  return {skel.ids(column, 0), skel.ids(column, 1), skel.ids(column, 2)};
}

// The tree the skeleton point belongs to, judged from the nodes on its branch.
bool tree_of_point(const Joint& joint, const SkeletonPointId& id, int& tree) {
  if (id.tree < 0 || static_cast<std::size_t>(id.tree) >= joint.skel.phy_trees.size()) return false;
  return Joint::check_real_tree_id(tree, id.branch, id.point,
                                   joint.skel.phy_trees[static_cast<std::size_t>(id.tree)].branches);
}

struct VNeighbour {
  SkeletonPointId id;
  int tree = -1;
  double dist2 = 0;
  bool main = false;
};

// The scan shared by the three V operations: `home` is the point's nearest
// skeleton point; `others` the neighbours within the radius that lie in
// another tree, nearest first. False when nothing can be found.
bool scan_v_neighbours(const Joint& joint, const Eigen::Vector3d& point, double radius, SkeletonPointId& home,
                       std::vector<VNeighbour>& others) {
  const skeleton_data& skel = joint.skel;
  if (!skel.kd_tree) return false;
  const int n = skel.kd_tree->n_points;
  const int k = std::min(n - 1, kVScanNeighbours);
  if (k < 1) return false;
  const double r2 = radius * radius;
  KnnResult knn(k);
  skel.kd_tree->search_within(point, r2, knn);
  if (knn.idx(0) < 0) {
    // Nothing within the radius: the home point is the nearest one anyway.
    KnnResult nearest(1);
    skel.kd_tree->search(point, nearest);
    knn.idx(0) = nearest.idx(0);
  }
  if (knn.idx(0) < 0) return false;
  home = point_id(skel, knn.idx(0));
  int home_tree = -1;
  if (!tree_of_point(joint, home, home_tree)) return false;
  for (int i = 1; i < k && i < kVScanNeighbours; ++i) {
    if (knn.idx(i) < 0 || knn.dists(i) > r2) break;
    VNeighbour v;
    v.id = point_id(skel, knn.idx(i));
    v.dist2 = knn.dists(i);
    if (!tree_of_point(joint, v.id, v.tree)) continue;
    if (v.tree < 0 || static_cast<std::size_t>(v.tree) >= joint.trees.size() || v.id.tree < 0 || v.tree == home_tree)
      continue;
    const virtual_tree& t = joint.trees[static_cast<std::size_t>(v.tree)];
    v.main = !t.heads.empty() && t.heads[0] != nullptr && t.heads[0]->is_main;
    others.push_back(v);
  }
  return true;
}

const VNeighbour* first_main(const std::vector<VNeighbour>& others) {
  for (const VNeighbour& v : others)
    if (v.main) return &v;
  return nullptr;
}

}  // namespace

double Joint::process_v_candidate(Joint& joint, const Eigen::Vector3d& point, double radius) {
  SkeletonPointId home;
  std::vector<VNeighbour> others;
  if (!scan_v_neighbours(joint, point, radius, home, others)) return -1.0;
  const VNeighbour* hit = first_main(others);
  return hit == nullptr ? -1.0 : hit->dist2;
}

bool Joint::process_v_cross(Joint& joint, const Eigen::Vector3d& point, double radius) {
  SkeletonPointId home;
  std::vector<VNeighbour> others;
  if (!scan_v_neighbours(joint, point, radius, home, others)) return false;
  const VNeighbour* hit = first_main(others);
  if (hit == nullptr) return false;
  const VNeighbour target = *hit;
  virtual_node* middle = create_middle_node(joint, home.branch, home.point,
                                            joint.skel.phy_trees[static_cast<std::size_t>(home.tree)].branches, point);
  if (middle == nullptr) return false;
  int tree_id = -1;
  if (insert_new_node_1(joint.skel.phy_trees[static_cast<std::size_t>(target.id.tree)].branches, middle,
                        target.id.tree, target.id.branch, target.id.point, nullptr, 1, tree_id)) {
    std::cout << tree_id << std::endl;
    return true;
  }
  // The cut stays and leads the home tree: led by one child, so the writers
  // still reach both sides of it.
  lead_by_one_child(middle);
  std::cout << error_in_line(10678, "Joint::process_v_cross");
  return false;
}

int Joint::process_v_cross_tree(Joint& joint, const Eigen::Vector3d& point, std::vector<int>& trees_found,
                                std::vector<std::vector<double>>& rows, double radius) {
  SkeletonPointId home;
  std::vector<VNeighbour> others;
  if (!scan_v_neighbours(joint, point, radius, home, others) || others.empty()) return -1;
  const VNeighbour& nearest = others.front();
  if (!nearest.main) return -1;
  trees_found.push_back(nearest.id.tree);
  rows.push_back({nearest.dist2, double(home.tree), double(home.branch), double(home.point), double(nearest.id.tree),
                  double(nearest.id.branch), double(nearest.id.point)});
  return 2;
}
