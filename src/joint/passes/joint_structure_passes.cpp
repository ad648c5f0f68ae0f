// Structure passes over a whole set: fork resolution with the tree list
// rebuilt from the roots the edits leave, and the joining of trees that touch
// a main tree at an acute angle.

#include "joint/joint.h"

#include <iostream>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

// The root above each node, climbing while the parent counts the node. Paths
// are remembered, so a set of long series costs one climb per node.
class RootFinder {
public:
  virtual_node* root_of(virtual_node* n) {
    std::vector<virtual_node*> path;
    WalkGuard guard("Joint::modify_all_structures");
    virtual_node* root = n;
    while (true) {
      auto known = m_root.find(root);
      if (known != m_root.end()) {
        root = known->second;
        break;
      }
      path.push_back(root);
      virtual_node* p = root->parent;
      if (p == nullptr || (p->left != root && p->right != root)) break;
      guard.step();
      root = p;
    }
    for (virtual_node* on_path : path) m_root[on_path] = root;
    return root;
  }

private:
  std::unordered_map<virtual_node*, virtual_node*> m_root;
};

bool head_is(const virtual_tree& tree, bool virtual_node::*mark) {
  return !tree.heads.empty() && tree.heads[0] != nullptr && tree.heads[0]->*mark;
}

}  // namespace

void Joint::modify_all_structures(Joint& joint) {
  std::vector<virtual_node*> all;
  collect_all_nodes(all, joint.trees);
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    Merge_Tree::Update_nodes(joint.trees[i], static_cast<int>(i), "");
    if (joint.trees[i].heads.empty() || head_is(joint.trees[i], &virtual_node::fixed_root)) continue;
    modify_structure(joint, joint.trees[i], joint.skel, joint.ranges);
  }

  // One record per distinct root: a root newer than the last renumbering, or
  // a head whose parent no longer lists it, still leads a tree of its own,
  // and no node ends up in two records.
  joint.trees.clear();
  RootFinder roots;
  std::unordered_set<virtual_node*> taken;
  for (virtual_node* n : all) {
    virtual_node* root = roots.root_of(n);
    if (taken.insert(root).second) joint.trees.emplace_back(root);
  }
  Update_all_nodes(joint.trees, "");

  int removed = 0;
  std::vector<int> marked;
  for (std::size_t a = 0; a < joint.trees.size(); ++a) {
    virtual_tree& tree = joint.trees[a];
    if (head_is(tree, &virtual_node::is_main)) std::cout << "<< " << a << std::endl;
    Merge_Tree::Update_nodes(tree, static_cast<int>(a), "");
    if (tree.nodes.size() > 1) continue;
    marked.push_back(static_cast<int>(a));
    ++removed;
    if (tree.nodes.size() == 1) Merge_Tree::detach_node(tree.nodes[0], joint.skel);
  }
  erase_trees(joint.trees, marked);
  Update_all_nodes(joint.trees, "");
  std::cout << blue << "modify structure removed num " << removed << reset << std::endl;
}

namespace {

constexpr double kCandidateRadius = 4.0;
constexpr double kCrossRadius = 5.0;

bool empty_or_zero(const seg_id& s) { return s.unset() || s.from == s.to; }

// The node of the head's series where it turns most toward the side away
// from its root: the first with the largest positive score, or none.
virtual_node* best_turn(const skeleton_data& skel, const std::vector<virtual_node*>& chain) {
  virtual_node* best = nullptr;
  double best_score = 0;
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
    virtual_node* k = chain[i];
    virtual_node* below = Joint::node_left_child(k);
    if (k->parent == nullptr || below == nullptr) continue;
    const double score =
        Joint::check_direction_with_score(skel, k->parent, 1) - Joint::check_direction_with_score(skel, below, 0);
    if (score > best_score) {
      best_score = score;
      best = k;
    }
  }
  return best;
}

// The nearest V candidate point on the stretch from u down to the next fork.
bool nearest_candidate(Joint& joint, virtual_node* u, Eigen::Vector3d& best_point) {
  double best = std::numeric_limits<double>::infinity();
  bool found = false;
  WalkGuard guard("Joint::modify_v_structure");
  for (virtual_node* w = u; w != nullptr;) {
    guard.step();
    virtual_node* c = Joint::node_left_child(w);
    if (c == nullptr) break;
    seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(w, c, false);
    if (empty_or_zero(seg) && Joint::node_left_child(c) != nullptr)
      seg = Merge_Tree::obtain_seg_id_in_trees2(c, Joint::node_left_child(c), false);
    if (!seg.unset()) {
      const Eigen::Matrix3Xd pts = Merge_Tree::obtain_pts_by_branch(joint.skel, seg);
      for (Eigen::Index j = 0; j < pts.cols(); ++j) {
        const Eigen::Vector3d p = pts.col(j);
        const double d = Joint::process_v_candidate(joint, p, kCandidateRadius);
        if (d != -1.0 && d < best) {
          best = d;
          best_point = p;
          found = true;
        }
      }
    }
    if (Joint::node_right_child(c) != nullptr) break;
    w = c;
  }
  return found;
}

}  // namespace

void Joint::modify_v_structure(Joint& joint) {
  std::vector<int> joined;
  for (std::size_t g = 0; g < joint.trees.size(); ++g) {
    if (joint.trees[g].heads.empty() || joint.trees[g].heads[0] == nullptr) continue;
    if (joint.trees[g].heads[0]->is_main) continue;
    std::vector<virtual_node*> forks;
    std::vector<virtual_node*> chain;
    Merge_Tree::collect_chain_inclusive(joint.trees[g].heads[0], forks, chain, 1);
    if (chain.empty()) continue;
    virtual_node* u = best_turn(joint.skel, chain);
    if (u == nullptr) continue;
    Eigen::Vector3d point;
    // Joined here, the tree is left for the merged-tree clean-up.
    if (nearest_candidate(joint, u, point) && process_v_cross(joint, point, kCrossRadius)) continue;
    std::vector<Eigen::Vector3d> candidates;
    collect_v_candidates(joint.trees[g], joint, candidates);
    for (const Eigen::Vector3d& p : candidates) {
      if (!process_v_cross(joint, p, kCrossRadius)) continue;
      std::cout << "Tree_id " << g << " target " << std::endl;
      joined.push_back(static_cast<int>(g));
      break;
    }
  }
  erase_trees(joint.trees, joined);
  Update_all_nodes(joint.trees, "");
}
