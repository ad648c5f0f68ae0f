#pragma once
// The walk over the tips of the main trees that the two junction corrections
// share (PipeLine::modify and PipeLine::step_correct_between_main), with the
// pieces both use at a meeting point: the arm hand-over, the two cuts, the
// middle node and the insert-target test. The two passes differ only in the
// names of their error lines, in when they write check files and in which
// changes renumber tree ids; a Form carries those differences.
//
// Internal to the pipeline library.

#include <array>
#include <vector>

#include "joint/joint.h"

namespace junction {

// The error line numbers of one pass form.
struct ErrorLines {
  int tip_has_child = 0;
  int leaf_in_other_tree = 0;
  int fork_is_tip = 0;
  std::array<int, 3> cut_with_leaf{};     // tip-side cut beside a leaf of the target tree
  std::array<int, 3> cut_without_leaf{};  // tip-side cut with no such leaf
  int insert_target_other_tree = 0;
  int insert_after_repair = 0;
};

struct Form {
  const char* where = "";
  ErrorLines errors;
  // The correction between main trees: its cuts keep tree ids, and its loose
  // tip and leaf are linked without asking whether their series hang on a fork.
  bool between_main = false;
  // Off: a tip's target in a tree that is not main is recorded on that
  // tree's head as an attach request.
  bool main_only = true;
};

// The state of one call: the walk state of the main tree being walked, the
// step counter over all trees and the trees that were joined whole into
// another (erased when the walk ends, so indices stay valid meanwhile).
class Pass {
public:
  Pass(Joint& joint, const Form& form) : joint(joint), form(form) {}

  Joint& joint;
  const Form& form;
  int steps = 0;
  int tree = -1;
  int file_counter = 1;
  std::vector<virtual_node*> forks;
  std::vector<virtual_node*> chain;
  std::vector<bool> marks;
  bool junction_flag = false;  // the fork whose series is walked is a sharp junction
  std::vector<int> joined;

  // The fork-list step: the next series of the tree (one per turn).
  void advance();
  // "<tree> <row[5]> <steps><label>" on a line.
  void case_line(const std::vector<double>& row, const char* label) const;
  void error(int line) const;
  // The two-point marker at the tip, into global_res_dir + "save_check/"
  // only when that folder exists. The counter moves on either way.
  void check_file(const virtual_node* tip, const std::vector<double>& row);
  // Whether `index` names a tree whose first head is main (false outside the list).
  bool tree_is_main(double index) const;
  bool mark0() const { return marks.empty() || marks.front(); }
};

// What a pass does with the tip T and the found place (row) after the walk's
// search: A is the node at the place when it lies in another tree.
using NodeTarget = void (*)(Pass& pass, virtual_node* T, virtual_node* A, const std::vector<double>& row);
using BranchTarget = void (*)(Pass& pass, virtual_node* T, const std::vector<double>& row);

// Walks every series of every main tree to its tip, handing each found place
// to the pass's handlers, then erases the trees joined whole and runs the
// closing pass.
void walk_main_trees(Joint& joint, const Form& form, NodeTarget node_target, BranchTarget branch_target);

// Links each tree that holds exactly one attach request to the main-tree tip
// that found it, erases the linked trees and renumbers.
void link_attach_requests(Joint& joint);

// The direction test, the junction analysis and the insert-target test at a
// node target A.
void direction_junction_insert(Pass& pass, virtual_node* T, virtual_node* A, const std::vector<double>& row);

// The insert at a branch target of a main tree: the insert-target cases
// " 13." to " 15." at a fork near the place, else, below a sharp junction,
// T's fibre re-paired and cut loose at its fork and inserted there (" 16.").
void branch_insert(Pass& pass, virtual_node* T, const std::vector<double>& row);

// A piece cut loose that could not be linked: a tree of its own rooted at `root`.
void keep_as_tree(Joint& joint, virtual_node* root);

// ---- the pieces (pipeline_junction_cuts.cpp) ----

// node->tree_id and every node below it := id.
void set_piece_tree_id(virtual_node* node, int id);

// Hands fork K's second arm (first arm with `swap`, after swapping K's
// children) over to the tip T through a partner copy of K. False, nothing
// changed, when K lacks that arm, T has a first child or T lies below it.
bool hand_over_arm(virtual_node* K, virtual_node* T, bool swap);

// The cut of the fibre that enters a tree at fork S through S's second child
// (the series ending at `end`) and leaves it through N's side arm, N being
// S's parent (code 1) or first child (2; 3 with N's arms exchanged).
struct Cut {
  virtual_node* S = nullptr;
  virtual_node* N = nullptr;
  virtual_node* X = nullptr;  // S's second child: the top of end's series
  virtual_node* R = nullptr;  // N's arm that goes with it
  virtual_node* end = nullptr;
  int code = 0;
  bool valid = false;
};
Cut plan_cut(virtual_node* S, int code, virtual_node* end);
// Whether n lies in the piece the cut moves.
bool in_piece(const Cut& cut, const virtual_node* n);
// Makes the planned cut: one piece rooted at `end`, end's series reversed
// into the copy of S, then the copy of N and N's arm (the arm exchange of
// S and N). Returns `end`.
virtual_node* make_cut(Joint& joint, const Cut& cut);

// The middle-node case at a crossing split into forks G and G's first child:
// their side arms become one fibre through partner copies, and T leads, from
// a new node at the row's place, the piece holding that place (the fibre, or
// the whole target tree, which then counts as joined). A fibre that the new
// node does not lie on becomes a tree of its own. False, nothing changed,
// when no node can be made there or T would come to hang below itself.
bool middle_node(Pass& pass, virtual_node* T, virtual_node* G, const std::vector<double>& row);

// Whether Joint::break_side_series takes x: x hangs on a fork, or on a
// root's own series where the root has no second child.
bool may_break_side_series(virtual_node* x);

// The root above n.
virtual_node* root_of(virtual_node* n);
// Whether `top` lies on the parent chain of n (n itself included).
bool lies_below(const virtual_node* n, const virtual_node* top);

// s(u, v) of the passes: 1 when the arms continue each other.
inline double score(const Eigen::Vector3d& u, const Eigen::Vector3d& v) { return -u.dot(v); }
inline bool is_zero(const Eigen::Vector3d& v) { return v.x() == 0 && v.y() == 0 && v.z() == 0; }

}  // namespace junction
