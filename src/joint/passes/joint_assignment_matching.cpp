// The two matching passes: every eligible tree searches a target for its
// ends, the best candidate per tree pair becomes an edge, one assignment over
// the edge graph picks the pairs, and the pairs are applied in tree order.

#include "joint/joint.h"

#include <algorithm>
#include <chrono>
#include <iostream>

#include "joint/passes/assignment_costs.h"
#include "joint/passes/matching_candidates.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"

namespace {

using Row = std::vector<double>;

// The two passes differ only in these points.
struct matching_form {
  bool first = false;  // connect_first_matching
  // first is the outer search radius, second the inner one.
  DistancePair radii;
  int min_straight_run = 15;
};

// One pass over the trees as they are numbered at construction. collect_candidates has to finish
// before costs() goes to the solver, and apply needs the assignment solved from those costs.
// Candidates, assignment and m_done all go by tree index, so removals are gathered in erase_list
// and carried out by run_matching once apply has returned.
class matching_pass {
public:
  matching_pass(Joint& joint, const matching_form& form)
      : m_joint(joint), m_form(form), m_n(static_cast<int>(joint.trees.size())), m_candidates(m_n) {}

  void collect_candidates();
  void apply(const std::vector<int>& assignment);

  int candidates = 0;
  int skipped = 0;
  int linked = 0;
  std::vector<int> erase_list;
  const pair_cost_map& costs() const { return m_candidates.costs(); }

private:
  void consider_tree(int tree);

  Joint& m_joint;
  matching_form m_form;
  // Declared ahead of m_candidates and m_done because members are initialised in declaration order
  // and both are sized from it.
  int m_n;
  matching_candidates m_candidates;
  std::vector<int> m_done = std::vector<int>(static_cast<std::size_t>(m_n), -1);
};

// Searches a target for the head and the tail of one tree and offers what was found as candidates.
// The cheap tests come first, and a tree dropped before the counter is not part of the printed
// candidate number.
void matching_pass::consider_tree(int tree) {
  virtual_tree& record = m_joint.trees[static_cast<std::size_t>(tree)];
  if (record.heads.empty() || record.heads[0] == nullptr) return;
  virtual_node* h = record.heads[0];
  const Eigen::Vector3d margins(20, 20, 40);
  // A head that passes the bound check with these margins is left out unless the box check accepts
  // it.
  if (Joint::check_node_near_bound(h, m_joint.ranges, margins) &&
      !Joint::check_node_in_boxes(m_joint.range_boxes, m_joint.intensities, h))
    return;
  // Big trees start a search only in the first pass.
  if (!m_form.first && record.is_big) return;
  ++candidates;
  // Such a head still counts as a candidate but is not searched again; the final pass ignores the
  // mark.
  if (m_form.first && h->connect_failed) return;

  virtual_node* t = Merge_Tree::series_tail(h);
  virtual_node* first = Joint::node_left_child(h);
  if (first == nullptr) return;
  if (Merge_Tree::obtain_seg_id_in_trees2(h, first, false).tree == -1) return;
  if (Joint::count_straight_run(h, m_joint.skel) < m_form.min_straight_run) return;

  // An end that is not searched is still handed to offer() as a full row of seven values.
  Row head_row(7, -1.0);
  Row tail_row(7, -1.0);
  const double outer = m_form.radii.first;
  const double inner = m_form.radii.second;
  const bool head_found = Joint::search_for_node_target(m_joint, h, tree, 400, outer, inner, head_row, 1);
  bool tail_searched = t != nullptr;
  // The first pass leaves out a tail that the box check accepts, while the final pass searches it
  // regardless.
  if (m_form.first && tail_searched)
    tail_searched = !Joint::check_node_in_boxes(m_joint.range_boxes, m_joint.intensities, t);
  bool tail_found = false;
  if (tail_searched) tail_found = Joint::search_for_node_target(m_joint, t, tree, 400, outer, inner, tail_row, 0);
  // One end with a target is enough; offer() gets both rows and is told whether the tail was
  // searched.
  if (!head_found && !tail_found) return;
  m_candidates.offer(tree, head_row, tail_row, tail_searched, m_form.first);
}

void matching_pass::collect_candidates() {
  for (int tree = 0; tree < m_n; ++tree) consider_tree(tree);
}

// Carries out the chosen pairs in tree order. An entry starts with the end to link, 0 for the head
// and anything else for the tail, and the rest is the row given to the connecting call, so
// (*entry)[6] becomes row[5].
void matching_pass::apply(const std::vector<int>& assignment) {
  for (int m = 0; m < m_n; ++m) {
    const int c = assignment[static_cast<std::size_t>(m)];
    // The assignment runs over 2n columns, so an index of n or more is a dummy and means no link:
    // with 4 trees, a 5 leaves tree m as it is.
    if (c >= m_n || c < 0) continue;
    const matching_candidates::entry* entry = m_candidates.entered(m, c);
    if (entry == nullptr) continue;
    const int target = static_cast<int>((*entry)[6]);
    if (target == -1) continue;
    if (target == m && c == m) continue;
    // A pair can be reached from either of its trees, and the source is the one that is not the
    // target. For m = 2 and c = 5, target 5 makes 2 the source, and target 2 makes 5 the source.
    const int source = target != m ? m : c;
    const Row row(entry->begin() + 1, entry->end());
    virtual_tree& record = m_joint.trees[static_cast<std::size_t>(source)];
    virtual_node* head = record.heads.empty() ? nullptr : record.heads[0];
    if (head == nullptr) continue;
    int out = 0;
    if ((*entry)[0] == 0.0) {
      const bool ok = Joint::connect_final_isolate_process(m_done, row, m_joint, head, source, skipped, linked,
                                                           erase_list, out);
      // Only a failure that reports -1 in the first pass marks the head, and consider_tree then
      // skips its search in later first passes.
      if (!ok && out == -1 && m_form.first) head->connect_failed = true;
    } else {
      virtual_node* tail = Merge_Tree::series_tail(head);
      if (tail == nullptr) continue;
      Joint::connect_final_isolate_process1(m_done, row, m_joint, head, tail, source, skipped, linked, erase_list,
                                            out);
    }
  }
}

long long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Runs one pass from candidates to renumbered trees and returns whether it made at least one link.
// Tree numbering must not change between building the pass and the end of apply.
bool run_matching(Joint& joint, const matching_form& form) {
  const auto start = std::chrono::steady_clock::now();
  if (form.first)
    Joint::check_branch_nodes(joint);
  else
    std::cout << "combine last " << std::endl;
  // Taken before linking and erasing, so the closing line can show the node total before and
  // after.
  const int nodes_before = Joint::count_all_nodes(joint);

  matching_pass pass(joint, form);
  pass.collect_candidates();
  std::vector<int> assignment;
  std::vector<int> unused;
  if (form.first) {
    std::cout << "TIME 0 " << elapsed_ms(start) << " ms." << std::endl;
    const auto solve_start = std::chrono::steady_clock::now();
    Joint::solve_assignment(pass.costs(), assignment, unused);
    std::cout << "TIME 1 " << elapsed_ms(solve_start) << " ms." << std::endl;
  } else {
    std::cout << "MAT DONE." << std::endl;
    std::cout << "LAP START " << std::endl;
    Joint::solve_assignment(pass.costs(), assignment, unused);
    std::cout << "LAP DONE. " << std::endl;
  }
  pass.apply(assignment);
  std::cout << " " << pass.candidates << " " << " > " << pass.skipped << std::endl;

  std::sort(pass.erase_list.begin(), pass.erase_list.end());
  Joint::erase_trees(joint.trees, pass.erase_list);
  // Erasing moves later trees down: without tree 1, old trees 2 and 3 become 1 and 2. Each
  // remaining tree is therefore updated with its new index.
  for (std::size_t i = 0; i < joint.trees.size(); ++i)
    Merge_Tree::Update_nodes(joint.trees[i], static_cast<int>(i), "");

  std::cout << (form.first ? red : green) << nodes_before << " / " << Joint::count_all_nodes(joint) << "/"
            << pass.linked << reset << std::endl;
  std::cout << pass.linked << std::endl;
  if (form.first) std::cout << "DONE." << std::endl;
  return pass.linked > 0;
}

}  // namespace

bool Joint::connect_final_matching(Joint& joint) {
  matching_form form;
  form.radii = joint_param().final_dist;
  form.min_straight_run = 15;
  return run_matching(joint, form);
}

bool Joint::connect_first_matching(Joint& joint) {
  matching_form form;
  form.first = true;
  form.radii = joint_param().connect_dist;
  // A straight run of 10 is long enough here but too short for the final pass, which asks for 15.
  form.min_straight_run = 7;
  return run_matching(joint, form);
}
