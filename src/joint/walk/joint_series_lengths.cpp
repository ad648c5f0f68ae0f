// Lengths and counts of series in point steps, the distance between a node's
// two positions, the point where a node's segment toward a side starts, and
// the test whether a node's series runs backward.

#include "joint/joint.h"

#include <cmath>
#include <deque>
#include <iostream>
#include <vector>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

// Point steps of the link between two linked nodes; 0 when they share no branch.
int link_steps(const virtual_node* a, const virtual_node* b) {
  // The non-fatal form is used, so an unlinked pair adds nothing instead of ending the stage. A
  // link from point 12 to point 5 counts 7 steps.
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(a, b, false);
  return s.tree == -1 ? 0 : std::abs(s.from - s.to);
}

// Sum of the link lengths from n down its counted first children.
int series_steps_from(const virtual_node* n, const char* where) {
  // n trails c by one node, so each round measures the link just crossed. A node without a first
  // child gives 0.
  int sum = 0;
  WalkGuard guard(where);
  for (const virtual_node* c = Joint::node_left_child(n); c != nullptr; c = Joint::node_left_child(c)) {
    guard.step();
    sum += link_steps(n, c);
    n = c;
  }
  return sum;
}

}  // namespace

// Flag 0 takes the first child and any other value the second. The link to that child is added
// separately because series_steps_from starts below the node it is given: a link of 4 followed by
// links of 3 and 5 gives 12.
int Joint::calc_branch_length(const virtual_node* n, int flag) {
  const virtual_node* c = flag == 0 ? node_left_child(n) : node_right_child(n);
  if (c == nullptr) return 0;
  return link_steps(n, c) + series_steps_from(c, "Joint::calc_branch_length");
}

int Joint::calc_series_length(const virtual_node* n) { return series_steps_from(n, "Joint::calc_series_length"); }

// Counts one series for the head and one for each fork reached. A head chain with two forks, one
// of whose side chains holds another fork, gives 1 + 2 + 1 = 4, and a lone head gives 1. With
// several heads the message is printed and the first head's tree is counted.
int Joint::calc_branch_num(const virtual_tree& tree) {
  if (tree.heads.empty()) return 0;
  if (tree.heads.size() != 1 || tree.heads[0] == nullptr) {
    std::cout << red << "wrong with header. " << reset << std::endl;
    std::cout << error_in_line(1209, "Joint::calc_branch_num");
  }
  virtual_node* head = tree.heads[0];
  if (head == nullptr) return 0;
  std::vector<virtual_node*> forks;
  std::vector<virtual_node*> chain;
  // Side 1 takes the head's left chain, while the forks below are walked with side 2, their right
  // chain.
  Merge_Tree::collect_chain_inclusive(head, forks, chain, 1);
  std::deque<virtual_node*> queue(forks.begin(), forks.end());
  int count = 1;
  WalkGuard guard("Joint::calc_branch_num");
  while (!queue.empty()) {
    guard.step();
    virtual_node* fork = queue.front();
    queue.pop_front();
    // The collector appends, so both lists are emptied first; otherwise earlier forks would be
    // queued again.
    forks.clear();
    chain.clear();
    Merge_Tree::collect_chain_inclusive(fork, forks, chain, 2);
    queue.insert(queue.end(), forks.begin(), forks.end());
    ++count;
  }
  return count;
}

void Joint::update_branch_num(std::vector<virtual_tree>& trees, bool print) {
  for (std::size_t i = 0; i < trees.size(); ++i) {
    trees[i].branch_num = calc_branch_num(trees[i]);
    if (print) std::cout << i << " " << trees[i].branch_num << std::endl;
  }
}

// Walks the series on the chosen side of n and counts the side branches hanging from its nodes; a
// side branch on n itself is not counted.
int Joint::calc_side_branch_num(const virtual_node* n, int flag) {
  const virtual_node* q = flag == 0 ? node_left_child(n) : node_right_child(n);
  int count = 0;
  WalkGuard guard("Joint::calc_side_branch_num");
  for (; q != nullptr; q = node_left_child(q)) {
    guard.step();
    const virtual_node* s = node_right_child(q);
    if (s == nullptr) continue;
    // A side child that has a first child of its own counts whatever its length.
    if (node_left_child(s) != nullptr) {
      ++count;
      continue;
    }
    // A side branch of a single link counts from 10 points on.
    const seg_id link = Merge_Tree::obtain_seg_id_in_trees2(q, 2);
    // A link from point 3 to 13 has 10 steps and counts, one from 3 to 12 does not.
    if (link.tree != -1 && std::abs(link.from - link.to) >= 10) ++count;
  }
  return count;
}

// When either position is unset, length keeps its old value, so the result must be tested before
// it is used.
bool Joint::link_length(const virtual_node* node, double& length) {
  if (node->pos.x() == kUnsetCoordinate || node->pos2.x() == kUnsetCoordinate) return false;
  length = (node->pos - node->pos2).norm();
  return true;
}

// Returns the first point of the nearest segment found toward the side, moving on node by node
// while the lookup finds none. The point (-1, -1, -1) means that the side is out of range or
// nothing was found.
Eigen::Vector3d Joint::obtain_side_pts(const Joint& joint, virtual_node* p, int side) {
  const Eigen::Vector3d none(-1, -1, -1);
  if (side < 0 || side > 2) return none;
  WalkGuard guard("Joint::obtain_side_pts");
  while (p != nullptr) {
    guard.step();
    const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(p, side);
    if (s.tree != -1) {
      const Eigen::Matrix3Xd run = Merge_Tree::obtain_pts_by_branch(joint, s);
      return run.cols() > 0 ? Eigen::Vector3d(run.col(0)) : none;
    }
    if (side == 0) {
      p = p->parent;
    } else {
      p = side == 1 ? node_left_child(p) : node_right_child(p);
      // Only the first step may go to a second child; from there the series continues along first
      // children.
      side = 1;
    }
  }
  return none;
}

bool Joint::back_check_branch(const Joint& joint, virtual_node* n) {
  // A negative score settles the answer, so the fork is looked at only when the score gives no
  // sign of a backward run.
  if (check_direction_with_score(joint.skel, n, 0) < 0) return true;
  virtual_node* fork = Merge_Tree::series_head(n);
  if (n->parent == nullptr || fork == nullptr || node_left_child(fork) == nullptr ||
      node_right_child(fork) == nullptr) {
    std::cout << error_in_line(22, "Joint::back_check_branch");
    return false;
  }
  // Compares the fork's direction toward its parent with that toward its second child. For unit
  // vectors, a product below -0.5 means more than 120 degrees between them.
  return node_direction(joint, fork, 0).dot(node_direction(joint, fork, 2)) < -0.5;
}
