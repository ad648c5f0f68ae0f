// Crossing junctions: where a fibre of another course crosses a tree, the
// joining may have hung it into the tree as two close forks whose arms run
// straight through each other in pairs, or as a side child that is itself a
// fork with both arms running through it. The crossing fibre is cut out into
// a tree of its own.

#include "joint/joint.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"

namespace {

constexpr double kArrivesAlong = 0.86;
constexpr double kStraight = 0.86;
constexpr double kForkPairDistance = 20;
constexpr double kSideForkDistance = 10;
constexpr double kSideForkThrough = 0.5;
constexpr double kReportStraight = 0.95;
constexpr double kReportOffset = 8;

bool is_zero(const Eigen::Vector3d& v) { return v.x() == 0 && v.y() == 0 && v.z() == 0; }

bool full_fork(const virtual_node* n) {
  return Joint::node_left_child(n) != nullptr && Joint::node_right_child(n) != nullptr;
}

// n and its first child c fork close together; the fibre through n's side
// arm and c's side arm becomes a tree through partner copies of both.
void split_fork_pair(Joint& joint, virtual_node* n, virtual_node* c) {
  virtual_node* n_copy = copy_node(n);
  virtual_node* c_copy = copy_node(c);
  virtual_node* r = Joint::node_right_child(n);
  virtual_node* q = Joint::node_right_child(c);
  n->right = nullptr;
  c->right = nullptr;
  r->parent = n_copy;
  n_copy->parent = nullptr;
  n_copy->left = r;
  virtual_node* t = Merge_Tree::series_tail(n_copy);
  int mode = -1;
  Joint::break_at_node(joint, t, nullptr, mode);
  n_copy->left = c_copy;
  c_copy->parent = n_copy;
  c_copy->left = q;
  q->parent = c_copy;
  Joint::push_tree(joint.trees, virtual_tree(t));
}

// The two-close-forks rule; false when it does not apply.
bool close_fork_rule(Joint& joint, virtual_node* n, const Eigen::Vector3d& a0, const Eigen::Vector3d& a2) {
  virtual_node* c = Joint::node_left_child(n);
  if (c == nullptr || !full_fork(c) || Joint::node_distance(n, c) >= kForkPairDistance) return false;
  const Eigen::Vector3d b1 = Joint::node_direction(joint, c, 1);
  const Eigen::Vector3d b2 = Joint::node_direction(joint, c, 2);
  const double s1 = -a0.dot(b2), s2 = -a2.dot(b1), t1 = -a0.dot(b1), t2 = -a2.dot(b2);
  if (s1 + s2 > t1 + t2) {
    if (std::min(s1, s2) <= kStraight) return false;
    Merge_Tree::swap_children(c);
  } else if (std::min(t1, t2) <= kStraight) {
    return false;
  }
  split_fork_pair(joint, n, c);
  return true;
}

// The side-fork rule: n's side child h forks close to n with both arms
// running through h.
void side_fork_rule(Joint& joint, virtual_node* n, int tree_index) {
  virtual_node* h = Joint::node_right_child(n);
  if (h == nullptr || Joint::node_right_child(h) == nullptr || Joint::node_distance(h, n) >= kSideForkDistance) return;
  const Eigen::Vector3d g1 = Joint::node_direction(joint, h, 1);
  const Eigen::Vector3d g2 = Joint::node_direction(joint, h, 2);
  if (-g1.dot(g2) <= kSideForkThrough) return;
  n->right = nullptr;
  h->parent = nullptr;
  virtual_node* f = Joint::node_left_child(h);
  if (f != nullptr) f->parent = nullptr;
  h->left = h->right;
  h->right = nullptr;
  virtual_node* t = Merge_Tree::series_tail(h);
  int mode = -1;
  if (t != nullptr) Joint::break_at_node(joint, t, nullptr, mode);
  if (f != nullptr) {
    h->left = f;
    f->parent = h;
  }
  Joint::push_tree(joint.trees, virtual_tree(t != nullptr ? t : h));
  std::cout << "SSSS " << tree_index << std::endl;
}

void report_straight_side_fork(const Joint& joint, virtual_node* s, int tree_index) {
  virtual_node* c = Joint::node_right_child(s);
  if (c == nullptr || !full_fork(c)) return;
  const Eigen::Vector3d d1 = Joint::node_direction(joint, c, 1);
  const Eigen::Vector3d d2 = Joint::node_direction(joint, c, 2);
  const Eigen::Vector3d p1 = Joint::obtain_side_pts(joint, s, 0);
  const Eigen::Vector3d p2 = Joint::obtain_side_pts(joint, c, 1);
  if (-d1.dot(d2) > kReportStraight && (p1 - p2).norm() > kReportOffset) std::cout << tree_index << std::endl;
}

}  // namespace

void Joint::modify_crossing_junctions(Joint& joint) {
  const std::size_t count = joint.trees.size();
  for (std::size_t b = 0; b < count; ++b) {
    if (joint.trees[b].heads.empty() || joint.trees[b].heads[0] == nullptr) continue;
    virtual_node* head = joint.trees[b].heads[0];
    if (head->is_main) continue;
    const int tree_index = static_cast<int>(b);
    std::vector<virtual_node*> queue{head};
    WalkGuard guard("Joint::modify_crossing_junctions");
    for (std::size_t front = 0; front < queue.size(); ++front) {
      guard.step();
      virtual_node* s = queue[front];
      std::vector<virtual_node*> forks;
      std::vector<virtual_node*> series;
      Merge_Tree::collect_chain(s, forks, series, s->parent == nullptr ? 1 : 2);
      queue.insert(queue.end(), forks.begin(), forks.end());
      report_straight_side_fork(joint, s, tree_index);
      for (virtual_node* n : series) {
        if (!full_fork(n) || n->parent == nullptr) continue;
        const Eigen::Vector3d a0 = node_direction(joint, n, 0);
        const Eigen::Vector3d a1 = node_direction(joint, n, 1);
        const Eigen::Vector3d a2 = node_direction(joint, n, 2);
        if (is_zero(a0) || is_zero(a1) || is_zero(a2)) continue;
        if (a0.dot(a2) <= kArrivesAlong) continue;
        if (close_fork_rule(joint, n, a0, a2)) continue;
        side_fork_rule(joint, n, tree_index);
      }
    }
  }
}
