// Crossings of a tip with a fork of another tree: where the fork is searched
// and how its arms are scored.
#include <algorithm>
#include <iostream>

#include "joint/geometry/crossing_arms.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_root.h"
#include "joint/model/visited_walk.h"
#include "utility/console_colors.h"
#include "utility/index_utils.h"

namespace {

// The upward walks look at most this many ancestors.
constexpr int kMaxClimb = 201;

// A node counts as a fork here only with both child slots filled, so a node with one child is
// walked past and never scored.
bool both_children(const virtual_node* n) { return counted_left(n) != nullptr && counted_right(n) != nullptr; }

double cross_dist() { return joint_param().x_cross_dist.first; }

// Down n's series (n included) while closer than x_cross_dist to t: the first
// full fork that re-pairs ends the walk.
bool fork_walk_down(Joint& joint, virtual_node* t, virtual_node* n, const Eigen::Matrix3Xd& x,
                    const Eigen::Matrix3Xd& y) {
  VisitedWalk walk("Joint::search_x_structure");
  // The distance is tested before each visit, so the walk stops at the first node too far from t,
  // even if a later one would come near again. Only first children are followed; a fork that does
  // not pair is passed and the next one tried.
  for (virtual_node* h = n; h != nullptr && Joint::node_distance(t, h) < cross_dist(); h = counted_left(h)) {
    walk.visit(h);
    if (both_children(h) && Joint::process_x_with_fork_node(joint, t, h, x, y)) return true;
  }
  return false;
}

// Up from d (reached from its child w) while closer than x_cross_dist to t.
bool fork_walk_up(Joint& joint, virtual_node* t, virtual_node* d, virtual_node* w, const Eigen::Matrix3Xd& x,
                  const Eigen::Matrix3Xd& y, const std::vector<int>& allowed) {
  VisitedWalk walk("Joint::search_x_structure");
  for (int steps = 0; d != nullptr && steps < kMaxClimb && Joint::node_distance(d, t) < cross_dist(); ++steps) {
    walk.visit(d);
    // A parentless node is not scored, because the cross test needs d's arm 0 besides its two
    // child arms.
    if (d->parent != nullptr && both_children(d) &&
        Joint::process_x_with_cross_node(joint, t, d, w, x, y, allowed))
      return true;
    // w must trail d by one step: process_x_with_cross_node finds from it which child side the
    // walk came from and scores the other one.
    w = d;
    d = d->parent;
  }
  return false;
}

}  // namespace

bool Joint::search_x_structure_with_partner(virtual_node* t, virtual_node* p, Joint& joint,
                                            const std::vector<int>& allowed) {
  Eigen::Matrix3Xd x;
  Eigen::Matrix3Xd y;
  // The walk down is tried first, with p's arm 0 as y; a failure to build either arm only skips
  // this walk.
  if (arm_run(joint, t, 0, x) && arm_run(joint, p, 0, y) && fork_walk_down(joint, t, p, x, y)) return true;
  virtual_node* d = p->parent;
  if (d == nullptr || counted_left(d) == nullptr) return false;
  // The walk up needs y from the other direction, so p's arm 0 is replaced by arm 1 of p's parent.
  // The walk then starts at that parent, with p as the node it came from.
  if (!arm_run(joint, t, 0, x) || !arm_run(joint, d, 1, y)) return false;
  return fork_walk_up(joint, t, d, p, x, y, allowed);
}

bool Joint::search_x_structure_nearest(virtual_node* t, Joint& joint, const std::vector<int>& allowed) {
  std::vector<double> row(7, -1.0);
  virtual_node* q = search_for_neareast_node(joint, t, t->tree_id, 50, 30.0, 10.0, row);
  // The walks below start at q's first child and at its parent, so q must have both.
  if (q == nullptr || counted_left(q) == nullptr || q->parent == nullptr) return false;
  // The search skips t's tree by id, and ids are renewed only after a big
  // tree's tips are done: q may already hang in t's own tree, where the
  // re-pairing of arms would cut a piece off that no tree holds.
  const char* const where = "Joint::search_x_structure_nearest";
  if (node_root(q, where) == node_root(t, where)) {
    std::cout << red << where << ": the met node lies in the tip's own tree; the trees stay" << reset << "\n";
    return false;
  }
  Eigen::Matrix3Xd x;
  if (!arm_run(joint, t, 0, x)) return false;
  Eigen::Matrix3Xd y;
  int code = -1;
  // code tells which of q's three segments holds the met point: 1, 2 or 3 for segment 0, 1 or 2,
  // and 0 when the relation itself is 0. Only this block scores q itself, as both walks below
  // start one node away from it.
  if (both_children(q) && obtain_relative_info(joint, row, q, 0, y, code) && code != -1 && code != 0 &&
      node_distance(t, q) < cross_dist()) {
    if (code == 1 && process_x_with_fork_node(joint, t, q, x, y)) return true;
    if (code == 2) {
      int again = -1;
      // A point on segment 1 makes q a crossing reached from its first child, so y is fetched
      // again with k = 1 before q is scored.
      if (obtain_relative_info(joint, row, q, 1, y, again) &&
          process_x_with_cross_node(joint, t, q, counted_left(q), x, y, allowed))
        return true;
    }
    // Code 3 ends the whole search, while codes 1 and 2 fall through to the walks when their
    // pairing fails.
    if (code == 3) return false;
  }
  if (obtain_relative_info(joint, row, q, 0, y, code) && fork_walk_down(joint, t, counted_left(q), x, y)) return true;
  if (obtain_relative_info(joint, row, q, 1, y, code) && fork_walk_up(joint, t, q->parent, q, x, y, allowed))
    return true;
  return false;
}

// The first segment whose relation is not 4 decides both code and y. If all three give 4, the
// result is false and code keeps the caller's value; code may also be set when the result is
// false, because y could not be filled.
bool Joint::obtain_relative_info(const Joint& joint, const std::vector<double>& row, virtual_node* q, int k,
                                 Eigen::Matrix3Xd& y, int& code) {
  const seg_id s0 = Merge_Tree::obtain_seg_id_in_trees2(q, 0);
  const seg_id s1 = Merge_Tree::obtain_seg_id_in_trees2(q, 1);
  const seg_id s2 = Merge_Tree::obtain_seg_id_in_trees2(q, 2);
  const auto relation = [&](const seg_id& s) { return s.unset() ? 4 : fork_relation(row, s); };
  const int d = relation(s0);
  if (d != 4) {
    code = d != 0 ? 1 : 0;
    return obtain_relative_pts(joint, d, s0, s1, row, k, y);
  }
  const int l = relation(s1);
  if (l != 4) {
    code = l != 0 ? 2 : 0;
    // k is flipped because the segments are passed in swapped order. With relation 0, k = 0 thus
    // still picks s0 (1 - k = 1 selects b) and k = 1 picks s1, just as in the case above.
    return obtain_relative_pts(joint, l, s1, s0, row, 1 - k, y);
  }
  const int o = relation(s2);
  if (o != 4) {
    code = o != 0 ? 3 : 0;
    return obtain_relative_pts(joint, o, s2, s0, row, 1 - k, y);
  }
  return false;
}

bool Joint::obtain_relative_pts(const Joint& joint, int code, const seg_id& a, const seg_id& b,
                                const std::vector<double>& row, int k, Eigen::Matrix3Xd& out) {
  if (code == 0) {
    const seg_id& s = k == 0 ? a : b;
    if (s.unset()) return false;
    out = Merge_Tree::obtain_pts_by_branch(joint, s);
    return out.cols() > 0;
  }
  if (code == 1) {
    std::cout << error_in_line(10176, "Joint::obtain_relative_pts");
    return false;
  }
  if (code != 2 && code != 3) return false;
  if (row.size() < 3) return false;
  const int t = static_cast<int>(row[0]);
  const int br = static_cast<int>(row[1]);
  const int e = static_cast<int>(row[2]);
  const auto& trees = joint.skel.phy_trees;
  // A row left at its initial -1 values is refused here, before it is used as an index.
  if (t < 0 || static_cast<std::size_t>(t) >= trees.size()) return false;
  const auto& branches = trees[static_cast<std::size_t>(t)].branches;
  if (br < 0 || static_cast<std::size_t>(br) >= branches.size()) return false;
  const Eigen::Matrix3Xd& pts = branches[static_cast<std::size_t>(br)].pts;
  const int last = static_cast<int>(pts.cols()) - 1;
  if (e < 0 || e > last) return false;
  // Codes 2 and 3 run in opposite directions and k swaps them: forward for code 2 with k = 0 or
  // code 3 with k = 1. Either way the run starts at point e and holds at most 15 points. With e =
  // 5 and last = 30, forward gives points 5 to 19 and backward gives 5 down to 0.
  const bool forward = (code == 2) == (k == 0);
  if (forward) {
    const int end = std::min(e + 14, last);
    out = pts.middleCols(e, end - e + 1);
  } else {
    const int end = std::max(e - 14, 0);
    out = reverse_points(pts.middleCols(end, e - end + 1));
  }
  return true;
}

bool Joint::process_x_with_fork_node(Joint& joint, virtual_node* t, virtual_node* h, const Eigen::Matrix3Xd& x,
                                     const Eigen::Matrix3Xd& y) {
  Eigen::Matrix3Xd u;
  Eigen::Matrix3Xd v;
  if (!arm_run(joint, h, 1, u) || !arm_run(joint, h, 2, v)) return false;
  const int choice = crossing_pairing(x, y, u, v);
  if (choice == -1) return false;
  // Once a pairing is chosen the fork counts as re-paired; unlike the cross form, no list of
  // allowed trees is consulted.
  update_x_cross(t, h, choice);
  return true;
}

bool Joint::process_x_with_cross_node(Joint& joint, virtual_node* t, virtual_node* d, virtual_node* w,
                                      const Eigen::Matrix3Xd& x, const Eigen::Matrix3Xd& y,
                                      const std::vector<int>& allowed) {
  int other_side = 0;
  // The null test keeps a missing w from matching an empty child slot. The arm scored is the one w
  // does not lie on: 2 when w is the first child, 1 when it is the second.
  if (w != nullptr && w == counted_left(d))
    other_side = 2;
  else if (w != nullptr && w == counted_right(d))
    other_side = 1;
  else {
    // The walk came up from a node its parent does not hold: no crossing here.
    std::cout << error_in_line(8690, "Joint::process_x_with_cross_node");
    return false;
  }
  Eigen::Matrix3Xd u;
  Eigen::Matrix3Xd v;
  if (!arm_run(joint, d, 0, u) || !arm_run(joint, d, other_side, v)) return false;
  const int choice = crossing_pairing(x, y, u, v);
  if (choice == -1) return false;
  // A chosen pairing is not yet a success: the update can still refuse it, and the upward walk
  // then goes on to the next ancestor.
  return update_x_cross(t, d, w, choice, joint, allowed);
}
