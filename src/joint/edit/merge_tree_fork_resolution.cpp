// Fork resolution: of the three arms that meet at a fork, the two that
// continue each other best form the series and the third becomes the side
// branch. modify_y_cross decides one fork of a freshly built tree,
// modify_y_cross_struct the forks of the structure passes, and
// modify_skeletons applies the decision at every fork of a new tree.

#include "joint/merge_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>

#include "joint/geometry/arm_angles.h"
#include "joint/walk/fork_step_bound.h"
#include "joint/joint.h"
#include "joint/walk/series_turn_check.h"
#include "utility/console_colors.h"
#include "utility/index_utils.h"
#include "utility/stage_error.h"

namespace {

using ArmRuns = std::array<Eigen::Matrix3Xd, 3>;

// The points of an arm, starting next to the fork: from, from + 1, ..., to - 1
// or from - 1, ..., to; none for a zero span. Indices outside the branch list
// or the branch give no points.
Eigen::Matrix3Xd arm_run(const std::vector<branch>& branches, const seg_id& s) {
  if (s.branch < 0 || s.branch >= static_cast<int>(branches.size())) return Eigen::Matrix3Xd(3, 0);
  const Eigen::Matrix3Xd& pts = branches[static_cast<std::size_t>(s.branch)].pts;
  const int count = static_cast<int>(pts.cols());
  if (s.from < 0 || s.to < 0 || s.from >= count || s.to >= count) return Eigen::Matrix3Xd(3, 0);
  if (s.from < s.to) return pts.middleCols(s.from, s.to - s.from);
  if (s.from > s.to) return reverse_points(pts.middleCols(s.to, s.from - s.to));
  return Eigen::Matrix3Xd(3, 0);
}

const std::vector<branch>& branches_of(const std::vector<phy_tree>& trees, int tree) {
  static const std::vector<branch> none;
  if (tree < 0 || tree >= static_cast<int>(trees.size())) return none;
  return trees[static_cast<std::size_t>(tree)].branches;
}

int window(const ArmRuns& arms, int cap) {
  int n = cap;
  for (const Eigen::Matrix3Xd& a : arms) n = std::min(n, static_cast<int>(a.cols()));
  return n;
}

// The geometry that the decision forms share past their short-arm rules.
struct ArmGeometry {
  double d01 = 0, d02 = 0, d12 = 0;
  int closest = 0;  // 0: arms 1 and 2, 1: arms 0 and 2, 2: arms 0 and 1
  double k = 0, j = 0, i = 0;  // cosines of arms (0,1), (0,2), (1,2)
};

// Parallel arms: when the two closest arms run side by side at point n - 1,
// the longer of them continues the third. -1 when they do not.
int parallel_arms(const ArmRuns& arms, int n, ArmGeometry& g) {
  const int k = n - 1;
  g.d01 = (arms[0].col(k) - arms[1].col(k)).norm();
  g.d02 = (arms[0].col(k) - arms[2].col(k)).norm();
  g.d12 = (arms[1].col(k) - arms[2].col(k)).norm();
  const std::array<double, 3> d{{g.d12, g.d02, g.d01}};
  g.closest = static_cast<int>(std::min_element(d.begin(), d.end()) - d.begin());
  // sin of 10 degrees with pi taken as 3.14, as the system has always measured it.
  if (!(d[static_cast<std::size_t>(g.closest)] < 2 * std::sin(0.17444444444444443) * 1.5 * n)) return -1;
  const auto points = [&](int a) { return arms[static_cast<std::size_t>(a)].cols(); };
  switch (g.closest) {
    case 0: return points(1) >= points(2) ? 0 : 1;
    case 1: return points(0) >= points(2) ? 0 : 2;
    default: return points(0) >= points(1) ? 1 : 2;
  }
}

// The cosines between the arms' directions; false when one is not a number.
bool arm_cosines(const ArmRuns& arms, ArmGeometry& g) {
  const Eigen::Vector3d r0 = Joint::run_direction(arms[0]);
  const Eigen::Vector3d r1 = Joint::run_direction(arms[1]);
  const Eigen::Vector3d r2 = Joint::run_direction(arms[2]);
  g.k = r0.dot(r1);
  g.j = r0.dot(r2);
  g.i = r1.dot(r2);
  return !std::isnan(g.k) && !std::isnan(g.j) && !std::isnan(g.i);
}

// Three arms at nearly equal angles: -1 when the fork is not symmetric.
int symmetric_fork(const ArmGeometry& g) {
  const double largest = std::max(g.k, std::max(g.j, g.i));
  const double smallest = std::min(g.k, std::min(g.j, g.i));
  if (std::abs(safe_acos(largest) - safe_acos(smallest)) / 3.14 * 180 < 10) return g.closest == 2 ? 1 : 0;
  return -1;
}

// The rules every decision form applies once its arms are long enough:
// parallel arms, then a symmetric fork; -1 when neither decides. Directions
// that are not numbers leave the fork as it is (0).
int parallel_or_symmetric(const ArmRuns& arms, int n, ArmGeometry& g) {
  const int parallel = parallel_arms(arms, n, g);
  if (parallel >= 0) return parallel;
  if (!arm_cosines(arms, g)) return 0;
  return symmetric_fork(g);
}

bool k_smallest(const ArmGeometry& g) { return g.k <= g.j && g.k <= g.i; }
bool j_smallest(const ArmGeometry& g) { return g.j <= g.k && g.j <= g.i; }
bool i_smallest(const ArmGeometry& g) { return g.i <= g.k && g.i <= g.j; }

// The pair whose cosine is smallest continues each other (ties: K, then J).
int smallest_cosine(const ArmGeometry& g) {
  if (k_smallest(g)) return 0;
  if (j_smallest(g)) return 1;
  return 2;
}

void print_closest_pair_block(int n, const seg_id& s0, const seg_id& s1, const seg_id& s2, const ArmGeometry& g,
                              int result) {
  Eigen::Matrix<int, 4, 3> segments;
  segments << s0.tree, s1.tree, s2.tree, s0.branch, s1.branch, s2.branch, s0.from, s1.from, s2.from, s0.to, s1.to,
      s2.to;
  std::cout << "{" << std::endl;
  std::cout << yellow << "node num " << n << reset << std::endl;
  std::cout << "branch info : " << std::endl;
  std::cout << segments << std::endl;
  std::cout << blue << "dist01: " << g.d01 << " dist02: " << g.d02 << " dist12: " << g.d12 << reset << std::endl;
  std::cout << "RES " << result << " " << g.closest << std::endl;
  std::cout << blue << "angle01: " << g.k << " angle02: " << g.j << " angle12: " << g.i << reset << std::endl;
  std::cout << "}" << std::endl;
  static const int lines[3] = {3617, 3638, 3659};
  std::cout << yellow << "error in " << lines[result] << " Merge_Tree::modify_y_cross" << reset << std::endl;
}

// One step of the decision: a code, or the nodes to measure from one node
// further along a short arm.
struct Decision {
  int code = 0;
  bool step = false;
  virtual_node* x = nullptr;
  virtual_node* y = nullptr;
  virtual_node* z = nullptr;
  bool kind = false;
};

bool has_counted_first_child(const virtual_node* n) { return Joint::node_left_child(n) != nullptr; }

Decision decide(const phy_tree& tree, const seg_id& s0, const seg_id& s1, const seg_id& s2, virtual_node* x,
                virtual_node* y, virtual_node* z, bool kind) {
  const ArmRuns arms{{arm_run(tree.branches, s0), arm_run(tree.branches, s1), arm_run(tree.branches, s2)}};
  const int n = window(arms, 15);
  Decision d;
  if (n < 2) {
    const bool short0 = arms[0].cols() < 2;
    const bool short1 = arms[1].cols() < 2;
    const bool short2 = arms[2].cols() < 2;
    if (short0 && short1) {
      d.code = 1;
    } else if (short0 && short2) {
      d.code = 0;
    } else if (short0) {
      virtual_node* up = x->parent;
      virtual_node* above = up != nullptr ? up->parent.get() : nullptr;
      if (above != nullptr && (above->left == up || above->right == up)) {
        d = Decision{0, true, up, y, z, kind};
      } else {
        d.code = 2;
      }
    } else if (short1 && short2) {
      d.code = 0;
    } else if (short1) {
      if (has_counted_first_child(y->left)) {
        d = Decision{0, true, x, y->left, z, kind};
      } else {
        d.code = 1;
      }
    } else {
      virtual_node* arm_child = kind ? z->left : z->right;
      if (arm_child != nullptr && has_counted_first_child(arm_child)) {
        d = Decision{0, true, x, y, arm_child, true};
      } else {
        d.code = 0;
      }
    }
    return d;
  }
  ArmGeometry g;
  d.code = parallel_or_symmetric(arms, n, g);
  if (d.code >= 0) return d;
  d.code = smallest_cosine(g);
  const bool closest_too = (d.code == 0 && g.closest == 2) || (d.code == 1 && g.closest == 1) ||
                           (d.code == 2 && g.closest == 0);
  if (closest_too) print_closest_pair_block(n, s0, s1, s2, g, d.code);
  return d;
}

// The three segments of the node form; nodes sharing no branch with their
// neighbour throw there.
std::array<seg_id, 3> node_form_segments(virtual_node* x, virtual_node* y, virtual_node* z, bool kind) {
  virtual_node* far2 = kind ? z->left : z->right;
  if (x->parent == nullptr || y->left == nullptr || far2 == nullptr) {
    std::ostringstream line;
    line << red << "Merge_Tree::modify_y_cross: an arm of the fork has no node at its far end" << reset << "\n";
    fail_stage(line.str());
  }
  return {{Merge_Tree::obtain_seg_id_in_trees2(x, x->parent, true),
           Merge_Tree::obtain_seg_id_in_trees2(y, y->left, true),
           Merge_Tree::obtain_seg_id_in_trees2(z, far2, true)}};
}

// The end rule of the structure forms: of the arms shorter than 15 points,
// the one whose far end is a tree end inside the patch is the side branch.
int end_rule(const ArmRuns& arms, virtual_node* x, virtual_node* y, virtual_node* z,
             const std::vector<Eigen::Vector3d>& box) {
  const std::array<virtual_node*, 3> far_ends{{x, y, z}};
  int flagged = -1;
  int flags = 0;
  for (int a = 0; a < 3; ++a) {
    const virtual_node* e = far_ends[static_cast<std::size_t>(a)];
    if (arms[static_cast<std::size_t>(a)].cols() >= 15 || e == nullptr) continue;
    const int children = (Joint::node_left_child(e) != nullptr) + (Joint::node_right_child(e) != nullptr);
    const bool is_end = (e->parent == nullptr && children <= 1) || children == 0;
    if (is_end && !Joint::check_node_near_bound(e, box, Eigen::Vector3d(20, 20, 40))) {
      flagged = a;
      ++flags;
    }
  }
  if (flags != 1) return 0;
  static const int codes[3] = {2, 1, 0};
  return codes[flagged];
}

ArmRuns struct_arms(const std::vector<phy_tree>& trees, const seg_id& s0, const seg_id& s1, const seg_id& s2) {
  return {{arm_run(branches_of(trees, s0.tree), s0), arm_run(branches_of(trees, s1.tree), s1),
           arm_run(branches_of(trees, s2.tree), s2)}};
}

// Arm points plus the branch count of the tree the far-end node heads.
int arm_size(const Eigen::Matrix3Xd& arm, virtual_node* far_end) {
  return static_cast<int>(arm.cols()) + Joint::calc_branch_num(virtual_tree(far_end));
}

}  // namespace

int Merge_Tree::modify_y_cross(const skeleton_data& skel, virtual_node* x, virtual_node* y, virtual_node* z,
                               int kind) {
  if (kind != 0 && kind != 1) fail_stage(error_in_line(3409, "Merge_Tree::modify_y_cross"));
  // Each short-arm step moves one node further along an arm; a state met
  // again means the links run in a cycle.
  std::set<std::tuple<virtual_node*, virtual_node*, virtual_node*, bool>> seen;
  bool k = kind == 1;
  for (;;) {
    if (!seen.emplace(x, y, z, k).second) {
      std::ostringstream line;
      line << red << "endless node walk in Merge_Tree::modify_y_cross" << reset << "\n";
      fail_stage(line.str());
    }
    const std::array<seg_id, 3> s = node_form_segments(x, y, z, k);
    if (s[0].tree < 0 || s[0].tree >= static_cast<int>(skel.phy_trees.size())) return 0;
    const Decision d = decide(skel.phy_trees[static_cast<std::size_t>(s[0].tree)], s[0], s[1], s[2], x, y, z, k);
    if (!d.step) return d.code;
    x = d.x;
    y = d.y;
    z = d.z;
    k = d.kind;
  }
}

int Merge_Tree::modify_y_cross(const skeleton_data& skel, const phy_tree& tree, const seg_id& s0, const seg_id& s1,
                               const seg_id& s2, virtual_node* x, virtual_node* y, virtual_node* z, bool kind) {
  const Decision d = decide(tree, s0, s1, s2, x, y, z, kind);
  if (!d.step) return d.code;
  return modify_y_cross(skel, d.x, d.y, d.z, d.kind ? 1 : 0);
}

int Merge_Tree::modify_y_cross_struct(const std::vector<phy_tree>& trees, const seg_id& s0, const seg_id& s1,
                                      const seg_id& s2, virtual_node* x, virtual_node* y, virtual_node* z,
                                      const std::vector<Eigen::Vector3d>& box) {
  const ArmRuns arms = struct_arms(trees, s0, s1, s2);
  const int n = window(arms, 30);
  if (n == 0) return 0;
  if (n <= 4) return end_rule(arms, x, y, z, box);
  ArmGeometry g;
  const int code = parallel_or_symmetric(arms, n, g);
  if (code >= 0) return code;
  return smallest_cosine(g);
}

int Merge_Tree::modify_y_cross_struct(const std::vector<phy_tree>& trees, const seg_id& s0, const seg_id& s1,
                                      const seg_id& s2, virtual_node* x, virtual_node* y, virtual_node* z,
                                      const std::vector<Eigen::Vector3d>& box, size_rule_form) {
  const ArmRuns arms = struct_arms(trees, s0, s1, s2);
  const int n = window(arms, 30);
  if (n == 0) return 0;
  if (n < 15) return end_rule(arms, x, y, z, box);
  ArmGeometry g;
  const int code = parallel_or_symmetric(arms, n, g);
  if (code >= 0) return code;
  // A short arm with a small tree behind it yields to a long one.
  const int size_y = arm_size(arms[1], y);
  const int size_z = arm_size(arms[2], z);
  if (size_y < 50 && size_z > 50) return 1;
  if (k_smallest(g)) return 0;
  if (size_z < 50 && size_y > 50) return 0;
  if (j_smallest(g)) return 1;
  if (i_smallest(g)) return 2;
  return 0;
}

virtual_tree Merge_Tree::modify_skeletons(const skeleton_data& skel, virtual_node* head, int mode) {
  if (mode == 0) return virtual_tree(head);
  if (mode != 1) {
    std::cout << error_in_line(2516, "Merge_Tree::modify_skeletons");
    return virtual_tree();
  }
  const std::vector<virtual_node*> nodes = obtain_nodes(head);
  std::deque<virtual_node*> work;
  if (virtual_node* first = Joint::node_left_child(head)) work.push_back(first);
  ForkStepBound bound("Merge_Tree::modify_skeletons", head, nodes.size());
  while (!work.empty() && bound.step()) {
    virtual_node* n = work.front();
    virtual_node* first = Joint::node_left_child(n);
    if (first == nullptr) {
      work.pop_front();
      continue;
    }
    if (Joint::node_right_child(n) == nullptr) {
      work.front() = first;
      continue;
    }
    int r = 0;
    if (n->parent == nullptr) {
      // Reached as the far end of an earlier turn that had only a side child:
      // it has no parent arm to decide by, so it stays as it is.
      std::cout << error_in_line(2429, "Merge_Tree::modify_skeletons");
    } else {
      r = modify_y_cross(skel, n, n, n, 0);
    }
    // A side series that runs into another tree cannot be turned: keep the
    // fork, checked before the climb changes a link.
    if (r == 2 && !side_series_turn_completes(n)) r = 0;
    if (r == 1) swap_children(n);
    if (r != 2) {
      if (virtual_node* side = Joint::node_right_child(n)) work.push_back(side);
      if (virtual_node* next = Joint::node_left_child(n)) {
        work.front() = next;
      } else {
        work.pop_front();
      }
      continue;
    }
    // The side arm continues the parent: turn the series above n, then n's
    // side series, and hang n between them.
    climb_to_head(n);
    virtual_node* far_end = reverse_down(n);
    virtual_node* former_parent = n->parent;
    n->parent = n->right;
    n->right = former_parent;
    work.pop_front();
    if (far_end != nullptr) work.push_back(far_end);
  }
  virtual_tree result;
  for (virtual_node* node : nodes)
    if (node->parent == nullptr) result.heads.push_back(node);
  return result;
}
