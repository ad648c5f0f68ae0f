// The insertion checks that also measure the target branch's direction at
// the point: the strict form (one direction) and the two-sided form used by
// the junction and crossing tests.

#include "joint/joint.h"

#include <cstdlib>
#include <iostream>

#include "joint/edit/insertion_place.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"

namespace {

// The fitted direction (start 2) of a node's stretch toward `side`; false
// when the node has no such stretch.
bool segment_fit(const Joint& joint, const virtual_node* n, int side, Eigen::Vector3d& d) {
  // Side 0 is the stretch toward the parent and side 1 the one toward the first child. A true
  // result only means that the stretch exists: its fit can still be the zero vector, and d is
  // untouched on false.
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(n, side);
  if (s.tree == -1) return false;
  d = Joint::fitted_direction(Merge_Tree::obtain_pts_by_branch(joint, s), 2);
  return true;
}

// The branch's points from `from` toward `to`, both included.
Eigen::Matrix3Xd branch_run(const std::vector<branch>& branches, int branch_index, int from, int to) {
  seg_id s;
  s.tree = 0;
  s.branch = branch_index;
  s.from = from;
  s.to = to;
  return Merge_Tree::obtain_pts2(branches, s);
}

// Both ends count and the nodes may lie in either order along the branch: p = 30, c = 10 accepts
// 30, 20 and 10 but not 31.
bool between(int p, int a, int c) { return (p >= a && a >= c) || (p <= a && a <= c); }

}  // namespace

bool Joint::insert_new_node_0_strict(const Joint& joint, const std::vector<branch>& branches, virtual_node* head,
                                     int /*ignored*/, int branch_index, int point, int& target_code,
                                     Eigen::Vector3d& direction) {
  const char* where = "Joint::insert_new_node_0_strict";
  const insertion_place place = place_on_branch(branches, branch_index, point, 2, 6838, where);
  if (!place.found) return false;
  const auto& entries = place.br->branch_nodes;
  Eigen::Vector3d d = Eigen::Vector3d::Zero();
  // End cases: minus the fit of the first stretch found among `sides`.
  auto end_direction = [&](const virtual_node* n, std::initializer_list<int> sides, int line) {
    // The order of sides is a preference. The first stretch that exists decides, so a zero fit
    // there returns false without trying the next side.
    for (int side : sides)
      if (segment_fit(joint, n, side, d)) {
        direction = -d;
        return !d.isZero(0);
      }
    std::cout << error_in_line(line, where);
    return false;
  };
  std::pair<virtual_node*, virtual_node*> pair;
  if (place.slot == 0) {
    virtual_node* f = entries.front().first;
    if (!first_node_open(f, head, target_code)) return false;
    // Without a first child only the parent stretch can give a direction. Otherwise the
    // first-child stretch is preferred and the parent stretch is the fallback.
    if (f->left == nullptr) return end_direction(f, {0}, 6903);
    return end_direction(f, {1, 0}, 6881);
  }
  if (place.slot == place.count) {
    virtual_node* l = entries.back().first;
    // A root at the end is refused here, unlike in insert_new_node_0, which accepts it with
    // head_flag 1.
    if (l->tree_id == head->tree_id || l->parent == nullptr) {
      target_code = l->tree_id;
      return false;
    }
    // target_code is set before the direction is measured, so it names the tree even when no
    // direction is found.
    if (node_left_child(l) == nullptr) {
      target_code = l->tree_id;
      return end_direction(l, {0}, 6965);
    }
    if (node_right_child(l) == nullptr) {
      target_code = l->tree_id;
      return end_direction(l, {1, 0}, 6946);
    }
    pair = last_pair(place);
  } else {
    pair = segment_pair(place);
  }
  pair_orientation o;
  if (!judge_segment(head, pair, true, 7106, 7191, where, target_code, o)) return false;
  target_code = o.p->tree_id;
  const int p = point_on_shared_branch(o.p, o.c);
  const int c = point_on_shared_branch(o.c, o.p);
  const int a = place.point;
  // The point must lie on the stretch between the two nodes, ends included: with p = 10 and c =
  // 40, point 25 passes and 45 is refused.
  if (p < 0 || c < 0 || !between(p, a, c)) return false;
  const Eigen::Matrix3Xd run = branch_run(branches, branch_index, a, c);
  if (o.p->left == o.c) {
    d = -fitted_direction(run, 2);
    // The fallback is not negated, because the child's stretch toward its parent already runs
    // opposite to the run from the point to the child.
    if (d.isZero(0)) {
      // Too short a run: the child's own stretch toward the parent side.
      if (!segment_fit(joint, o.c, 0, d)) return false;
    }
  } else {
    // A second child is measured by run_direction and has no fallback, so a zero result is a
    // refusal.
    d = -run_direction(run);
  }
  direction = d;
  return !d.isZero(0);
}

namespace {

enum class two_side_case { refused, first_node, node, last, segment };

// kind says how place is to be read, and place is meaningful only when kind is not refused.
struct two_side_place {
  two_side_case kind = two_side_case::refused;
  int index = -1;  // the entry of the node case
  insertion_place place;
};

// The place search of the two-sided form: points within 5 of a node are
// taken at that node.
two_side_place place_two_sided(const std::vector<branch>& branches, int branch_index, int point) {
  two_side_place out;
  const char* where = "Joint::insert_for_two_direction";
  // The result is kept but tested only after the snapping below, so a point near an end node can
  // be taken even where this search refuses it.
  insertion_place place = place_on_branch(branches, branch_index, point, 2, 6194, where);
  // Bad indices, too few entries and a point 20 past are refused before
  // snapping; points within 5 of the last node are taken there, so the
  // 20-point line never fires for them.
  if (branch_index < 0 || static_cast<std::size_t>(branch_index) >= branches.size()) return out;
  const branch& br = branches[static_cast<std::size_t>(branch_index)];
  const auto& e = br.branch_nodes;
  const int k = static_cast<int>(e.size());
  if (k < 2 || point < 0 || point >= br.pts.cols()) return out;
  auto q = [&](int j) { return e[static_cast<std::size_t>(j)].second; };
  // Filled in by hand so that the snapped cases have a usable place without the search result.
  out.place.br = &br;
  out.place.count = k;
  out.place.point = point;
  out.place.found = true;
  // Where the first two nodes are close, the nearer one wins and a tie stays with the first. With
  // nodes at 10 and 13, point 12 takes entry 1 as the node case, even if that entry is also the
  // last.
  if (std::abs(point - q(0)) <= 5) {
    if (std::abs(point - q(1)) < std::abs(point - q(0))) {
      out.kind = two_side_case::node;
      out.index = 1;
    } else {
      out.kind = two_side_case::first_node;
      out.index = 0;
    }
    return out;
  }
  if (std::abs(point - q(k - 1)) <= 5) {
    out.kind = two_side_case::last;
    out.place.slot = k;
    return out;
  }
  if (!place.found) return out;
  out.place = place;
  const int i = place.slot;
  if (i == 0) {
    out.kind = two_side_case::first_node;
    out.index = 0;
  } else if (i == k) {
    out.kind = two_side_case::last;
  } else if (q(i) - place.point <= 5) {
    // With the next entry at 50, point 46 is taken at that node (distance 4), while point 44 stays
    // in the segment (distance 6).
    out.kind = two_side_case::node;
    out.index = i;
  } else {
    out.kind = two_side_case::segment;
  }
  return out;
}

}  // namespace

// Each success appends two entries to nodes, which is not cleared here. The two directions are
// written only on success, but target_code can also change on a refusal.
bool Joint::insert_for_two_direction(const Joint& joint, const std::vector<branch>& branches, virtual_node* head,
                                     int /*ignored*/, int branch_index, int point, int& target_code,
                                     Eigen::Vector3d& direction1, Eigen::Vector3d& direction2,
                                     std::vector<virtual_node*>& nodes) {
  const char* where = "Joint::insert_for_two_direction";
  const two_side_place tp = place_two_sided(branches, branch_index, point);
  if (tp.kind == two_side_case::refused) return false;
  const auto& e = tp.place.br->branch_nodes;
  const int k = tp.place.count;
  Eigen::Vector3d d = Eigen::Vector3d::Zero();
  // A node taken as it is: along its series both ways, or along its one
  // stretch (`side`) and back.
  auto at_node = [&](virtual_node* n, int side_without_parent, int line_parent, int line_first) {
    target_code = n->tree_id;
    // A node inside a series gives two separately measured directions and is listed twice, once
    // for each.
    if (n->parent != nullptr && n->left != nullptr) {
      direction1 = -node_direction(joint, n, 1);
      direction2 = -node_direction(joint, n, 0);
      nodes.push_back(n);
      nodes.push_back(n);
      return true;
    }
    const int side = n->parent != nullptr ? 0 : side_without_parent;
    if (!segment_fit(joint, n, side, d)) {
      std::cout << error_in_line(side == 0 ? line_parent : line_first, where);
      return false;
    }
    // With one stretch the second direction is just the opposite of the first, and the null second
    // entry tells the caller that one node stands for both.
    direction1 = d;
    direction2 = -d;
    nodes.push_back(n);
    nodes.push_back(nullptr);
    return true;
  };
  if (tp.kind == two_side_case::first_node) {
    virtual_node* f = e.front().first;
    if (f->tree_id == head->tree_id) {
      target_code = f->tree_id;
      return false;
    }
    return at_node(f, 1, 6273, 6291);
  }
  if (tp.kind == two_side_case::node) {
    virtual_node* n = e[static_cast<std::size_t>(tp.index)].first;
    if (n->tree_id == head->tree_id) {
      // An entry of the head's own tree can still be used through its partner, the other node
      // linked to it. Without a partner the place is refused.
      if (n->partner == nullptr) {
        target_code = n->tree_id;
        return false;
      }
      n = n->partner;
    }
    return at_node(n, 1, 6446, 6464);
  }
  std::pair<virtual_node*, virtual_node*> pair;
  if (tp.kind == two_side_case::last) {
    virtual_node* l = e.back().first;
    if (l->tree_id == head->tree_id) {
      target_code = l->tree_id;
      return false;
    }
    // The entry before the last decides which of the two partners is used: with four entries, l's
    // tree is compared with that of entry 2. The index is valid because fewer than two entries
    // were refused earlier.
    if (l->partner != nullptr && l->tree_id != e[static_cast<std::size_t>(k - 2)].first->tree_id) l = l->partner;
    target_code = l->tree_id;
    if (l->parent == nullptr || node_left_child(l) == nullptr) {
      // A root has only its first-child stretch to measure, while a node without a counted first
      // child has only its parent stretch.
      const int side = l->parent == nullptr ? 1 : 0;
      if (!segment_fit(joint, l, side, d)) {
        std::cout << error_in_line(side == 1 ? 6387 : 6369, where);
        return false;
      }
      direction1 = d;
      direction2 = -d;
      nodes.push_back(l);
      nodes.push_back(nullptr);
      return true;
    }
    if (node_right_child(l) == nullptr) {
      direction1 = -node_direction(joint, l, 1);
      direction2 = -node_direction(joint, l, 0);
      nodes.push_back(l);
      nodes.push_back(l);
      return true;
    }
    // With a parent and both child slots taken, the end node offers no free slot, so the place is
    // judged as a segment.
    pair = last_pair(tp.place);
  } else {
    pair = segment_pair(tp.place);
  }
  pair_orientation o;
  if (!judge_segment(head, pair, false, 6592, 6791, where, target_code, o)) return false;
  // The pair goes into nodes before the range and direction checks, so a false return below leaves
  // both entries there.
  nodes.push_back(o.p);
  nodes.push_back(o.c);
  target_code = o.p->tree_id;
  const int p = point_on_shared_branch(o.p, o.c);
  const int c = point_on_shared_branch(o.c, o.p);
  const int a = tp.place.point;
  if (p < 0 || c < 0 || !between(p, a, c)) return false;
  // The exceptions hold for a first-child C lying ahead along the branch.
  const bool forward_first = o.p->left == o.c && p <= a && a <= c && !(p >= a && a >= c);
  Eigen::Vector3d d1 = -fitted_direction(branch_run(branches, branch_index, a, c), 2);
  // When the run to the child gives no direction, the child's own first-child stretch continues
  // the same way and is negated alike. Without that stretch the call is refused, unless C is a
  // forward first child that has no first child itself; then d2 is still worked out.
  if (d1.isZero(0)) {
    if (segment_fit(joint, o.c, 1, d)) {
      d1 = -d;
    } else if (!forward_first || node_left_child(o.c) != nullptr) {
      return false;
    }
  }
  Eigen::Vector3d d2 = -fitted_direction(branch_run(branches, branch_index, a, p), 2);
  if (d2.isZero(0)) {
    // The child's stretch toward its parent runs the same way as the run from the point to the
    // parent, so it gets the same minus sign.
    if (!segment_fit(joint, o.c, 0, d)) return false;
    d2 = -d;
    // At the end of a series nothing beyond C can give the first direction, so it is set opposite
    // to the second and replaces any value already fitted.
    if (forward_first && node_left_child(o.c) == nullptr) d1 = -d2;
  }
  direction1 = d1;
  direction2 = d2;
  return true;
}
