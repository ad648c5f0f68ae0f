// Crossing twins: where two fibres cross, the skeleton runs one series
// through two close forks, each carrying one crossing arm. The four arm
// directions decide which arms belong to the same fibre, and the pair is
// split into cross twins so that each fibre becomes a series of its own.

#include "joint/joint.h"

#include <cstdlib>
#include <functional>
#include <iostream>
#include <utility>
#include <vector>

#include "joint/crossings/close_node_pairs.h"
#include "joint/merge_tree.h"
#include "utility/index_utils.h"

namespace {

constexpr double kPatchPairDistance = 10;
constexpr double kSetPairDistance = 30;
constexpr int kShortLinkSpan = 10;
constexpr double kAccept = 0.7;
constexpr double kRecompute = 0.95;
constexpr double kLongLinkArm = 0.5;

// The run from a toward b, starting at a; empty when they share no branch.
Eigen::Matrix3Xd run_between(const virtual_node* a, const virtual_node* b, const std::vector<phy_tree>& trees) {
  if (a == nullptr || b == nullptr) return Eigen::Matrix3Xd(3, 0);
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(a, b, false);
  if (s.tree < 0 || static_cast<std::size_t>(s.tree) >= trees.size()) return Eigen::Matrix3Xd(3, 0);
  return Merge_Tree::obtain_pts2(trees[static_cast<std::size_t>(s.tree)].branches, s);
}

// Close to 1 when the two runs leave the crossing in opposite directions.
double pair_score(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b, int start) {
  return -Joint::direction_cosine(a, b, start);
}

// Both scores of one arm, measured further out when both are near 1.
void score_arm(const Eigen::Matrix3Xd& arm, const Eigen::Matrix3Xd& first, const Eigen::Matrix3Xd& second,
               double& with_first, double& with_second) {
  with_first = pair_score(arm, first, 2);
  with_second = pair_score(arm, second, 2);
  if (with_first > kRecompute && with_second > kRecompute) {
    with_first = pair_score(arm, first, 8);
    with_second = pair_score(arm, second, 8);
  }
}

// The pairing flag of an accepted fork pair, or -1.
int decide_pairing(virtual_node* p, virtual_node* c, const std::vector<phy_tree>& trees, bool short_link) {
  if (p->parent == nullptr || Joint::node_right_child(p) == nullptr || Joint::node_left_child(c) == nullptr ||
      Joint::node_right_child(c) == nullptr)
    return -1;
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  if (!Joint::check_cross_pair(p, c, trees, s1, s2, s3, s4, short_link)) return -1;
  if (s1 + s4 > s2 + s3) return s1 > kAccept && s4 > kAccept ? 1 : -1;
  return s2 > kAccept && s3 > kAccept ? 0 : -1;
}

using pair_split = std::function<bool(virtual_node* p, virtual_node* c, bool short_link)>;

// All pairs closer than the limit first, then each judged on the links it
// has when its turn comes.
void pair_pass(const std::vector<virtual_node*>& nodes, double limit, const pair_split& split) {
  const std::vector<std::pair<std::size_t, std::size_t>> pairs = close_node_pairs(nodes, limit);
  for (const auto& [i, j] : pairs) {
    virtual_node* x = nodes[i];
    virtual_node* y = nodes[j];
    const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(x, y, false);
    if (s.unset()) continue;
    const bool short_link = std::abs(s.from - s.to) <= kShortLinkSpan;
    if (!short_link && (x->partner != nullptr || y->partner != nullptr)) continue;
    if (y->parent == x && x->left == y) {
      split(x, y, short_link);
    } else if (x->parent == y && y->left == x) {
      split(y, x, short_link);
    }
  }
}

}  // namespace

bool Joint::check_cross_pair(virtual_node* p, virtual_node* c, const std::vector<phy_tree>& trees, double& s1,
                             double& s2, double& s3, double& s4, bool short_link) {
  const Eigen::Matrix3Xd a = run_between(p, node_right_child(p), trees);
  const Eigen::Matrix3Xd c_side = run_between(c, node_right_child(c), trees);
  if (a.cols() == 0 || c_side.cols() == 0) return false;
  if (!short_link) {
    // p's side arm points back along the link, c's side arm on along it.
    const Eigen::Matrix3Xd m = run_between(p, c, trees);
    if (!(pair_score(a, m, 2) > kLongLinkArm && pair_score(reverse_points(m), c_side, 2) > kLongLinkArm)) return false;
  }
  const Eigen::Matrix3Xd p_parent = run_between(p, p->parent, trees);
  const Eigen::Matrix3Xd c_first = run_between(c, node_left_child(c), trees);
  if (p_parent.cols() == 0 || c_first.cols() == 0) return false;
  score_arm(p_parent, c_first, c_side, s1, s2);
  score_arm(a, c_first, c_side, s3, s4);
  return true;
}

bool Joint::connect_cross_nodes(skeleton_data& skel, virtual_tree& tree, virtual_node* p, virtual_node* c,
                                bool short_link) {
  const int pairing = decide_pairing(p, c, skel.phy_trees, short_link);
  if (pairing < 0) return false;
  return Merge_Tree::process_x_cross_nodes(p, c, tree, pairing);
}

bool Joint::connect_cross_nodes2(Joint& joint, virtual_node* p, virtual_node* c, bool short_link) {
  const int pairing = decide_pairing(p, c, joint.skel.phy_trees, short_link);
  if (pairing < 0) return false;
  return Merge_Tree::process_x_cross_nodes2(p, c, joint, pairing);
}

void Joint::modify_x_cross_nodes(virtual_tree& tree, std::vector<virtual_node*> nodes, skeleton_data& skel) {
  pair_pass(nodes, kPatchPairDistance,
            [&](virtual_node* p, virtual_node* c, bool short_link) { return connect_cross_nodes(skel, tree, p, c, short_link); });
}

void Joint::modify_x_cross_in_tree(Joint& joint, int tree_index) {
  const std::vector<virtual_node*> nodes = joint.trees.at(static_cast<std::size_t>(tree_index)).nodes;
  pair_pass(nodes, kSetPairDistance,
            [&](virtual_node* p, virtual_node* c, bool short_link) { return connect_cross_nodes2(joint, p, c, short_link); });
}

bool Joint::process_x_cross(Joint& joint) {
  const std::vector<Eigen::Vector3d> no_region{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  std::vector<int> rehung;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (i % 10 == 0) std::cout << "modify x " << i << "/" << joint.trees.size() << std::endl;
    modify_x_cross_in_tree(joint, static_cast<int>(i));
    // A tree the repair hung under another would otherwise be listed twice.
    if (!modify_potential_roots_in_trees(joint.skel, joint.trees[i], false, no_region, 0))
      rehung.push_back(static_cast<int>(i));
  }
  erase_trees(joint.trees, rehung);
  CHECK_HEAD(joint.trees);
  Update_all_nodes(joint.trees, "");
  int removed = 0;
  Merge_Tree::remove_single_node_trees(joint.trees, joint.skel, removed);
  Merge_Tree::check_structures(joint.trees);
  return true;
}
