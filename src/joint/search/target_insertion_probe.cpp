/*
 * Wraps a skeleton's insertion operations as callbacks, so that a scan can ask about point (t, b,
 * p) without handling branch lists. Each callback looks up the list afresh, refuses when there is
 * none and otherwise forwards the call.
 */
#include "joint/joint.h"
#include "joint/search/target_search_scans.h"

insertion_probe insertion_probe_over(skeleton_data& skel) {
  // Copied into each callback, this still refers to skel, so the probe must not outlive it.
  auto branches = [&skel](int t) -> std::vector<branch>* {
    if (t < 0 || t >= static_cast<int>(skel.phy_trees.size())) return nullptr;
    return &skel.phy_trees[static_cast<std::size_t>(t)].branches;
  };
  insertion_probe probe;
  probe.check = [branches](virtual_node* end, int t, int b, int p, int& target, int& flag) {
    std::vector<branch>* list = branches(t);
    return list != nullptr && Joint::insert_new_node_0(*list, end, t, b, p, nullptr, 1, target, flag);
  };
  probe.check_node = [branches](virtual_node* end, int t, int b, int p, int& target, int& flag,
                                virtual_node*& node) {
    std::vector<branch>* list = branches(t);
    return list != nullptr && Joint::insert_new_node_0(*list, end, t, b, p, nullptr, 1, target, flag, node);
  };
  probe.link = [branches](virtual_node* end, int t, int b, int p, int mode, int& tree_out) {
    std::vector<branch>* list = branches(t);
    return list != nullptr && Joint::insert_new_node_1(*list, end, t, b, p, nullptr, mode, tree_out);
  };
  return probe;
}
