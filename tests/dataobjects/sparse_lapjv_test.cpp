#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dataobjects/lapjv.h"
#include "dataobjects/sparse_lapjv.h"

namespace {

struct Solution {
  std::vector<int> rowsol, colsol;
  std::vector<double> u, v;
  double total = 0;
};

Solution dense(const Eigen::MatrixXd& cost) {
  const int n = int(cost.rows());
  Solution s{std::vector<int>(n), std::vector<int>(n), std::vector<double>(n), std::vector<double>(n), 0};
  s.total = lapjv(n, cost, s.rowsol.data(), s.colsol.data(), s.u.data(), s.v.data());
  return s;
}

Solution sparse(const sparse_cost_matrix& cost) {
  const int n = cost.size();
  Solution s{std::vector<int>(n), std::vector<int>(n), std::vector<double>(n), std::vector<double>(n), 0};
  s.total = sparse_lapjv(cost, s.rowsol.data(), s.colsol.data(), s.u.data(), s.v.data());
  return s;
}

Eigen::MatrixXd dense_form(int n, double background, const std::vector<cost_entry>& entries) {
  Eigen::MatrixXd m = Eigen::MatrixXd::Constant(n, n, background);
  for (const cost_entry& e : entries) m(e.row, e.col) = e.cost;
  return m;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Both solvers, compared to the bit: solution, duals and total.
void expect_same(int n, double background, const std::vector<cost_entry>& entries, const std::string& what) {
  const Solution a = dense(dense_form(n, background, entries));
  const Solution b = sparse(sparse_cost_matrix(n, background, entries));
  ASSERT_EQ(a.rowsol, b.rowsol) << what;
  ASSERT_EQ(a.colsol, b.colsol) << what;
  ASSERT_TRUE(same_bits(a.u, b.u)) << what;
  ASSERT_TRUE(same_bits(a.v, b.v)) << what;
  ASSERT_EQ(std::memcmp(&a.total, &b.total, sizeof(double)), 0) << what;
}

}  // namespace

TEST(SparseCostMatrix, KeepsTheLastOfRepeatedCellsAndDropsCellsOutside) {
  const sparse_cost_matrix m(3, 9.0, {{0, 2, 1.0}, {2, 0, 4.0}, {0, 2, 5.0}, {3, 0, 1.0}, {0, -1, 1.0}});
  EXPECT_EQ(m.entry_count(), 2u);
  EXPECT_EQ(m.at(0, 2), 5.0);
  EXPECT_EQ(m.at(2, 0), 4.0);
  EXPECT_EQ(m.at(1, 1), 9.0);
  EXPECT_EQ(*m.col_rows_begin(0), 2);
}

TEST(SparseLapjv, KnownSolutionsAndTies) {
  // All cells equal: the dense solver's tie order, from the background alone.
  const Solution flat = sparse(sparse_cost_matrix(3, 7.0, {}));
  EXPECT_EQ(flat.rowsol, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(flat.colsol, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(flat.total, 21.0);
  const Solution three = sparse(sparse_cost_matrix(
      3, 2.0, {{0, 0, 4}, {0, 1, 1}, {0, 2, 3}, {1, 1, 0}, {1, 2, 5}, {2, 0, 3}}));
  EXPECT_EQ(three.rowsol, (std::vector<int>{1, 0, 2}));
  EXPECT_EQ(three.total, 5.0);
  const Solution one = sparse(sparse_cost_matrix(1, 3.5, {}));
  EXPECT_EQ(one.v[0], 3.5 - 100000);
  EXPECT_EQ(one.u[0], 100000);
  EXPECT_EQ(sparse_lapjv(sparse_cost_matrix(0, 1.0, {}), nullptr, nullptr, nullptr, nullptr), 0.0);
}

// Random matrices of every shape the solver may meet: few or many entries,
// entries below and above the background, integer costs full of ties.
// Fractions are multiples of 1/64, so that sums are exact: with costs like
// 0.01 steps both solvers can meet the reference code's endless exchange of
// two rows whose price cut rounds to nothing.
TEST(SparseLapjv, MatchesTheDenseSolverToTheBit) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 1500; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 36);
    const double background = trial % 3 == 0 ? 1000.0 : static_cast<double>(rng() % 7);
    const int kind = static_cast<int>(rng() % 4);
    const double density = static_cast<double>(rng() % 100) / 300.0;
    std::vector<cost_entry> entries;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        if (static_cast<double>(rng() % 1000) / 1000.0 >= density) continue;
        double c = kind == 0   ? static_cast<double>(rng() % 5)
                   : kind == 1 ? static_cast<double>(rng() % 1280) / 64.0
                   : kind == 2 ? 0.0
                               : static_cast<double>(rng() % 12) - 3.0;
        if (trial % 5 == 0) c = background + static_cast<double>(rng() % 4) - 1.0;
        entries.push_back({i, j, c});
        if (trial % 2 == 0) entries.push_back({j, i, c});
      }
    expect_same(n, background, entries, "trial " + std::to_string(trial));
  }
}

// The matching's blocks: m trees with pair costs, padded to 2m with 1000.
TEST(SparseLapjv, MatchesTheDenseSolverOnPaddedBlocks) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 60; ++trial) {
    const int m = 2 + static_cast<int>(rng() % 200);
    std::vector<cost_entry> entries;
    const bool star = trial % 3 == 0;
    for (int i = 1; i < m; ++i) {
      const int j = star ? 0 : static_cast<int>(rng() % static_cast<unsigned>(i));
      const double c = trial % 2 == 0 ? static_cast<double>(rng() % 3) : static_cast<double>(rng() % 997) / 50.0;
      entries.push_back({i, j, c});
      entries.push_back({j, i, c});
    }
    expect_same(2 * m, 1000.0, entries, "trial " + std::to_string(trial));
  }
}
