// Pairing the tree ends of two patches across their shared face: the joining
// cost of two ends, the cost matrix and the assignment passes that link the
// chosen pairs.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "dataobjects/lapjv.h"
#include "joint/io/debug_folder.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// The joining cost is written with this value of pi.
constexpr double kPi = 3.1415;

// Cost of leaving an end to a dummy: a real pair is linked only below it.
constexpr double kDummyCost = 20.0;

// acos over a rounded dot product: arguments just past +-1 are clamped, so
// exactly opposed ends cost 0 and never NaN.
double safe_acos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

double turn(double x) { return (kPi - safe_acos(x)) / kPi; }

// The end run of a boundary node: toward its parent, or toward its first
// child when it is a head. False when the node shares no branch with it.
bool end_run(const Joint::connect_patches& record, virtual_node* n, Eigen::Matrix3Xd& run) {
  const virtual_node* other = n->parent ? n->parent.get() : Joint::node_left_child(n);
  if (!other) return false;
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(n, other, false);
  if (s.tree == -1) return false;
  run = Merge_Tree::obtain_pts_by_branch(record.skel_a, s);
  return true;
}

void write_obj(const Eigen::Matrix3Xd& run, const char* name) {
  const std::filesystem::path folder = existing_debug_folder();
  if (folder.empty()) return;
  std::ofstream out(folder / name);
  for (Eigen::Index k = 0; k < run.cols(); ++k)
    out << "v " << run(0, k) << " " << run(1, k) << " " << run(2, k) << "\n";
}


// What the cost needs of one boundary node: whether it has an end segment and
// the direction in which its fibre leaves it.
struct EndDirection {
  bool has_segment = false;
  Eigen::Vector3d dir = Eigen::Vector3d::Zero();
};

EndDirection end_direction(const Joint::connect_patches& record, virtual_node* n, const char* debug_file) {
  EndDirection end;
  Eigen::Matrix3Xd run;
  end.has_segment = end_run(record, n, run);
  if (!end.has_segment) return end;
  if (debug_file) write_obj(run, debug_file);
  end.dir = Joint::run_direction(run);
  return end;
}

void check_position(const virtual_node* n, int error_line) {
  if (n->pos.x() == kUnsetCoordinate) fail_stage(error_in_line(error_line, "Joint::compute_distance2"));
}

double pair_cost(const virtual_node* a, const virtual_node* b, const EndDirection& ea, const EndDirection& eb) {
  if (!ea.has_segment || !eb.has_segment) return 1000.0;
  const double d = (a->pos - b->pos).norm();
  if (d <= 2.0) return 0.0;
  const double dot = ea.dir.dot(eb.dir);
  if (dot > 0.86) return 1000.0;  // both ends point the same way
  if (d < 5.0) return 30.0 * (1.0 - turn(-dot));
  if (d < 8.0) {
    // The opposition of the two end directions weighs two thirds, the way
    // b's end faces a one third.
    const Eigen::Vector3d u = (b->pos - a->pos) / d;
    return 30.0 * (1.0 - (turn(-u.dot(eb.dir)) + 2.0 * turn(-dot)) / 3.0);
  }
  return 1000.0;
}

}  // namespace

double Joint::compute_distance2(const connect_patches& record, virtual_node* a, virtual_node* b, bool debug) {
  check_position(a, 3727);
  check_position(b, 3732);
  const EndDirection ea = end_direction(record, a, debug ? "0.obj" : nullptr);
  if (!ea.has_segment) return 1000.0;
  const EndDirection eb = end_direction(record, b, debug ? "1.obj" : nullptr);
  return pair_cost(a, b, ea, eb);
}

// The same costs as compute_distance2 pair by pair, with each end's direction
// measured once instead of once per pair.
void Joint::connect_patches::cost_matrix(std::vector<virtual_node*> list_a, std::vector<virtual_node*> list_b,
                                         Eigen::MatrixXd& cost) const {
  const Eigen::Index m = static_cast<Eigen::Index>(list_a.size());
  const Eigen::Index k = static_cast<Eigen::Index>(list_b.size());
  cost.setConstant(m + k, m + k, 40.0);
  if (m == 0 || k == 0) return;
  // The first unset position in pair order fails: A's first node, any of B's
  // (met along the first row), then A's later nodes.
  check_position(list_a[0], 3727);
  for (const virtual_node* n : list_b) check_position(n, 3732);
  for (const virtual_node* n : list_a) check_position(n, 3727);

  std::vector<EndDirection> ends_a, ends_b;
  for (virtual_node* n : list_a) ends_a.push_back(end_direction(*this, n, nullptr));
  for (virtual_node* n : list_b) ends_b.push_back(end_direction(*this, n, nullptr));
  for (Eigen::Index i = 0; i < m; ++i)
    for (Eigen::Index j = 0; j < k; ++j) cost(i, j) = pair_cost(list_a[i], list_b[j], ends_a[i], ends_b[j]);
}

void Joint::connect_patches::connect_boundary_nodes(const std::vector<virtual_node*>& list_a,
                                                    const std::vector<virtual_node*>& list_b,
                                                    const Eigen::MatrixXd& cost) {
  std::vector<int> ia(list_a.size()), ib(list_b.size());
  for (std::size_t i = 0; i < ia.size(); ++i) ia[i] = static_cast<int>(i);
  for (std::size_t j = 0; j < ib.size(); ++j) ib[j] = static_cast<int>(j);

  Merge_Tree::check_pair_node(trees_a);
  Merge_Tree::check_pair_node(trees_b);
  Merge_Tree::update_tree_headers(trees_a);
  Merge_Tree::update_tree_headers(trees_b);

  for (const std::vector<virtual_tree>* set : {&trees_a, &trees_b})
    for (const virtual_tree& tree : *set)
      for (virtual_node* head : tree.heads) trees_out.emplace_back(head);
  Update_tree_nodes(trees_out, "");

  // Each pass pairs the remaining ends by assignment; a tree takes part in at
  // most one link per pass, so later passes pick up what was left.
  bool linked = true;
  while (linked && !ia.empty() && !ib.empty()) {
    linked = false;
    const int a = static_cast<int>(ia.size()), b = static_cast<int>(ib.size());
    const int side = a + b;
    Eigen::MatrixXd s = Eigen::MatrixXd::Constant(side, side, kDummyCost);
    for (int l = 0; l < a; ++l)
      for (int c = 0; c < b; ++c) s(l, c) = cost(ia[l], ib[c]);
    std::vector<int> rowsol(side), colsol(side);
    std::vector<double> u(side), v(side);
    lapjv(side, s, rowsol.data(), colsol.data(), u.data(), v.data());

    std::vector<int> used, done_a, done_b;
    for (int l = 0; l < a; ++l) {
      const int c = rowsol[l];
      if (c < 0 || c >= b) continue;
      virtual_node* p = list_a[ia[l]];
      virtual_node* q = list_b[ib[c]];
      if (p->tree_id == q->tree_id || contains_id(p->tree_id, used) || contains_id(q->tree_id, used)) continue;
      used.push_back(p->tree_id);
      used.push_back(q->tree_id);
      const link_result result = connect_nodes(p, q);
      if (result.code == 3 && result.head) trees_out.emplace_back(result.head);
      done_a.push_back(l);
      done_b.push_back(c);
      linked = true;
    }
    Merge_Tree::update_tree_headers(trees_out);
    Update_tree_nodes(trees_out, "");
    erase_items_by_index(ia, done_a);
    erase_items_by_index(ib, done_b);
  }
  Merge_Tree::check_pair_node(trees_out);
}
