// Where a skeleton crossing was split into two close forks, the node trees
// show two neighbouring forks whose side series point in opposite
// directions. These read-only tests find such pairs for the pipeline's
// structure corrections.

#include "joint/joint.h"

#include <algorithm>

#include "joint/model/walk_guard.h"

namespace {

// Scores how well arms of close forks continue each other by the negated dot product of their
// directions, near 1 when unit directions are opposite. check_if_junction_node compares a node
// with its parent and its first child, while check_if_insert_target starts at a target point and
// walks up, then down, from the nodes found beside it. Arm 0 leads to the parent, 1 to the first
// child and 2 to the second. The kind of match goes into code, which counts only when a match is
// returned.
bool nonzero(const Eigen::Vector3d& v) { return !v.isZero(0); }

// The anti-parallel score of two arm directions; -1 when either is missing.
double anti_parallel(const Eigen::Vector3d& x, const Eigen::Vector3d& y) {
  return nonzero(x) && nonzero(y) ? -x.dot(y) : -1.0;
}

}  // namespace

bool Joint::check_if_junction_node(const Joint& joint, virtual_node* n, Eigen::Matrix3Xd /*unused*/, int& code) {
  constexpr double proximity = 55, near = 10, child_near = 15, straight = 0.86, far_margin = 0.95,
                   near_margin = 0.9;
  // 10000 stands for no candidate on a side. The parent gets its real distance only if the two
  // side arms point apart, a > 0.
  double b = 10000, a = -1;
  virtual_node* q = n->parent;
  if (q != nullptr && node_distance(n, q) < proximity) {
    const Eigen::Vector3d dq = node_direction(joint, q, 2);
    const Eigen::Vector3d dn = node_direction(joint, n, 2);
    if (nonzero(dq) && nonzero(dn)) a = -dq.dot(dn);
    if (a > 0) b = node_distance(n, q);
  }
  double u = 10000, g = -1, h = -1, l = -1, m = -1;
  Eigen::Vector3d f = Eigen::Vector3d::Zero(), t = f, r = f;
  virtual_node* first = node_left_child(n);
  if (first != nullptr && node_distance(n, first) < proximity && node_right_child(first) != nullptr) {
    f = node_arm_direction(joint, n, 2);
    t = node_arm_direction(joint, first, 2);
    r = node_arm_direction(joint, first, 1);
    const Eigen::Vector3d p = node_arm_direction(joint, n, 0);
    if (nonzero(f) && nonzero(t)) {
      h = -f.dot(t);
      u = node_distance(n, first);
    }
    if (nonzero(f) && nonzero(r)) g = -f.dot(r);
    // The scores form two pairings: l + h joins parent arm to first-child arm and side arm to side
    // arm, m + g swaps the partners. With l 0.9, h 0.8, m 0.1 and g 0.2, 1.7 beats 0.3 and code
    // becomes 2. A zero p leaves the choice to h and g.
    l = -p.dot(r);
    m = -p.dot(t);
  }
  if (std::min(u, b) >= proximity) return false;
  if (b < u) {
    if (b < near || (b > near && a > straight)) {
      code = 1;
      return true;
    }
    return false;
  }
  // code is written before the tests below, so it can change even when the answer is false.
  code = l + h >= m + g ? 2 : 3;
  // lo is the weaker match of n's side arm; the choice is unclear only when even that is high. At
  // u = 20 with g 0.97 and h 0.96, lo passes 0.95 and the refinement gives 3, whatever the sums
  // said.
  const double lo = std::min(g, h);
  bool refine = false;
  if (u > child_near && std::max(g, h) > straight) {
    if (lo <= far_margin) return true;
    refine = true;
  } else if (u >= child_near) {
    return false;
  } else {
    if (lo <= near_margin) return true;
    refine = true;
  }
  if (refine) {
    // Both pairings look straight: the side arms alone decide.
    const double v = anti_parallel(f, t);
    const double w = anti_parallel(f, r);
    code = v > w ? 2 : 3;
  }
  return true;
}

virtual_node* Joint::check_if_insert_target(const Joint& joint, virtual_node* h, std::vector<double> row,
                                            int& code) {
  constexpr double proximity = 40, up_score = 0.5, pair_score = 0.3;
  if (row.size() < 3) return nullptr;
  const int t = static_cast<int>(row[0]);
  const int br = static_cast<int>(row[1]);
  const int pt = static_cast<int>(row[2]);
  if (t < 0 || static_cast<std::size_t>(t) >= joint.skel.phy_trees.size()) return nullptr;
  const std::vector<branch>& branches = joint.skel.phy_trees[static_cast<std::size_t>(t)].branches;
  int target = 0;
  Eigen::Vector3d d1, e;
  std::vector<virtual_node*> found;
  if (!insert_for_two_direction(joint, branches, h, 0, br, pt, target, d1, e, found)) return nullptr;
  if (found.size() < 2) return nullptr;
  virtual_node* first_node = found[found.size() - 2];
  virtual_node* second_node = found[found.size() - 1];
  const Eigen::Vector3d dh = node_direction(joint, h, 0);
  auto side_scores = [&](virtual_node* x) {
    return node_right_child(x) != nullptr && -dh.dot(node_direction(joint, x, 2)) > up_score;
  };

  WalkGuard guard("Joint::check_if_insert_target");
  virtual_node* x = first_node;
  if (x != nullptr) {
    while (x->parent != nullptr && node_distance(x, h) < proximity && x->parent->left == x) {
      guard.step();
      if (side_scores(x)) {
        code = 0;
        return x;
      }
      x = x->parent;
    }
    // The loop ends without scoring the node it stops at, such as a head or a second child, so
    // that node is tested here.
    if (side_scores(x)) {
      code = 0;
      return x;
    }
    virtual_node* y = x->parent;
    if (y != nullptr) {
      // The fork above x counts if its side arm and that of its first child are opposed; the
      // direction of h plays no part.
      virtual_node* z = node_left_child(y);
      if (z != nullptr && node_distance(y, h) < proximity &&
          -node_direction(joint, y, 2).dot(node_direction(joint, z, 2)) > pair_score) {
        code = 4;
        return y;
      }
    }
  }

  const Eigen::Vector3d none(-1, -1, -1);
  for (virtual_node* c = second_node; c != nullptr;) {
    guard.step();
    virtual_node* next = node_left_child(c);
    const bool full_fork = c->parent != nullptr && next != nullptr && node_right_child(c) != nullptr;
    if (full_fork && node_distance(c, h) < proximity) {
      const Eigen::Vector3d sh = obtain_side_pts(joint, h, 0);
      const Eigen::Vector3d sc = obtain_side_pts(joint, c, 1);
      if (sh != none && sc != none) {
        Eigen::Vector3d w = sc - sh;
        if (w.norm() > 0) w.normalize();
        const Eigen::Vector3d dc1 = node_direction(joint, c, 1);
        const Eigen::Vector3d dc2 = node_direction(joint, c, 2);
        // w leads from h's side point to c's. The value is high when dh runs along w and c's
        // second arm comes back against it: 0.8 and -0.6 give 0.7.
        if ((w.dot(dh) - w.dot(dc2)) / 2 > up_score) {
          const double a1 = -dh.dot(dc1), a2 = -dh.dot(dc2), b1 = e.dot(dc1), b2 = e.dot(dc2);
          // The larger sum picks the pairing, but both of its scores must pass. 0.9 and 0.4 may
          // win the sum and still fail, and the walk goes on.
          if (a1 + b2 > a2 + b1 && std::min(a1, b2) > up_score) {
            code = 1;
            return c;
          }
          if (a2 + b1 >= a1 + b2 && std::min(a2, b1) > up_score) {
            code = 2;
            return c;
          }
        }
      }
    }
    if (next == nullptr || node_distance(next, h) >= proximity) break;
    c = next;
  }
  return nullptr;
}
