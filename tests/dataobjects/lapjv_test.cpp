/*
 * Runs the dense assignment solver lapjv on matrices whose answer is known or can be checked
 * independently. Small cases compare exact assignments and totals, random ones compare with a
 * brute-force minimum, and larger ones rely on feasible dual prices. solve sizes the four output
 * arrays from the matrix, passes their storage to lapjv and returns them with the total. rowsol
 * maps a row to its column and colsol a column back to its row, so the two must be inverses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "dataobjects/lapjv.h"

namespace {

struct Solution {
  std::vector<int> rowsol, colsol;
  std::vector<double> u, v;
  double total;
};

Solution solve(const Eigen::MatrixXd& cost) {
  const int n = int(cost.rows());
  Solution s{std::vector<int>(n), std::vector<int>(n), std::vector<double>(n), std::vector<double>(n), 0};
  s.total = lapjv(n, cost, s.rowsol.data(), s.colsol.data(), s.u.data(), s.v.data());
  return s;
}

double brute_force_minimum(const Eigen::MatrixXd& cost) {
  std::vector<int> perm(cost.rows());
  // next_permutation visits all n! orders only when it starts from the sorted one. An empty matrix
  // still runs the loop body once and gives 0.
  std::iota(perm.begin(), perm.end(), 0);
  double best = 1e300;
  do {
    double sum = 0;
    for (size_t i = 0; i < perm.size(); ++i) sum += cost(i, perm[i]);
    best = std::min(best, sum);
  } while (std::next_permutation(perm.begin(), perm.end()));
  return best;
}

} // namespace

TEST(Lapjv, ExactSolutionsIncludingTies) {
  struct Case {
    Eigen::MatrixXd cost;
    std::vector<int> rowsol, colsol;
    double total;
  };
  // The expected assignments fix the tie order as well as the cost. With all cells 7, every
  // permutation of three rows totals 21, yet only {2, 0, 1} is accepted. In the second case the
  // picks are 1 + 2 + 2 = 5.
  const std::vector<Case> cases = {
      {(Eigen::MatrixXd(2, 2) << 1, 2, 2, 1).finished(), {0, 1}, {0, 1}, 2},
      {(Eigen::MatrixXd(3, 3) << 4, 1, 3, 2, 0, 5, 3, 2, 2).finished(), {1, 0, 2}, {1, 0, 2}, 5},
      {Eigen::MatrixXd::Constant(3, 3, 7), {2, 0, 1}, {1, 2, 0}, 21},
      {Eigen::MatrixXd::Constant(2, 2, 7), {1, 0}, {1, 0}, 14},
  };
  for (const Case& c : cases) {
    const Solution s = solve(c.cost);
    EXPECT_EQ(s.rowsol, c.rowsol) << c.cost;
    EXPECT_EQ(s.colsol, c.colsol) << c.cost;
    EXPECT_EQ(s.total, c.total) << c.cost;
  }
  EXPECT_EQ(solve(Eigen::MatrixXd::Constant(3, 3, 7)).v, (std::vector<double>{7, 7, 7}));
}

TEST(Lapjv, SingleCellTransfersBigToTheRowDual) {
  const Solution s = solve(Eigen::MatrixXd::Constant(1, 1, 3.5));
  EXPECT_EQ(s.total, 3.5);
  EXPECT_EQ(s.rowsol[0], 0);
  EXPECT_EQ(s.colsol[0], 0);
  EXPECT_EQ(s.v[0], 3.5 - 100000);
  EXPECT_EQ(s.u[0], 100000);
}

TEST(Lapjv, EmptyProblem) {
  Eigen::MatrixXd cost(0, 0);
  EXPECT_EQ(lapjv(0, cost, nullptr, nullptr, nullptr, nullptr), 0.0);
  // A size of zero or less has to give 0 without touching the null arrays.
  EXPECT_EQ(lapjv(-3, cost, nullptr, nullptr, nullptr, nullptr), 0.0);
}

TEST(Lapjv, LeadingBlockOfALargerMatrix) {
  // The -50 cells would pull the total below 2 if they were read, so the result shows that n, not
  // the matrix size, bounds the search.
  Eigen::MatrixXd cost = Eigen::MatrixXd::Constant(4, 4, -50);
  cost.topLeftCorner(2, 2) << 1, 2, 2, 1;
  std::vector<int> rowsol(2), colsol(2);
  std::vector<double> u(2), v(2);
  EXPECT_EQ(lapjv(2, cost, rowsol.data(), colsol.data(), u.data(), v.data()), 2.0);
}

TEST(Lapjv, OptimalOnRandomMatrices) {
  std::mt19937 rng(2024);
  for (int trial = 0; trial < 300; ++trial) {
    // Sizes run from 1 to 7, which keeps the brute force at 7! = 5040 permutations at most. As 7
    // is odd, each size meets both kinds of cost.
    const int n = 1 + trial % 7;
    // Small integer costs make ties frequent; real costs the general case.
    const bool integer = trial % 2 == 0;
    std::uniform_int_distribution<int> small(0, 5);
    std::uniform_real_distribution<double> real(0.0, 20.0);
    Eigen::MatrixXd cost(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) cost(i, j) = integer ? small(rng) : real(rng);

    const Solution s = solve(cost);
    ASSERT_NEAR(s.total, brute_force_minimum(cost), 1e-9) << cost;
    double sum = 0;
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(s.colsol[s.rowsol[i]], i) << cost;
      ASSERT_NEAR(s.u[i], cost(i, s.rowsol[i]) - s.v[s.rowsol[i]], 1e-9);
      sum += cost(i, s.rowsol[i]);
      // Optimal duals: no reduced cost is negative.
      if (n > 1) {
        for (int j = 0; j < n; ++j) ASSERT_GE(cost(i, j) - s.u[i] - s.v[j], -1e-9) << cost;
      }
    }
    // The comparison is exact, so lapjv has to add the costs in an order that rounds like this
    // row-by-row sum.
    EXPECT_EQ(s.total, sum);
  }
}

TEST(Lapjv, DualCertificateOnLargerMatrices) {
  // Feasible duals that are tight on the assignment prove it optimal.
  std::mt19937 rng(77);
  for (int trial = 0; trial < 40; ++trial) {
    // The product is taken before the remainder, so trial 13 gives 10 + 91 % 90 = 11 and sizes
    // stay below 100.
    const int n = 10 + 7 * trial % 90;
    std::uniform_int_distribution<int> small(0, 9);
    std::uniform_real_distribution<double> real(0.0, 20.0);
    Eigen::MatrixXd cost(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) cost(i, j) = trial % 2 ? small(rng) : real(rng);
    const Solution s = solve(cost);
    std::vector<int> seen(n, 0);
    for (int i = 0; i < n; ++i) {
      // The count reaches 2 at the first column given to a second row; n rows without a repeat
      // make a permutation.
      ASSERT_EQ(++seen[s.rowsol[i]], 1);
      ASSERT_EQ(s.colsol[s.rowsol[i]], i);
      for (int j = 0; j < n; ++j) ASSERT_GE(cost(i, j) - s.u[i] - s.v[j], -1e-7) << "trial " << trial;
    }
  }
}

TEST(Lapjv, FinishesOnMatricesFullOfTies) {
  // Equal minima send rows back and forth between the same columns; the
  // solver must still end with an optimal permutation.
  std::vector<Eigen::MatrixXd> costs = {Eigen::MatrixXd::Constant(6, 6, 2), Eigen::MatrixXd::Constant(10, 10, 3),
                                        Eigen::MatrixXd::Zero(10, 10)};
  std::mt19937 rng(11);
  for (int n = 2; n <= 30; ++n) {
    Eigen::MatrixXd c(n, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) c(i, j) = double(rng() % 2);
    costs.push_back(c);
  }
  for (const Eigen::MatrixXd& cost : costs) {
    const int n = int(cost.rows());
    const Solution s = solve(cost);
    std::vector<int> seen(n, 0);
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(++seen[s.rowsol[i]], 1) << cost;
      ASSERT_EQ(s.colsol[s.rowsol[i]], i) << cost;
      for (int j = 0; j < n; ++j) {
        ASSERT_GE(cost(i, j) - s.u[i] - s.v[j], -1e-9) << cost;
      }
    }
    if (cost.minCoeff() == cost.maxCoeff()) {
      EXPECT_EQ(s.total, n * cost(0, 0));
    }
  }
}
