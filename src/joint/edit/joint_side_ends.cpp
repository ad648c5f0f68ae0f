// Re-rooting a tree at the one side end with a clear target in another tree.
#include <iostream>
#include <utility>

#include "joint/joint.h"
#include "joint/merge_tree.h"

void Joint::connect_side_ends(Joint& joint) {
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (joint.trees[i].heads.empty()) continue;
    virtual_node* h = joint.trees[i].heads[0];
    if (h == nullptr || h->is_main) continue;
    // Search results come back through row as doubles; row[0] is read as an index into phy_trees.
    // The starting value of -1 fails the range check on t, so an unset target is passed over.
    std::vector<double> row(7, -1.0);
    std::vector<virtual_node*> forks, chain;
    Merge_Tree::collect_chain(h, forks, chain, 1);

    // (side end, target tree) of the accepted forks and of the second choices.
    std::vector<std::pair<virtual_node*, int>> accepted, second_choices;
    for (virtual_node* fork : forks) {
      virtual_node* u = Merge_Tree::side_series_tail(fork);
      if (u == nullptr) continue;
      if (!search_for_node_target_strict(joint, u, static_cast<int>(i), 40, 4.0, row, true, 4.0, 0, false)) continue;
      const Eigen::Vector3d du = node_direction(joint, u, 0);
      const int t = static_cast<int>(row[0]);
      if (t < 0 || t >= static_cast<int>(joint.skel.phy_trees.size())) continue;
      int code = -1;
      Eigen::Vector3d d1 = Eigen::Vector3d::Zero(), d2 = Eigen::Vector3d::Zero();
      std::vector<virtual_node*> nodes;
      const int target = static_cast<int>(row[5]);
      // The two outcomes have separate tests. After a successful insert only du and d2 decide, and
      // at 0.9 or less the fork is dropped without a look at row[3]. Otherwise row[3] must be
      // below -0.9: -0.95 is accepted, 0.95 is not.
      if (insert_for_two_direction(joint, joint.skel.phy_trees[static_cast<std::size_t>(t)].branches, u, t,
                                   static_cast<int>(row[1]), static_cast<int>(row[2]), code, d1, d2, nodes)) {
        if (du.dot(d2) > 0.9) {
          // A single node beside the target point makes the target clear.
          const bool single = nodes.size() < 2 || nodes[1] == nullptr;
          (single ? accepted : second_choices).emplace_back(u, target);
        }
      } else if (-row[3] > 0.9) {
        accepted.emplace_back(u, target);
      }
    }
    for (const auto& c : second_choices) std::cout << i << " " << c.second << std::endl;
    for (const auto& c : accepted) std::cout << i << " " << c.second << std::endl;

    virtual_node* q = nullptr;
    // One accepted end wins even beside several second choices, which count only when nothing was
    // accepted. Two accepted ends are ambiguous, and the tree keeps its head.
    if (accepted.size() == 1)
      q = accepted[0].first;
    else if (accepted.empty() && second_choices.size() == 1)
      q = second_choices[0].first;
    if (q == nullptr) continue;
    int mode = -1;
    break_at_node(joint, q, nullptr, mode);
    joint.trees[i].heads[0] = q;
    // Later passes that test fixed_root, such as the pruning ones, then leave this root where it
    // is.
    q->fixed_root = true;
  }
  Update_all_nodes(joint.trees, "");
}
