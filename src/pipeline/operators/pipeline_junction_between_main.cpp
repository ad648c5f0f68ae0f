// The correction between main trees: the junction correction's walk run once
// as a step of the chain. A fork hit directly hands the arm that continues
// the tip over to it; a sharp junction above the tip cuts the tip's fibre
// out before it is inserted into the other tree; targets in trees that are
// not main can be recorded as attach requests for the closing pass.

#include "pipeline/pipe_line.h"

#include <algorithm>
#include <iostream>

#include "joint/merge_tree.h"
#include "pipeline/operators/junction_pass.h"

namespace junction {
namespace {

Form between_form(bool main_only) {
  Form f;
  f.main_only = main_only;
  f.where = "PipeLine::step_correct_between_main";
  f.between_main = true;
  f.errors.tip_has_child = 5278;
  f.errors.leaf_in_other_tree = 5499;
  f.errors.cut_with_leaf = {5546, 5591, 5638};
  f.errors.cut_without_leaf = {5790, 5836, 5883};
  f.errors.insert_target_other_tree = 6163;
  f.errors.insert_after_repair = 6294;
  return f;
}

const std::array<int, 3> kSharpCutInsertFailed{6061, 6100, 6140};

void node_target(Pass& pass, virtual_node* T, virtual_node* A, const std::vector<double>& row) {
  Joint& joint = pass.joint;
  const bool target_main = pass.tree_is_main(A->tree_id);
  if (target_main || !pass.form.main_only) pass.check_file(T, row);
  if (!target_main) {
    if (!pass.form.main_only && A->tree_id >= 0 && A->tree_id < static_cast<int>(joint.trees.size())) {
      virtual_tree& tree = joint.trees[static_cast<std::size_t>(A->tree_id)];
      if (!tree.heads.empty() && tree.heads[0] != nullptr) {
        tree.heads[0]->attach_to.push_back(T);
        tree.heads[0]->attach_from.push_back(A);
      }
    }
    return;
  }
  if (counted_left(A) == nullptr || counted_right(A) == nullptr) {
    direction_junction_insert(pass, T, A, row);
    return;
  }
  const Eigen::Vector3d t = Joint::node_direction(joint, T, 0);
  const Eigen::Vector3d a0 = Joint::node_direction(joint, A, 0);
  const Eigen::Vector3d a1 = Joint::node_direction(joint, A, 1);
  const Eigen::Vector3d a2 = Joint::node_direction(joint, A, 2);
  const double st1 = score(t, a1), st2 = score(t, a2), sp1 = score(a0, a1), sp2 = score(a0, a2);
  if (st1 + sp2 > sp1 + st2) {
    if (std::min(sp2, st1) <= 0) {
      if (!pass.mark0()) pass.case_line(row, " -1.");
    } else if (hand_over_arm(A, T, true)) {
      pass.case_line(row, " 0.");
    }
    return;
  }
  if (std::min(sp1, st2) <= 0) {
    if (!pass.mark0()) pass.case_line(row, " -1.");
  } else if (hand_over_arm(A, T, false)) {
    set_piece_tree_id(T, T->tree_id);
    pass.case_line(row, " 1.");
  }
}

void branch_target(Pass& pass, virtual_node* T, const std::vector<double>& row) {
  Joint& joint = pass.joint;
  if (!(row[6] < 6 && row[5] < static_cast<double>(joint.trees.size()) && row[5] != -1)) return;
  std::cout << row[5] << std::endl;
  if (!pass.tree_is_main(row[5])) return;
  virtual_node* S = Merge_Tree::series_head(T);
  int code = 0;
  if (S != nullptr && score(Joint::node_direction(joint, S, 0), Joint::node_direction(joint, S, 2)) < -0.5 &&
      Joint::check_if_junction_node(joint, S, Eigen::Matrix3Xd(), code) && code >= 1 && code <= 3) {
    const Cut cut = plan_cut(S, code, T);
    if (cut.valid) {
      make_cut(joint, cut);
      if (Joint::insert_new_node_1_by_row(joint, T, row, 1)) {
        pass.case_line(row, " 16.");
      } else {
        pass.error(kSharpCutInsertFailed[static_cast<std::size_t>(code - 1)]);
        keep_as_tree(joint, T);
      }
      return;
    }
  }
  branch_insert(pass, T, row);
}

}  // namespace
}  // namespace junction

void PipeLine::step_correct_between_main(Joint& joint, std::string /*step_name*/, bool main_only) {
  const junction::Form form = junction::between_form(main_only);
  junction::walk_main_trees(joint, form, junction::node_target, junction::branch_target);
}
