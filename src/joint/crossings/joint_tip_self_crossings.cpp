// Crossings of a tip's series with another series of its own tree near the
// fork it branches off: the arms at two close forks are re-paired.
#include <iostream>

#include "joint/geometry/crossing_arms.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/walk/series_turn_check.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// Splits two neighbouring forks into cross twins so that the arms continue each other in a new
// pairing. Both forms of search_x_structure collect four arms, let crossing_pairing choose, and
// check that the series to be turned ends at the tip t. The relinking then leaves t leading a
// piece that runs through both twins, and that piece is linked to a target or a partner, or
// registered as a tree. Checks come before the relinking because the link changes are not undone.
const char* const kSearch = "Joint::search_x_structure";
const char* const kUpdate = "Joint::update_x_cross_self";

double cross_dist() { return joint_param().x_cross_dist.first; }

bool runs_of(const Joint& joint, const seg_id& s, Eigen::Matrix3Xd& run) {
  if (s.unset()) return false;
  run = Merge_Tree::obtain_pts_by_branch(joint, s);
  return run.cols() > 0;
}

// Whether the series update_x_cross_self turns at a (its second-child series,
// or its first-child series for type 1) ends at t and turns whole.
bool turn_led_by(const virtual_node* t, virtual_node* a, int type) {
  // After the turn the former tail leads the piece, and the callers link t as that leader, so the
  // tail has to be t. Type 1 turns the first-child series, the other types the second-child
  // series.
  if (type == 1) return Merge_Tree::series_tail(a) == t;
  return Merge_Tree::side_series_tail(a) == t && side_series_turn_completes(a);
}

// The distance-only target of the tip (k 50, (30, 10)).
bool tip_target(Joint& joint, virtual_node* t, std::vector<double>& row) {
  // Resetting the row keeps a hit from an earlier search from passing as a new one.
  row.assign(7, -1.0);
  return Joint::search_for_node_target2(joint, t, t->tree_id, 50, 30.0, 10.0, row) && row[0] != -1.0;
}

// The check form on the row: accepted and into an allowed tree.
bool target_allowed(Joint& joint, virtual_node* t, const std::vector<double>& row, const std::vector<int>& allowed) {
  const int tree = static_cast<int>(row[0]);
  if (tree < 0 || static_cast<std::size_t>(tree) >= joint.skel.phy_trees.size()) return false;
  int code = -1;
  int head_flag = -1;
  // The allowed list is compared with code, which insert_new_node_0 reports, not with the tree
  // index in the row.
  return Joint::insert_new_node_0(joint.skel.phy_trees[static_cast<std::size_t>(tree)].branches, t, tree,
                                  static_cast<int>(row[1]), static_cast<int>(row[2]), nullptr, 1, code,
                                  head_flag) &&
         Joint::contains_id(code, allowed);
}

// Links the freed tip at the row; a refused link leaves the re-paired piece
// led by t as a tree of its own (after the line) rather than in no tree.
void link_or_register(Joint& joint, virtual_node* t, const std::vector<double>& row, bool found, int line) {
  if (found && Joint::insert_new_node_1_by_row(joint, t, row, 1)) return;
  std::cout << error_in_line(line, kSearch);
  Joint::push_tree(joint.trees, virtual_tree(t));
}

void search_and_link(Joint& joint, virtual_node* t, int line) {
  std::vector<double> row;
  const bool found = tip_target(joint, t, row);
  link_or_register(joint, t, row, found, line);
}

void hang_left(virtual_node* parent, virtual_node* child) {
  // The old content of the slot is lost, so callers move or save it first; a null child just
  // empties the slot.
  parent->left = child;
  if (child != nullptr) child->parent = parent;
}

}  // namespace

bool Joint::obtain_x_cross_info(virtual_node* p, virtual_node* q, int kind, seg_id& first, seg_id& second) {
  switch (kind) {
    case 1:
      first = counted_left(p) != nullptr ? Merge_Tree::obtain_seg_id_in_trees2(p, 1) : seg_id{};
      second = Merge_Tree::obtain_seg_id_in_trees2(p, 2);
      return true;
    case 2: {
      const bool is_first = p == counted_left(q);
      // p must be a child of q, because the second run is q's arm to the other child.
      if (!is_first && p != counted_right(q)) {
        std::cout << error_in_line(10365, "Joint::obtain_x_cross_info");
        return false;
      }
      first = Merge_Tree::obtain_seg_id_in_trees2(q, 0);
      second = Merge_Tree::obtain_seg_id_in_trees2(q, is_first ? 2 : 1);
      return true;
    }
    case 3:
      first = Merge_Tree::obtain_seg_id_in_trees2(p, 2);
      // The second run is the arm of p that does not lead to q: the first-child arm when q is the
      // parent, the parent arm when q is a child.
      if (q != nullptr && q == p->parent) {
        second = Merge_Tree::obtain_seg_id_in_trees2(p, 1);
      } else if (q != nullptr && p == q->parent) {
        second = Merge_Tree::obtain_seg_id_in_trees2(p, 0);
      } else {
        std::cout << error_in_line(10378, "Joint::obtain_x_cross_info");
        return false;
      }
      return true;
    case 4:
      first = Merge_Tree::obtain_seg_id_in_trees2(q, 1);
      second = Merge_Tree::obtain_seg_id_in_trees2(q, 2);
      return true;
    default:
      return true;
  }
}

int Joint::search_x_structure(virtual_node* t, virtual_node* a, virtual_node* b, Joint& joint, int type) {
  if (type < 0 || type > 2) fail_stage(error_in_line(10946, kSearch));
  if (b == nullptr || node_distance(a, b) >= cross_dist()) return -1;
  // In each row x is the arm of a that leads to the tip's series and y the other arm away from b;
  // u and v are b's two arms away from a.
  static const int kinds[3][2] = {{3, 4}, {1, 2}, {3, 2}};
  seg_id sx, sy, su, sv;
  if (!obtain_x_cross_info(a, b, kinds[type][0], sx, sy) || !obtain_x_cross_info(a, b, kinds[type][1], su, sv))
    return -1;
  Eigen::Matrix3Xd x, y, u, v;
  if (!runs_of(joint, sx, x) || !runs_of(joint, sy, y) || !runs_of(joint, su, u) || !runs_of(joint, sv, v))
    return -1;
  // Choice 0 joins x with u and y with v; choice 1 joins x with v and y with u. -1 means no
  // pairing was accepted.
  const int choice = crossing_pairing(x, y, u, v);
  if (choice == -1) return -1;
  if (type == 0) {
    if (choice == 1) {
      std::cout << green << "NOT IMPLEMENTED. " << reset << std::endl;
      return -1;
    }
    virtual_node* tp = t->partner;
    // A partner with no free slot could not take the tip back: nothing done.
    if (tp != nullptr && counted_left(tp) != nullptr && counted_right(tp) != nullptr) return -1;
    if (!turn_led_by(t, a, 2)) return -1;
    update_x_cross_self(t, a, b, 2);
    if (tp == nullptr) {
      search_and_link(joint, t, 10812);
      return 1;
    }
    // A tip with a partner goes back to it without a search, into the second slot if the first is
    // taken.
    if (counted_left(tp) != nullptr)
      tp->right = t;
    else
      tp->left = t;
    t->parent = tp;
    return 1;
  }
  if (choice == 0) {
    std::cout << green << "NOT IMPLEMENTED." << reset << std::endl;
    return type == 2 ? 0 : -1;
  }
  const int update_type = type == 1 ? 1 : 0;
  // update_x_cross_self stops the stage on the same conditions, so they are tested here first to
  // turn a mismatch into a plain refusal.
  if (!turn_led_by(t, a, update_type) || (a != counted_left(b) && a != counted_right(b))) return -1;
  update_x_cross_self(t, a, b, update_type);
  // The result is 1 even if no target is found: the split is done and the piece is then a tree of
  // its own.
  search_and_link(joint, t, type == 1 ? 10877 : 10931);
  return 1;
}

bool Joint::search_x_structure(virtual_node* t, virtual_node* a, Joint& joint, int mode,
                               const std::vector<int>& allowed) {
  if (mode != 0 && mode != 1) fail_stage(error_in_line(10755, kSearch));
  if (mode == 1) {
    virtual_node* f = counted_left(a);
    if (f == nullptr || node_distance(f, a) >= cross_dist()) return false;
    Eigen::Matrix3Xd x, y, u, v;
    if (!arm_run(joint, a, 2, x) || !arm_run(joint, a, 0, y) || !arm_run(joint, f, 1, u) || !arm_run(joint, f, 2, v))
      return false;
    const int choice = crossing_pairing(x, y, u, v);
    if (choice == -1) return false;
    std::vector<double> row;
    // The target is found and checked while the links are intact, so a refusal leaves the trees as
    // they were. The same row is used for the link after the split.
    if (!tip_target(joint, t, row) || !target_allowed(joint, t, row, allowed)) return false;
    const int type = choice == 0 ? 2 : 3;
    if (!turn_led_by(t, a, type)) return false;
    update_x_cross_self(t, a, f, type);
    link_or_register(joint, t, row, true, choice == 0 ? 10712 : 10741);
    return true;
  }
  const bool t_first = t == counted_left(a);
  if (!t_first && t != counted_right(a)) {
    std::cout << error_in_line(10559, kSearch);
    return false;
  }
  virtual_node* f = a->parent;
  if (f == nullptr || node_distance(f, a) >= cross_dist()) return false;
  const bool a_first = a == counted_left(f);
  if (!a_first && a != counted_right(f)) {
    std::cout << error_in_line(10571, kSearch);
    return false;
  }
  Eigen::Matrix3Xd x, y, u, v;
  // The arms are ordered as in the int form: x leads to t, y to a's other child, u to f's parent
  // and v to f's other child.
  if (!arm_run(joint, a, t_first ? 1 : 2, x) || !arm_run(joint, a, t_first ? 2 : 1, y) || !arm_run(joint, f, 0, u) ||
      !arm_run(joint, f, a_first ? 2 : 1, v))
    return false;
  const int choice = crossing_pairing(x, y, u, v);
  if (choice == -1) return false;
  if (choice == 0) {
    std::cout << "Not Implentented." << std::endl;
    return false;
  }
  std::vector<double> row;
  if (!tip_target(joint, t, row) || !target_allowed(joint, t, row, allowed)) return false;
  virtual_node* a_twin = copy_node(a);
  virtual_node* f_twin = copy_node(f);
  a->cross_twin = a_twin->cross_twin = true;
  f->cross_twin = f_twin->cross_twin = true;
  // t leaves a and leads the new piece: t, a_twin, f_twin, then f's other child. a and f keep the
  // remaining arm between them.
  t->parent = nullptr;
  hang_left(t, a_twin);
  hang_left(a_twin, f_twin);
  // The remaining child moves to the first slot before the second is cleared; if t was the second
  // child, clearing that slot is what detaches it.
  if (t_first) a->left = a->right;
  a->right = nullptr;
  if (a_first) {
    hang_left(f_twin, f->right);
  } else {
    // f's other child sits in the first slot here, so it goes to the twin before a takes its
    // place.
    hang_left(f_twin, f->left);
    f->left = a;
  }
  f->right = nullptr;
  // A refusal at this point comes after the split, so false does not mean that the links are
  // unchanged.
  if (!insert_new_node_1_by_row(joint, t, row, 1)) {
    std::cout << error_in_line(10651, kSearch);
    push_tree(joint.trees, virtual_tree(t));
    return false;
  }
  return true;
}

void Joint::update_x_cross_self(virtual_node* t, virtual_node* a, virtual_node* b, int type) {
  if (type < 0 || type > 3) return;
  // Links not as the callers guarantee are refused before anything is copied.
  if (!turn_led_by(t, a, type)) fail_stage(error_in_line(type == 0 ? 11655 : type == 1 ? 11699 : 11743, kUpdate));
  const bool a_first = a == counted_left(b);
  const bool a_second = a == counted_right(b);
  if (type <= 1 && !a_first && !a_second) fail_stage(error_in_line(type == 0 ? 11681 : 11725, kUpdate));
  // c is read before the turn. It starts the series at a, so after the turn it is the far end,
  // where the twins are attached.
  virtual_node* c = type == 1 ? a->left : a->right;
  virtual_node* a_twin = copy_node(a);
  virtual_node* b_twin = copy_node(b);
  a->cross_twin = a_twin->cross_twin = true;
  b->cross_twin = b_twin->cross_twin = true;
  if (type == 1)
    Merge_Tree::reverse_series(a);
  else
    Merge_Tree::reverse_down(a);
  hang_left(c, a_twin);
  if (type == 1) a->left = a->right;
  a->right = nullptr;
  hang_left(a_twin, b_twin);
  if (type <= 1) {
    // b is a's parent here: the twin takes b's other child, and a must end up in the first slot
    // because the second is cleared below.
    if (a_first) {
      hang_left(b_twin, b->right);
    } else {
      hang_left(b_twin, b->left);
      b->left = a;
    }
  } else if (type == 2) {
    // b is a's first child in types 2 and 3. For type 2 the twin takes b's first child and the
    // second moves up; for type 3 the twin takes the second. With children l and r, type 3 leaves
    // a, b, l in one series and t to c, a_twin, b_twin, r in the other.
    hang_left(b_twin, b->left);
    b->left = b->right;
  } else {
    hang_left(b_twin, b->right);
  }
  // Cleared last, since the branches above still read it. Each fork and each twin now has at most
  // one child, so neither series forks here.
  b->right = nullptr;
}
