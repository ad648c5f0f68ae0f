/*
 * Builds the row and column indexes of a sparse square matrix and looks up single cells. The
 * constructor filters, sorts and de-duplicates the entries, turns the counts per row and column
 * into start offsets, then fills both layouts from the one sorted list.
 */
#include "dataobjects/sparse_cost_matrix.h"

#include <algorithm>

sparse_cost_matrix::sparse_cost_matrix(int n, double background, std::vector<cost_entry> entries)
    : m_n(std::max(0, n)), m_background(background) {
  const auto outside = [&](const cost_entry& e) { return e.row < 0 || e.row >= m_n || e.col < 0 || e.col >= m_n; };
  entries.erase(std::remove_if(entries.begin(), entries.end(), outside), entries.end());
  // Stable, so that of repeated cells the last given comes last.
  std::stable_sort(entries.begin(), entries.end(), [](const cost_entry& a, const cost_entry& b) {
    return a.row != b.row ? a.row < b.row : a.col < b.col;
  });
  std::vector<cost_entry> unique;
  unique.reserve(entries.size());
  for (const cost_entry& e : entries) {
    if (!unique.empty() && unique.back().row == e.row && unique.back().col == e.col)
      unique.back() = e;
    else
      unique.push_back(e);
  }

  const std::size_t rows = static_cast<std::size_t>(m_n);
  m_row_start.assign(rows + 1, 0);
  m_col_start.assign(rows + 1, 0);
  // Counts go one slot late so that the running sum yields starts: with n = 3 and cells (0,2),
  // (2,0), (2,1) the row array 0, 1, 0, 2 becomes 0, 1, 1, 3, and the empty row 1 starts and ends
  // at 1.
  for (const cost_entry& e : unique) {
    ++m_row_start[static_cast<std::size_t>(e.row) + 1];
    ++m_col_start[static_cast<std::size_t>(e.col) + 1];
  }
  for (std::size_t i = 0; i < rows; ++i) {
    m_row_start[i + 1] += m_row_start[i];
    m_col_start[i + 1] += m_col_start[i];
  }
  m_row_cols.resize(unique.size());
  m_row_costs.resize(unique.size());
  m_col_rows.resize(unique.size());
  m_col_costs.resize(unique.size());
  // Next open slot of each column, kept as a copy so that m_col_start still holds the starts.
  std::vector<int> col_fill(m_col_start.begin(), m_col_start.end() - 1);
  // Row-major order fills each column's list with ascending rows.
  for (std::size_t k = 0; k < unique.size(); ++k) {
    const cost_entry& e = unique[k];
    m_row_cols[k] = e.col;
    m_row_costs[k] = e.cost;
    const auto slot = static_cast<std::size_t>(col_fill[static_cast<std::size_t>(e.col)]++);
    m_col_rows[slot] = e.row;
    m_col_costs[slot] = e.cost;
  }
}

// Binary search over the row's ascending columns; i must lie in [0, n).
double sparse_cost_matrix::at(int i, int j) const {
  const int* begin = row_cols_begin(i);
  const int* end = row_cols_end(i);
  const int* it = std::lower_bound(begin, end, j);
  if (it == end || *it != j) return m_background;
  return row_costs_begin(i)[it - begin];
}
