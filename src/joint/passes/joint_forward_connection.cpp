// The forward pass: a short tree is linked by a straight continuation of its
// free end, each decision applied at once.

#include "joint/joint.h"

#include <iostream>

#include "joint/search/candidate_row_check.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/walk/series_turn_check.h"
#include "utility/console_colors.h"

namespace {

const char* const kWhere = "Joint::connect_forward_structure";

// The error numbers of one way of choosing the candidate: target without a
// series end (and whether the pass goes on there), source reversal not ending
// at its tail (0: a head end, never turned), link failure (and whether the
// row is printed first) and the target index out of range.
struct forward_case {
  int no_series_end;
  bool goes_on;
  int reversal;
  int link;
  bool print_row;
  int range;
};

constexpr forward_case kTailOnlyDirect{5551, false, 5560, 5568, false, 5576};
constexpr forward_case kTailOnlyScored{5592, true, 5602, 5611, true, 5617};
constexpr forward_case kHeadOnlyDirect{5642, false, 0, 5650, false, 5656};
constexpr forward_case kHeadOnlyScored{5674, true, 0, 5684, true, 5690};
constexpr forward_case kBothHeadDirect{5719, false, 0, 5727, false, 5733};
constexpr forward_case kBothTailDirect{5751, false, 5760, 5768, false, 5774};
constexpr forward_case kBothScoredHead{5794, false, 0, 5802, false, 5808};
constexpr forward_case kBothScoredTail{5824, false, 5834, 5842, false, 5848};
constexpr forward_case kBothOnlyHead{5865, true, 0, 5876, true, 5882};
constexpr forward_case kBothOnlyTail{5899, false, 5911, 5919, false, 5925};

using Row = std::vector<double>;

bool row_set(const Row& row) { return row[0] != -1.0; }
bool direct_hit(const Row& row) { return row[6] == 1.0; }

struct chosen_candidate {
  const Row* row = nullptr;
  bool tail_end = false;
  const forward_case* errors = nullptr;
};

chosen_candidate choose(bool head_searched, bool tail_searched, const Row& head_row, const Row& tail_row) {
  chosen_candidate c;
  if (!head_searched) {
    if (row_set(tail_row)) c = {&tail_row, true, direct_hit(tail_row) ? &kTailOnlyDirect : &kTailOnlyScored};
    return c;
  }
  if (!tail_searched) {
    if (row_set(head_row)) c = {&head_row, false, direct_hit(head_row) ? &kHeadOnlyDirect : &kHeadOnlyScored};
    return c;
  }
  if (direct_hit(head_row)) return {&head_row, false, &kBothHeadDirect};
  if (direct_hit(tail_row)) return {&tail_row, true, &kBothTailDirect};
  if (row_set(head_row) && row_set(tail_row)) {
    if (tail_row[3] > head_row[3]) return {&head_row, false, &kBothScoredHead};
    return {&tail_row, true, &kBothScoredTail};
  }
  if (row_set(head_row)) return {&head_row, false, &kBothOnlyHead};
  if (row_set(tail_row)) return {&tail_row, true, &kBothOnlyTail};
  return c;
}

void print_row(const Row& row) {
  Eigen::Map<const Eigen::Matrix<double, 1, Eigen::Dynamic>> values(row.data(), static_cast<Eigen::Index>(row.size()));
  std::cout << values << std::endl;
}

// Links tree m's chosen end. Every check runs before the first re-root; a
// refusal prints its line and leaves the trees as they were.
bool link_candidate(Joint& joint, int m, virtual_node* h, virtual_node* q, const chosen_candidate& c,
                    std::vector<int>& done) {
  const Row& row = *c.row;
  const forward_case& errors = *c.errors;
  const bool head_flag = row[4] == 1.0;
  const candidate_place place = checked_candidate_place(joint, row, head_flag, kWhere);
  virtual_tree* target = nullptr;
  if (head_flag) {
    virtual_tree& t = joint.trees[static_cast<std::size_t>(place.target)];
    if (!t.heads.empty() && series_turn_end(t.heads[0]) != nullptr) {
      target = &t;
    } else {
      std::cout << error_in_line(errors.no_series_end, kWhere);
      // Where the pass goes on, the target stays as it is and the link is
      // tried all the same.
      if (!errors.goes_on) return false;
    }
  }
  if (c.tail_end && series_turn_end(h) != q) {
    std::cout << error_in_line(errors.reversal, kWhere);
    return false;
  }
  if (target != nullptr) target->heads[0] = turn_series_to_end(target->heads[0]);
  virtual_node* end = h;
  if (c.tail_end) {
    turn_series_to_end(h);
    // Named so that a refused link below leaves a well-formed record.
    joint.trees[static_cast<std::size_t>(m)].heads[0] = q;
    end = q;
  }
  int tree_id = -1;
  auto& branches = joint.skel.phy_trees[static_cast<std::size_t>(place.tree)].branches;
  if (!Joint::insert_new_node_1(branches, end, place.tree, place.branch, place.point, nullptr, 1, tree_id)) {
    if (errors.print_row) print_row(row);
    std::cout << error_in_line(errors.link, kWhere);
    return false;
  }
  done[static_cast<std::size_t>(m)] = 1;
  const double target_index = row[5];
  if (target_index >= 0.0 && target_index < static_cast<double>(done.size()))
    done[static_cast<std::size_t>(target_index)] = 1;
  else
    std::cout << error_in_line(errors.range, kWhere);
  return true;
}

}  // namespace

bool Joint::connect_forward_structure(Joint& joint) {
  auto& trees = joint.trees;
  for (virtual_tree& tree : trees) tree.branch_num = calc_branch_num(tree);
  const int n = static_cast<int>(trees.size());
  std::vector<int> done(static_cast<std::size_t>(n), -1);
  int few_series = 0;
  int links = 0;
  std::vector<int> erase_list;
  const Eigen::Vector3d margins(20, 20, 40);
  const DistancePair radii = joint_param().forward_dist;

  for (int m = 0; m < n; ++m) {
    virtual_tree& tree = trees[static_cast<std::size_t>(m)];
    if (tree.branch_num >= 3) continue;
    ++few_series;
    if (done[static_cast<std::size_t>(m)] != -1) continue;
    if (tree.heads.empty() || tree.heads[0] == nullptr) continue;
    virtual_node* h = tree.heads[0];
    virtual_node* q = Merge_Tree::series_tail(h);
    virtual_node* first = node_left_child(h);
    if (first == nullptr) continue;
    if (Merge_Tree::obtain_seg_id_in_trees2(h, first, false).tree == -1) continue;
    if (count_straight_run(h, joint.skel) < 15) continue;
    if (q == nullptr) continue;
    const bool near_h = check_node_near_bound(h, joint.ranges, margins);
    const bool near_q = check_node_near_bound(q, joint.ranges, margins);
    if (near_h && near_q) continue;

    Row head_row(7, -1.0);
    Row tail_row(7, -1.0);
    const bool head_searched = !near_h;
    const bool tail_searched = !near_q || near_h;
    bool head_found = false;
    bool tail_found = false;
    if (head_searched) head_found = search_for_straight_branch0(joint, h, m, done, 400, radii, head_row);
    if (tail_searched) tail_found = search_for_straight_branch1(joint, q, m, done, 400, radii, tail_row);
    if (!head_found && !tail_found) continue;
    const chosen_candidate c = choose(head_searched, tail_searched, head_row, tail_row);
    if (c.row == nullptr) continue;
    if (!link_candidate(joint, m, h, q, c, done)) continue;
    erase_list.push_back(m);
    ++links;
  }

  std::cout << blue << "total no branch num " << few_series << reset << std::endl;
  std::cout << blue << "Connect time " << links << reset << std::endl;
  erase_trees(trees, erase_list);
  Update_all_nodes(trees, "");
  return links < 1;
}
