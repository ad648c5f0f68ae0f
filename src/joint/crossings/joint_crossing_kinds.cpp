// Crossing kinds at the tip of a big tree: the met node continues the tip's
// series directly, across a gap, reordered, or as a T. Each kind decides
// every refusal before a link changes.
#include <iostream>

#include "joint/walk/climb_check.h"
#include "joint/edit/head_led_by_one_child.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_root.h"
#include "joint/walk/series_turn_check.h"
#include "utility/console_colors.h"

namespace {

const char* const kDirectly = "Joint::check_insert_directly";

// A copy twin made where two patches were joined meets its partner.
bool twin_source(const virtual_node* t) { return t->copy_twin && !t->cross_twin; }

double direction_score(const Joint& joint, virtual_node* n, int side) {
  return Joint::check_direction_with_score(joint.skel, n, side);
}

// The partner of a twin-source tip; without one the kind is not done.
virtual_node* partner_or_line(virtual_node* t, int line, const char* where) {
  if (t->partner == nullptr) std::cout << error_in_line(line, where);
  return t->partner;
}

virtual_node* nearest_with_row(Joint& joint, virtual_node* t, double outer, double inner) {
  std::vector<double> row(7, -1.0);
  return Joint::search_for_neareast_node(joint, t, t->tree_id, 50, outer, inner, row);
}

virtual_node* nearest(Joint& joint, virtual_node* t) {
  const DistancePair& radii = joint_param().insert_dist;
  return Joint::search_for_neareast_node(joint, t, t->tree_id, 50, radii.first, radii.second);
}

// The gap at n: its link length, else its distance to its parent; false with
// neither.
bool node_gap(const virtual_node* n, double& gap) {
  if (Joint::link_length(n, gap)) return true;
  if (n->parent == nullptr) return false;
  gap = Joint::node_distance(n, n->parent);
  return true;
}

}  // namespace

int Joint::check_insert_directly(virtual_node* t, Joint& joint, const std::vector<int>& big) {
  const bool twin = twin_source(t);
  virtual_node* s = twin ? partner_or_line(t, 2177, kDirectly)
                         : nearest_with_row(joint, t, joint_param().insert_dist.first, joint_param().insert_dist.second);
  if (s == nullptr || contains_id(s->tree_id, big)) return -1;
  // Tree ids are renewed only after a big tree's tips are done, so S may
  // already hang in T's own tree through an earlier tip's link; every link
  // below hangs S's tree from T, which would then close a loop.
  if (node_root(s, kDirectly) == node_root(t, kDirectly)) {
    std::cout << red << kDirectly << ": the met node lies in the tip's own tree; the trees stay" << reset << "\n";
    return -1;
  }
  if (s->parent == nullptr) {
    t->left = s;
    s->parent = t;
    return 1;
  }
  virtual_node* first = counted_left(s);
  virtual_node* second = counted_right(s);
  if (first != nullptr && second != nullptr) return -1;
  virtual_node* q = s->parent;
  if (first == nullptr && second == nullptr) {
    virtual_node* h = Merge_Tree::series_head(s);
    // The rest of the met tree is re-rooted at the fork S's series hangs
    // from when that series runs away from there, decided before the climb:
    // a head of S's series (no parent) is turned under T by the climb
    // itself and already heads its record. Turned only when the turn
    // reaches the head.
    bool turn_rest = false;
    if (twin && h != nullptr && h->parent != nullptr) {
      const double s1 = direction_score(joint, h, 1);
      const double s0 = direction_score(joint, h, 0);
      turn_rest = s1 > 0 && s0 <= 0 && climb_ends_at_head(h, climb_stop(h));
    }
    virtual_node* stop = Merge_Tree::climb_to_head(s);
    s->left = q;
    s->parent = t;
    t->left = s;
    // The stop's second link named the flipped series, which no longer points
    // back; a second child that still counts (the side subtree of a turned
    // root) stays in the tree.
    if (twin && stop != nullptr && counted_right(stop) == nullptr) stop->right = nullptr;
    if (turn_rest) {
      virtual_node* former = h->parent;
      Merge_Tree::climb_to_head(h);
      h->parent = h->right;
      h->right = former;
      // The turned rest keeps a tree record, its root led by one child.
      lead_by_one_child(h);
      push_tree(joint.trees, virtual_tree(h));
    }
    return 1;
  }
  Merge_Tree::climb_to_head(s);
  if (second != nullptr)
    s->left = q;
  else
    s->right = q;
  s->parent = t;
  t->left = s;
  return 1;
}

bool Joint::check_insert_distance(virtual_node* t, Joint& joint, const std::vector<int>& /*big*/) {
  double a = 0.0;
  if (virtual_node* h = Merge_Tree::series_head(t)) {
    if (!node_gap(h, a)) a = 0.0;
  }
  const bool twin = twin_source(t);
  virtual_node* s = twin ? partner_or_line(t, 2277, "Joint::check_insert_distance")
                         : nearest_with_row(joint, t, joint_param().insert_dist.first, joint_param().insert_dist.second);
  if (s == nullptr || counted_right(s) != nullptr) return false;
  double c = 0.0;
  if (!twin) {
    c = node_distance(t, s);
  } else if (!link_length(s, c)) {
    const seg_id ss = Merge_Tree::obtain_seg_id_in_trees2(s, 0);
    const seg_id st = Merge_Tree::obtain_seg_id_in_trees2(t, 0);
    if (ss.unset() || st.unset()) return false;
    const Eigen::Matrix3Xd ps = Merge_Tree::obtain_pts_by_branch(joint, ss);
    const Eigen::Matrix3Xd pt = Merge_Tree::obtain_pts_by_branch(joint, st);
    if (ps.cols() == 0 || pt.cols() == 0) return false;
    c = (ps.col(0) - pt.col(0)).norm();
  }
  virtual_node* h2 = Merge_Tree::series_head(s);
  double d = 0.0;
  if (h2 == nullptr || !node_gap(h2, d)) return false;
  if (!(d - c > 15 && d > a)) return false;
  virtual_node* q = s->parent;
  virtual_node* first = s->left;
  Merge_Tree::climb_to_head(s);
  t->left = s;
  s->parent = t;
  s->right = first;
  s->left = q;
  return true;
}

bool Joint::check_insert_reorder(virtual_node* t, Joint& joint) {
  if (t->parent == nullptr || t->cross_twin) return false;
  virtual_node* s = nullptr;
  if (twin_source(t)) {
    s = partner_or_line(t, 2444, "Joint::check_insert_reorder");
    if (s == nullptr || s->parent == nullptr || s->tree_id == t->tree_id) return false;
  } else {
    s = nearest(joint, t);
    if (s == nullptr || node_distance(t, s) > 10) return false;
  }
  if (counted_left(s) != nullptr || counted_right(s) != nullptr) return false;
  if (s->parent == nullptr || direction_score(joint, s, 0) >= 0) return false;
  virtual_node* h = Merge_Tree::series_head(s);
  if (h == nullptr || h->parent == nullptr) return false;
  virtual_node* q = s->parent;
  Merge_Tree::climb_to_head(s);
  s->left = q;
  s->parent = t;
  t->left = s;
  return true;
}

bool Joint::check_insert_reorder_self(virtual_node* t, Joint& joint, const std::vector<int>& big) {
  const bool twin = twin_source(t);
  virtual_node* s = twin ? partner_or_line(t, 2500, "Joint::check_insert_reorder_self")
                         : nearest_with_row(joint, t, 30.0, 10.0);
  if (s == nullptr || !contains_id(s->tree_id, big) || counted_right(s) != nullptr) return false;
  if (direction_score(joint, t, twin ? 0 : 1) >= 0) return false;
  // The turn must be of the side series t ends, and run whole.
  virtual_node* p = Merge_Tree::series_head(t);
  if (p == nullptr || Merge_Tree::side_series_tail(p) != t || !side_series_turn_completes(p)) return false;
  bool refused = false;
  Merge_Tree::reverse_down(p, &refused);
  if (refused) return false;
  if (counted_left(s) == nullptr)
    s->left = t;
  else
    s->right = t;
  t->parent = s;
  return true;
}

bool Joint::check_insert_t_cross(virtual_node* t, Joint& joint) {
  if (t->parent == nullptr || t->cross_twin) return false;
  const bool twin = twin_source(t);
  virtual_node* s = nullptr;
  if (twin) {
    s = partner_or_line(t, 2559, "Joint::check_insert_t_cross");
    if (s == nullptr) return false;
  } else {
    const DistancePair& radii = joint_param().insert_dist;
    s = search_for_neareast_node(joint, t, t->tree_id, 50, radii.first, radii.second);
    if (s == nullptr || node_distance(t, s) > 40) return false;
  }
  if (s->parent == nullptr || counted_left(s) == nullptr || counted_right(s) != nullptr) return false;
  if (twin && s->tree_id == t->tree_id) return false;
  if (!(direction_score(joint, s, 1) > 0 && direction_score(joint, s, 0) < 0)) return false;
  // Only a series hanging off a fork's second side can be turned up to that
  // fork; a climb to the old head would turn the whole tree, so it is refused
  // before anything moves.
  const virtual_node* stop = climb_stop(s);
  if (stop == nullptr || climb_ends_at_head(s, stop) || stop->left == nullptr) return false;
  virtual_node* p = s->parent;
  Merge_Tree::climb_to_head(s);
  s->parent = t;
  s->right = p;
  t->left = s;
  return true;
}
