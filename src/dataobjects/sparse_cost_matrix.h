#pragma once
// A square cost matrix that holds one background value everywhere except at
// listed entries, stored by rows and by columns. The tree matching's padded
// blocks are of this kind: a few pair costs in a sea of "no link".

#include <cstddef>
#include <vector>

struct cost_entry {
  int row;
  int col;
  double cost;
};

class sparse_cost_matrix {
public:
  sparse_cost_matrix() = default;
  // Entries outside [0, n) are dropped; a repeated (row, col) keeps its last
  // cost. Costs are assumed finite.
  sparse_cost_matrix(int n, double background, std::vector<cost_entry> entries);

  int size() const { return m_n; }
  double background() const { return m_background; }
  std::size_t entry_count() const { return m_row_cols.size(); }
  double at(int i, int j) const;

  // Row i's entries: columns ascending, with their costs.
  const int* row_cols_begin(int i) const { return m_row_cols.data() + m_row_start[static_cast<std::size_t>(i)]; }
  const int* row_cols_end(int i) const { return m_row_cols.data() + m_row_start[static_cast<std::size_t>(i) + 1]; }
  const double* row_costs_begin(int i) const {
    return m_row_costs.data() + m_row_start[static_cast<std::size_t>(i)];
  }
  int row_length(int i) const {
    return m_row_start[static_cast<std::size_t>(i) + 1] - m_row_start[static_cast<std::size_t>(i)];
  }
  // Column j's entries: rows ascending, with their costs.
  const int* col_rows_begin(int j) const { return m_col_rows.data() + m_col_start[static_cast<std::size_t>(j)]; }
  const int* col_rows_end(int j) const { return m_col_rows.data() + m_col_start[static_cast<std::size_t>(j) + 1]; }
  const double* col_costs_begin(int j) const {
    return m_col_costs.data() + m_col_start[static_cast<std::size_t>(j)];
  }

private:
  int m_n = 0;
  double m_background = 0.0;
  std::vector<int> m_row_start{0};
  std::vector<int> m_row_cols;
  std::vector<double> m_row_costs;
  std::vector<int> m_col_start{0};
  std::vector<int> m_col_rows;
  std::vector<double> m_col_costs;
};
