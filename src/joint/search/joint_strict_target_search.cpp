// The strict search: first acceptable point at probes ahead of the end, tested
// with the strict insertion form that also gives the target branch direction.
#include "joint/joint.h"
#include "joint/search/target_search_scans.h"

bool Joint::search_for_node_target_strict(Joint& joint, virtual_node* n, int x, int k, double A,
                                          std::vector<double>& row, bool strong, double B, int side,
                                          bool direction_test) {
  insertion_probe probe = insertion_probe_over(joint.skel);
  probe.check_strict = [&joint](virtual_node* end, int t, int b, int p, int& target, Eigen::Vector3d& direction) {
    if (t < 0 || t >= static_cast<int>(joint.skel.phy_trees.size())) return false;
    return Joint::insert_new_node_0_strict(joint, joint.skel.phy_trees[static_cast<std::size_t>(t)].branches, end,
                                           t, b, p, target, direction);
  };
  return target_search_scans::strict(joint, probe, n, x, k, A, row, strong, B, side, direction_test);
}

