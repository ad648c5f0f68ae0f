// The walk of the junction corrections: every series of every main tree down
// to its tip, one series per turn, each tip's nearest place of another tree
// found by the strict search and handed to the pass form's handlers.

#include "pipeline/operators/junction_pass.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "pipeline/pipe_line.h"
#include "utility/console_colors.h"

namespace junction {

// Passes on the whole walking state. walk_main_trees loops until forks is empty, so the walk can
// end only if this call drains that list.
void Pass::advance() { PipeLine::check_branch_path(joint, forks, steps, chain, marks, tree); }

void Pass::case_line(const std::vector<double>& row, const char* label) const {
  std::cout << tree << " " << row[5] << " " << steps << label << std::endl;
}

void Pass::error(int line) const { std::cout << error_in_line(line, form.where); }

// Takes the index as a double, the form in which rows hold it. The negated comparison turns away
// NaN as well as the -1 of an unfilled row, and both bounds are tested before the cast.
bool Pass::tree_is_main(double index) const {
  if (!(index >= 0) || index >= static_cast<double>(joint.trees.size())) return false;
  const virtual_tree& t = joint.trees[static_cast<std::size_t>(index)];
  return !t.heads.empty() && t.heads[0] != nullptr && t.heads[0]->is_main;
}

void Pass::check_file(const virtual_node* tip, const std::vector<double>& row) {
  // Counts calls rather than written files, since it moves on even when a return below skips the
  // writing.
  const int counter = file_counter++;
  const std::string& res = joint_param().global_res_dir;
  if (res.empty()) return;
  // The result folder names a prefix, as for every other file of the run.
  const std::string folder = res + "save_check/";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return;
  char target[64];
  std::snprintf(target, sizeof target, "%f", row[5]);
  // In tree 2, the first call with row[5] = 3 and steps = 5 gives "2_1_3.000000_5_ssss.swc".
  const std::string name = std::to_string(tree) + "_" + std::to_string(counter) + "_" + target + "_" +
                           std::to_string(steps) + "_ssss.swc";
  const std::string path = folder + name;
  std::ofstream out(path, std::ios::trunc);
  if (!out) {
    report_unwritable(path);
    return;
  }
  const Eigen::Vector3d& p = tip->pos;
  out << "1 0 " << p.x() << " " << p.y() << " " << p.z() << " 1 -1\n";
  out << "2 0 " << p.x() << " " << p.y() << " " << p.z() << " 1 1\n";
  out << "\n";
  // A failed write may show only once the buffer is emptied, so the stream is tested after the
  // flush.
  if (!out.flush()) report_unwritable(path);
}

namespace {

bool is_joined(const Pass& pass, int index) {
  for (int j : pass.joined)
    if (j == index) return true;
  return false;
}

// One turn on the chain's tip; the caller advances once afterwards.
void turn(Pass& pass, NodeTarget node_target, BranchTarget branch_target) {
  Joint& joint = pass.joint;
  virtual_node* F = pass.forks.front();
  // Cleared on every turn so that no earlier fork's answer survives; branch_insert reads it before
  // adding a new node.
  pass.junction_flag = false;
  if (F->parent != nullptr && counted_left(F) != nullptr && counted_right(F) != nullptr)
    pass.junction_flag = score(Joint::node_direction(joint, F, 0), Joint::node_direction(joint, F, 2)) < 0;
  virtual_node* T = pass.chain.back();
  if (counted_left(T) != nullptr || counted_right(T) != nullptr) {
    pass.error(pass.form.errors.tip_has_child);
    return;
  }
  std::vector<double> row(7, -1.0);
  if (!Joint::search_for_node_target_strict(joint, T, pass.tree, 40, 4.0, row, true, 4.0, 0, false)) return;
  // Written as a negation so that NaN is refused too.
  if (!(row[5] < static_cast<double>(joint.trees.size()))) return;
  const std::size_t phy = static_cast<std::size_t>(row[0]);
  virtual_node* A = Joint::check_if_node(joint.skel.phy_trees[phy], static_cast<int>(row[1]), static_cast<int>(row[2]));
  // A place without a node, or whose node carries the walked tree's own id, goes to the branch
  // handler.
  if (A != nullptr && A->tree_id != pass.tree) {
    node_target(pass, T, A, row);
  } else {
    branch_target(pass, T, row);
  }
}

}  // namespace

void walk_main_trees(Joint& joint, const Form& form, NodeTarget node_target, BranchTarget branch_target) {
  Pass pass(joint, form);
  for (std::size_t j = 0; j < joint.trees.size(); ++j) {
    const virtual_tree& tree = joint.trees[j];
    if (tree.heads.empty() || tree.heads[0] == nullptr || !tree.heads[0]->is_main) continue;
    // A main tree that an earlier tip took in whole is walked as part of it.
    if (is_joined(pass, static_cast<int>(j))) continue;
    // The head is copied out here, and the tree reference is not used again once the turns begin,
    // so handlers may change the tree list.
    virtual_node* H = tree.heads[0];
    pass.tree = static_cast<int>(j);
    pass.file_counter = 1;
    pass.forks.assign(1, H);
    pass.marks.assign(1, true);
    pass.chain.clear();
    Merge_Tree::collect_chain(H, pass.forks, pass.chain, 1);
    // Keeps marks parallel to forks: the head's mark is true, and forks added by collect_chain
    // start as false.
    pass.marks.resize(pass.forks.size(), false);
    while (!pass.forks.empty()) {
      if (!pass.chain.empty()) turn(pass, node_target, branch_target);
      // Runs after an empty chain or an early return from turn as well; otherwise the same fork
      // would come up forever.
      pass.advance();
    }
  }
  // Erasing waits until all walks are over, because j, pass.joined and the tree ids are positions
  // in this list.
  Joint::erase_trees(joint.trees, pass.joined);
  link_attach_requests(joint);
}

// Tries the junction cuts first and falls back to the insert-target test, then to a plain
// tip-to-tip link. A cut that is not possible changes nothing and lets the next attempt run.
void direction_junction_insert(Pass& pass, virtual_node* T, virtual_node* A, const std::vector<double>& row) {
  Joint& joint = pass.joint;
  const Form& form = pass.form;
  const Eigen::Vector3d ta = Joint::node_direction(joint, T, 0);
  const Eigen::Vector3d aa = Joint::node_direction(joint, A, 0);
  if (is_zero(ta) || is_zero(aa)) return;
  // Either good alignment or a short reach is enough: a score of 0.5 passes with row[6] = 3 but
  // not with 5, while 0.9 passes with both.
  if (score(ta, aa) <= 0.86 && row[6] >= 4) return;

  // Junction analysis: a cut at T's fork, or at the fork of the target
  // tree's nearest leaf.
  virtual_node* S = Merge_Tree::series_head(T);
  int code = 0;
  const bool c = S != nullptr && Joint::check_if_junction_node(joint, S, Eigen::Matrix3Xd(), code);
  const DistancePair& dist = joint_param().connect_dist;
  std::vector<double> row2(7, -1.0);
  virtual_node* E = Joint::search_for_neareast_node(joint, T, T->tree_id, 100, dist.first, dist.second, row2);
  const bool leaf = E != nullptr && counted_left(E) == nullptr && counted_right(E) == nullptr;

  // The tip-side cut into A; true when the turn is done.
  auto tip_side = [&](const std::array<int, 3>& errors, int first_case) {
    const Cut cut = plan_cut(S, code, T);
    // A piece that contains A cannot be hung below A without closing a loop. Returning false
    // leaves the turn open for the insert-target test.
    if (!cut.valid || in_piece(cut, A)) return false;
    static const char* const labels[] = {" 2.", " 3.", " 4.", " 5.", " 6.", " 7.", " 8.", " 9.", " 10."};
    // An occupied right side ends the turn before make_cut, so nothing has been detached when the
    // error is printed.
    if (counted_right(A) != nullptr) {
      std::cout << "need check ";
      pass.error(errors[static_cast<std::size_t>(code - 1)]);
      return true;
    }
    virtual_node* L = make_cut(joint, cut);
    if (counted_left(A) == nullptr) {
      A->left = L;
    } else {
      A->right = L;
    }
    L->parent = A;
    // With first_case 2, codes 1 to 3 pick " 2." to " 4."; with 8 they pick " 8." to " 10.". The
    // labels between belong to the cut on the leaf's side.
    pass.case_line(row, labels[first_case - 2 + code - 1]);
    if (!form.between_main) set_piece_tree_id(A, A->tree_id);
    return true;
  };

  if (leaf) {
    if (E->tree_id != static_cast<int>(row[5])) {
      // The turn ends here with its one advance, so no series is skipped.
      pass.error(form.errors.leaf_in_other_tree);
      return;
    }
    virtual_node* SE = Merge_Tree::series_head(E);
    int code_e = 0;
    const bool ce = SE != nullptr && Joint::check_if_junction_node(joint, SE, Eigen::Matrix3Xd(), code_e);
    // A cut is made only when exactly one side has a junction. With both or neither, control drops
    // to the insert-target test.
    if (c && !ce) {
      if (tip_side(form.errors.cut_with_leaf, 2)) return;
    } else if (ce && !c) {
      const Cut cut = plan_cut(SE, code_e, E);
      // The mirror of tip_side: the piece cut on E's side hangs under T, so T must lie outside it
      // and have its left side free.
      if (cut.valid && !in_piece(cut, T) && counted_left(T) == nullptr) {
        static const char* const labels[] = {" 5.", " 6.", " 7."};
        virtual_node* L = make_cut(joint, cut);
        L->parent = T;
        T->left = L;
        if (!form.between_main) set_piece_tree_id(T, T->tree_id);
        pass.case_line(row, labels[code_e - 1]);
        return;
      }
    }
  } else if (c) {
    if (tip_side(form.errors.cut_without_leaf, 8)) return;
  }

  // Insert-target test.
  int gcode = -1;
  virtual_node* G = Joint::check_if_insert_target(joint, T, row, gcode);
  if (G == nullptr) {
    // Without an insert target only two tips can be linked, so A must have no counted child.
    if (counted_left(A) != nullptr || counted_right(A) != nullptr) return;
    const bool bT = Joint::back_check_branch(joint, T);
    const bool bA = Joint::back_check_branch(joint, A);
    virtual_node* ST = Merge_Tree::series_head(T);
    virtual_node* SA = Merge_Tree::series_head(A);
    // The pass between main trees links without asking for a fork above.
    const bool t_under_a = bT && !bA && (form.between_main || (ST != nullptr && ST->parent != nullptr));
    const bool a_under_t = !bT && bA && (form.between_main || (SA != nullptr && SA->parent != nullptr));
    // Both tests come before any change: lies_below prevents a cycle, and the side series is
    // broken before T->parent is overwritten.
    if (t_under_a && !lies_below(A, T) && may_break_side_series(T)) {
      Joint::break_side_series(joint, T);
      T->parent = A;
      A->left = T;
      set_piece_tree_id(A, A->tree_id);
    } else if (a_under_t && !lies_below(T, A) && may_break_side_series(A)) {
      Joint::break_side_series(joint, A);
      A->parent = T;
      T->left = A;
      set_piece_tree_id(T, T->tree_id);
    }
    return;
  }
  // Other codes change nothing here; code 4 is acted on only in branch_insert.
  if ((gcode == 1 || gcode == 2) && hand_over_arm(G, T, gcode == 1)) {
    set_piece_tree_id(T, pass.tree);
    pass.case_line(row, gcode == 1 ? " 11." : " 12.");
  }
}

// Serves a target place with no usable node. An insert target, when found, settles the turn
// whatever its code; only without one may a new node be put into the branch.
void branch_insert(Pass& pass, virtual_node* T, const std::vector<double>& row) {
  Joint& joint = pass.joint;
  int gcode = -1;
  virtual_node* G = Joint::check_if_insert_target(joint, T, row, gcode);
  if (G != nullptr) {
    if (G->tree_id != static_cast<int>(row[5])) {
      pass.error(pass.form.errors.insert_target_other_tree);
      return;
    }
    if (gcode == 1 || gcode == 2) {
      if (!hand_over_arm(G, T, gcode == 1)) return;
      set_piece_tree_id(T, pass.tree);
      pass.case_line(row, gcode == 1 ? " 13." : " 14.");
    } else if (gcode == 4) {
      if (middle_node(pass, T, G, row)) pass.case_line(row, " 15.");
    }
    return;
  }
  // Set by turn from the front fork: a negative score between its directions 0 and 2 is required
  // before the path is altered.
  if (!pass.junction_flag) return;
  PipeLine::fix_forks_on_path(joint, Merge_Tree::series_head(T), T);
  if (Joint::insert_new_node_1_by_row(joint, T, row, 1)) {
    if (!pass.form.between_main) set_piece_tree_id(T, static_cast<int>(row[5]));
    pass.case_line(row, " 16.");
  } else {
    pass.error(pass.form.errors.insert_after_repair);
    // The forks on the path have already been worked on by now, so the failed insertion is
    // followed by keeping T's series as a tree.
    keep_as_tree(joint, T);
  }
}

}  // namespace junction
