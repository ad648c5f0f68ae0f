/*
 * Decides which search row may stand for a tree pair and sets the pair's cost with it. Direct hits
 * go in at cost 0, while scored rows must first pass the cost comparison in enter_scored. Accepted
 * rows are appended to m_rows, and m_costs keeps both the pair's cost and the position of its
 * current row, so the two have to be set together.
 */
#include "joint/passes/matching_candidates.h"

#include <algorithm>
#include <cmath>

namespace {

bool row_set(const std::vector<double>& row) { return row[0] != -1.0; }
bool direct_hit(const std::vector<double>& row) { return row[6] == 1.0; }

}  // namespace

bool matching_candidates::valid_target(const std::vector<double>& row) const {
  return row[5] >= 0.0 && row[5] < static_cast<double>(m_n);
}

// The pointer leads into m_rows, so a later enter can invalidate it.
const matching_candidates::entry* matching_candidates::entered(int a, int b) const {
  const int p = m_costs.position(a, b);
  return p < 0 ? nullptr : &m_rows[static_cast<std::size_t>(p)];
}

// A replaced row stays in m_rows; only the pair's position moves to the new one. The end mark
// takes slot 0, so row element 6, the direct mark, is read back as entry slot 7.
void matching_candidates::enter(int tree, int target, int end_mark, const std::vector<double>& row) {
  m_costs.set_position(tree, target, static_cast<int>(m_rows.size()));
  entry e;
  e[0] = end_mark;
  std::copy(row.begin(), row.begin() + 7, e.begin() + 1);
  m_rows.push_back(e);
}

void matching_candidates::enter_scored(int tree, int end_mark, const std::vector<double>& row) {
  if (!valid_target(row) || !std::isfinite(row[3])) return;
  const int target = static_cast<int>(row[5]);
  const entry* held = entered(tree, target);
  if (held != nullptr && (*held)[7] == 1.0) return;
  if (!(row[3] < m_costs.cost(tree, target))) return;
  m_costs.set_cost(tree, target, row[3]);
  enter(tree, target, end_mark, row);
}

void matching_candidates::offer(int tree, const std::vector<double>& head_row, const std::vector<double>& tail_row,
                                bool tail_searched, bool first_form) {
  if (direct_hit(head_row) && valid_target(head_row)) {
    const int target = static_cast<int>(head_row[5]);
    m_costs.set_cost(tree, target, 0.0);
    enter(tree, target, 0, head_row);
    return;
  }
  if (first_form) {
    if (!row_set(head_row)) return;
    const bool tail_set = tail_searched && row_set(tail_row);
    // With head 12 and tail 9 nothing enters; with head 8 and tail 5 the head still does, being
    // below 10.
    if (!tail_set || tail_row[3] > head_row[3] || head_row[3] < 10.0) enter_scored(tree, 0, head_row);
    return;
  }
  if (direct_hit(tail_row)) {
    if (!valid_target(tail_row)) return;
    const int target = static_cast<int>(tail_row[5]);
    const entry* held = entered(tree, target);
    if (held != nullptr && (*held)[0] == 0.0 && (*held)[7] == 1.0) return;
    m_costs.set_cost(tree, target, 0.0);
    enter(tree, target, 1, tail_row);
    return;
  }
  const bool head_set = row_set(head_row);
  const bool tail_set = row_set(tail_row);
  if (!head_set && !tail_set) return;
  if (head_set && (!tail_set || tail_row[3] > head_row[3]))
    enter_scored(tree, 0, head_row);
  else
    enter_scored(tree, 1, tail_row);
}
