// Arm exchanges between two forks: one arm is cut off each fork and the two
// are joined into one series through partner copies of the forks, so that
// the arms of a crossing that were paired wrongly continue each other.

#include "pipeline/pipe_line.h"

#include <sstream>

#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

[[noreturn]] void refuse(const char* where, const char* why) {
  std::ostringstream line;
  line << red << where << ": " << why << reset << "\n";
  fail_stage(line.str());
}

// c lies in the subtree whose top is `arm`.
bool lies_below(const virtual_node* c, const virtual_node* arm, const char* where) {
  WalkGuard guard(where);
  for (const virtual_node* n = c; n != nullptr; n = n->parent) {
    if (n == arm) return true;
    guard.step();
  }
  return false;
}

// Steps 2 to 6 shared by the two exchanges that end at c: `arm` (a's arm
// taken) is already known to be a counted child of a, b2 of b.
void join_through_copies(Joint& joint, virtual_node* a, virtual_node* arm, bool arm_is_first, virtual_node* b,
                         virtual_node* c) {
  virtual_node* b2 = b->right;
  virtual_node* a_copy = copy_node(a);
  virtual_node* b_copy = copy_node(b);
  if (arm_is_first) {
    a->left = nullptr;
  } else {
    a->right = nullptr;
  }
  b->right = nullptr;
  arm->parent = a_copy;
  a_copy->parent = nullptr;
  a_copy->left = arm;
  int mode = -1;
  Joint::break_at_node(joint, c, nullptr, mode);
  a_copy->left = b_copy;
  b_copy->parent = a_copy;
  b_copy->left = b2;
  b2->parent = b_copy;
}

void check_exchange(const char* where, virtual_node* a, virtual_node* arm, virtual_node* b, virtual_node* c) {
  if (a == nullptr || b == nullptr || c == nullptr) refuse(where, "a fork or the end node is missing");
  if (arm == nullptr) refuse(where, "the first fork lacks the arm taken");
  if (counted_right(b) == nullptr) refuse(where, "the second fork has no second child");
  if (!lies_below(c, arm, where)) refuse(where, "the end node does not lie below the first fork's arm");
  if (counted_left(c) != nullptr) refuse(where, "the end node has a first child");
}

}  // namespace

void PipeLine::rejoin_arms_second_second(Joint& joint, virtual_node* a, virtual_node* b, virtual_node* c) {
  const char* where = "PipeLine::rejoin_arms_second_second";
  virtual_node* arm = a != nullptr ? counted_right(a) : nullptr;
  check_exchange(where, a, arm, b, c);
  join_through_copies(joint, a, arm, false, b, c);
}

void PipeLine::rejoin_arms_first_second(Joint& joint, virtual_node* a, virtual_node* b, virtual_node* c) {
  const char* where = "PipeLine::rejoin_arms_first_second";
  virtual_node* arm = a != nullptr ? counted_left(a) : nullptr;
  check_exchange(where, a, arm, b, c);
  join_through_copies(joint, a, arm, true, b, c);
}

void PipeLine::rejoin_arms_new_tree(Joint& joint, virtual_node* a, virtual_node* b) {
  const char* where = "PipeLine::rejoin_arms_new_tree";
  if (a == nullptr || b == nullptr) refuse(where, "a fork is missing");
  if (counted_right(a) == nullptr || counted_right(b) == nullptr) refuse(where, "a fork has no second child");
  if (a == b) refuse(where, "the two forks are one node");
  virtual_node* c = Merge_Tree::side_series_tail(b);
  if (c == nullptr) refuse(where, "the second fork's side series has no tail");
  virtual_node* b_copy = copy_node(b);
  virtual_node* b2 = b->right;
  virtual_node* a_copy = copy_node(a);
  virtual_node* a2 = a->right;
  a->right = nullptr;
  b->right = nullptr;
  b2->parent = b_copy;
  b_copy->parent = nullptr;
  b_copy->left = b2;
  int mode = -1;
  Joint::break_at_node(joint, c, nullptr, mode);
  b_copy->left = a_copy;
  a_copy->parent = b_copy;
  a_copy->left = a2;
  a2->parent = a_copy;
  joint.trees.emplace_back(c);
}
