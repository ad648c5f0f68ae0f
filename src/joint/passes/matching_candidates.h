#pragma once
// The candidates of a matching pass: per tree pair the one candidate that
// decides the pair's edge cost, chosen by the entry rules from each tree's
// head and tail search rows. A direct head hit replaces whatever the pair
// held; a direct tail hit does not replace a direct head hit; a scored
// candidate enters only below the pair's cost and never over a direct hit.

#include <array>
#include <vector>

#include "joint/passes/assignment_costs.h"

class matching_candidates {
public:
  // End mark (0 head, 1 tail) followed by the seven values of the row.
  using entry = std::array<double, 8>;

  explicit matching_candidates(int tree_count) : m_n(tree_count), m_costs(tree_count) {}

  // Offers tree `tree`'s search rows (seven values each, -1 when unset).
  // Final form: the cheaper scored end enters, equal costs the tail. First
  // form: only head candidates, a scored head only when the tail was not
  // searched or is unset, dearer, or the head costs below 10.
  void offer(int tree, const std::vector<double>& head_row, const std::vector<double>& tail_row, bool tail_searched,
             bool first_form);

  const pair_cost_map& costs() const { return m_costs; }
  // The candidate that set the pair's cost, or none.
  const entry* entered(int a, int b) const;

private:
  bool valid_target(const std::vector<double>& row) const;
  void enter(int tree, int target, int end_mark, const std::vector<double>& row);
  void enter_scored(int tree, int end_mark, const std::vector<double>& row);

  int m_n;
  pair_cost_map m_costs;
  std::vector<entry> m_rows;
};
