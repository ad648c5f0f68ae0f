// The junction correction: at each main-tree tip that touches another main
// tree, a side arm of that tree is handed over to the tip, the tip's fibre
// moves into it, its fibre moves under the tip, or the tip is inserted into
// its branch.

#include "pipeline/pipe_line.h"

#include <cmath>

#include "joint/merge_tree.h"
#include "pipeline/operators/junction_pass.h"

namespace junction {
namespace {

const Form& modify_form() {
  static const Form form = [] {
    Form f;
    f.where = "PipeLine::modify";
    f.errors.tip_has_child = 4139;
    f.errors.leaf_in_other_tree = 4500;
    f.errors.fork_is_tip = 4457;
    f.errors.cut_with_leaf = {4547, 4594, 4642};
    f.errors.cut_without_leaf = {4799, 4846, 4894};
    f.errors.insert_target_other_tree = 5045;
    f.errors.insert_after_repair = 5132;
    return f;
  }();
  return form;
}

// Whether the first-child run of fork Q starts closer to the start of its
// parent run than the second-child run does (then the children stay).
bool first_run_nearer(const Joint& joint, virtual_node* Q) {
  const Eigen::Matrix3Xd first = Merge_Tree::obtain_pts_by_branch(joint, Merge_Tree::obtain_seg_id_in_trees2(Q, 1));
  const Eigen::Matrix3Xd second = Merge_Tree::obtain_pts_by_branch(joint, Merge_Tree::obtain_seg_id_in_trees2(Q, 2));
  const Eigen::Matrix3Xd parent = Merge_Tree::obtain_pts_by_branch(joint, Merge_Tree::obtain_seg_id_in_trees2(Q, 0));
  if (first.cols() == 0 || second.cols() == 0 || parent.cols() == 0) return false;
  const double e1 = (first.col(0) - parent.col(0)).norm();
  const double e2 = (second.col(0) - parent.col(0)).norm();
  return e1 < e2;
}

// Twin forks: A and its first child both forks, about as far from the tip.
// True when the turn is done (an arm handed over, or refused there).
bool twin_forks(Pass& pass, virtual_node* T, virtual_node* A, bool& tested) {
  Joint& joint = pass.joint;
  virtual_node* A1 = counted_left(A);
  tested = A1 != nullptr && std::fabs(Joint::node_distance(T, A) - Joint::node_distance(T, A1)) < 3 &&
           counted_right(A) != nullptr && counted_right(A1) != nullptr;
  if (!tested) return false;
  const Eigen::Vector3d t = Joint::node_direction(joint, T, 0);
  const double sA = score(t, Joint::node_direction(joint, A, 2));
  const double sA1 = score(t, Joint::node_direction(joint, A1, 2));
  if (std::max(sA, sA1) <= 0.86) return false;
  virtual_node* K = sA > sA1 ? A : A1;
  if (hand_over_arm(K, T, false)) set_piece_tree_id(T, T->tree_id);
  return true;
}

// The fork on A's series within 5 of the tip; true when the turn is done.
bool nearby_fork(Pass& pass, virtual_node* T, virtual_node* A, const std::vector<double>& row) {
  Joint& joint = pass.joint;
  virtual_node* Q = A;
  while (counted_left(Q) == nullptr || counted_right(Q) == nullptr) {
    Q = counted_left(Q);
    if (Q == nullptr || Joint::node_distance(Q, T) >= 5) return false;
  }
  const Eigen::Vector3d t = Joint::node_direction(joint, T, 0);
  const Eigen::Vector3d q0 = Joint::node_direction(joint, Q, 0);
  const Eigen::Vector3d q1 = Joint::node_direction(joint, Q, 1);
  const Eigen::Vector3d q2 = Joint::node_direction(joint, Q, 2);
  const double st1 = score(t, q1), st2 = score(t, q2), sp1 = score(q0, q1), sp2 = score(q0, q2);
  if (st1 < 0 || st2 < 0) {
    if (hand_over_arm(Q, T, !first_run_nearer(joint, Q))) {
      pass.case_line(row, " by distance 0.");
      set_piece_tree_id(T, T->tree_id);
    }
    return true;
  }
  if (st1 + sp2 > sp1 + st2) {
    if (std::min(sp2, st1) <= 0.2) {
      if (!pass.mark0()) pass.case_line(row, " -1.");
    } else if (hand_over_arm(Q, T, true)) {
      pass.case_line(row, " 0.");
      set_piece_tree_id(T, T->tree_id);
    }
    return true;
  }
  if (std::min(sp1, st2) <= 0.2) {
    if (!pass.mark0()) pass.case_line(row, " -1.");
    return true;
  }
  if (counted_right(Q) == T) {
    pass.error(pass.form.errors.fork_is_tip);
    return false;
  }
  if (hand_over_arm(Q, T, false)) {
    set_piece_tree_id(T, T->tree_id);
    pass.case_line(row, " 1.");
  }
  return true;
}

void node_target(Pass& pass, virtual_node* T, virtual_node* A, const std::vector<double>& row) {
  if (!pass.tree_is_main(A->tree_id)) return;
  pass.check_file(T, row);
  bool twins = false;
  if (twin_forks(pass, T, A, twins)) return;
  if (!twins && nearby_fork(pass, T, A, row)) return;
  direction_junction_insert(pass, T, A, row);
}

void branch_target(Pass& pass, virtual_node* T, const std::vector<double>& row) {
  if (!pass.tree_is_main(row[5])) return;
  pass.check_file(T, row);
  if (row[6] < 6) branch_insert(pass, T, row);
}

}  // namespace
}  // namespace junction

bool PipeLine::modify(Joint& joint) {
  junction::walk_main_trees(joint, junction::modify_form(), junction::node_target, junction::branch_target);
  return true;
}
