/*
 * Checks how trees are paired at least cost, and how the candidates that supply those costs are
 * chosen. The same edges are fed to the solver as a full matrix and as a sparse map, and both must
 * give identical assignments; larger random sets are also held against a separate dense reference.
 * The memory budget is global state, so the test that lowers it must put it back. The last part
 * offers search rows to a candidate table and reads back what was kept for the pair.
 */
#include <random>

#include <gtest/gtest.h>

#include "joint/passes/assignment_costs.h"
#include "joint/dense_reference_assignment.h"
#include "joint/passes/matching_candidates.h"
#include "joint_kit/joint_kit.h"

namespace {

struct edge {
  int a;
  int b;
  double cost;
};

// Indices from n up are dummies that stand for staying alone. Whatever no edge sets keeps
// kNoLinkCost, including the diagonal. If a pair is listed twice, the later cost wins, so set_cost
// has to overwrite as well for the two forms to agree.
Eigen::MatrixXd dense_costs(int n, const std::vector<edge>& edges) {
  Eigen::MatrixXd m = Eigen::MatrixXd::Constant(2 * n, 2 * n, kNoLinkCost);
  for (const edge& e : edges) m(e.a, e.b) = m(e.b, e.a) = e.cost;
  return m;
}

pair_cost_map sparse_costs(int n, const std::vector<edge>& edges) {
  pair_cost_map map(n);
  for (const edge& e : edges) map.set_cost(e.a, e.b, e.cost);
  return map;
}

// Restores the default block budget when a test ends.
struct BudgetReset {
  // As a destructor it also runs when an ASSERT leaves the test early; otherwise a small budget
  // would make later tests skip components.
  ~BudgetReset() { set_assignment_block_budget(0); }
};

TEST(AssignmentSolver, Table) {
  struct Case {
    const char* name;
    int n;
    std::vector<edge> edges;
    std::vector<int> expected;  // first n entries
  };
  // A tree i without a partner is given its own dummy n + i. With n = 3, {2, 4, 0} therefore means
  // that 0 and 2 are paired and 1 stays alone.
  const std::vector<Case> cases = {
      // The cheap outer pairs beat the dear middle one.
      {"path", 4, {{0, 1, 1.0}, {1, 2, 10.0}, {2, 3, 1.0}}, {1, 0, 3, 2}},
      {"singletons", 3, {}, {3, 4, 5}},
      {"pair and singleton", 3, {{0, 2, 5.0}}, {2, 4, 0}},
      {"empty", 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> unused;
    std::vector<int> dense;
    Joint::solve_assignment(dense_costs(c.n, c.edges), dense, unused);
    // Has to stop the test on failure, since the slice below would run past the end of a shorter
    // vector.
    ASSERT_EQ(dense.size(), static_cast<std::size_t>(2 * c.n));
    EXPECT_EQ(std::vector<int>(dense.begin(), dense.begin() + c.n), c.expected);
    std::vector<int> sparse;
    Joint::solve_assignment(sparse_costs(c.n, c.edges), sparse, unused);
    EXPECT_EQ(sparse, dense);
  }
}

// Starting at 5, the walk reaches 3 and through it 0, while the separate pair 1 and 2 stays out. A
// tree without edges is a component of its own.
TEST(AssignmentSolver, GrowComponentFollowsEdgesOnly) {
  const Eigen::MatrixXd m = dense_costs(6, {{0, 3, 1.0}, {3, 5, 2.0}, {1, 2, 1.0}});
  EXPECT_EQ(Joint::grow_component(m, 5), (std::set<int>{0, 3, 5}));
  EXPECT_EQ(Joint::grow_component(m, 4), (std::set<int>{4}));
}

TEST(AssignmentSolver, DenseViewAndEdgeMapAgreeOnRandomSparseSets) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> cost(0.0, 20.0);
  for (int round = 0; round < 50; ++round) {
    const int n = 2 + static_cast<int>(rng() % 30);
    std::uniform_int_distribution<int> tree(0, n - 1);
    std::vector<edge> edges;
    // Each tree proposes at most one edge, which keeps the set sparse. Two trees may pick each
    // other, so the same pair can appear twice with different costs.
    for (int i = 0; i < n; ++i) {
      const int j = tree(rng);
      if (j != i) edges.push_back({i, j, cost(rng)});
    }
    std::vector<int> unused;
    std::vector<int> dense;
    std::vector<int> sparse;
    Joint::solve_assignment(dense_costs(n, edges), dense, unused);
    Joint::solve_assignment(sparse_costs(n, edges), sparse, unused);
    ASSERT_EQ(dense, sparse) << "round " << round;
    // Partners are mutual and joined by an edge.
    const Eigen::MatrixXd m = dense_costs(n, edges);
    for (int i = 0; i < n; ++i) {
      const int p = dense[static_cast<std::size_t>(i)];
      // A dummy partner has no edge to check. A tree paired with itself would fail the next check,
      // because the diagonal is never given a cost.
      if (p >= n) continue;
      EXPECT_LT(m(i, p), kNoLinkCost);
    }
  }
}

// Random sparse sets against the dense route, entry by entry: chains,
// stars and loose clusters of up to a few hundred trees, with integer and
// zero costs (ties everywhere) and real ones.
TEST(AssignmentSolver, SparseRouteGivesTheDenseRoutesPairs) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 40; ++round) {
    const int n = 2 + static_cast<int>(rng() % 300);
    // The shape changes every round and the cost kind every fourth, so the twelve combinations
    // repeat every 12 rounds and 40 rounds meet each at least three times. Round 13, for example,
    // is a star with zero costs.
    const int shape = round % 4;
    std::vector<edge> edges;
    for (int i = 0; i < n; ++i) {
      int j = -1;
      if (shape == 0) j = i + 1 < n ? i + 1 : -1;                          // one chain
      if (shape == 1) j = i == n / 2 ? -1 : n / 2;                          // one star
      if (shape == 2) j = static_cast<int>(rng() % static_cast<unsigned>(n));  // random targets
      // About three trees in four attach to an earlier one, which gives separate clusters without
      // cycles. The test for i > 0 comes first because it also prevents a remainder by zero.
      if (shape == 3) j = i > 0 && rng() % 4 != 0 ? static_cast<int>(rng() % static_cast<unsigned>(i)) : -1;
      if (j < 0 || j == i) continue;
      const int kind = static_cast<int>((round / 4) % 3);
      const double c = kind == 0   ? 0.0
                       : kind == 1 ? static_cast<double>(rng() % 4)
                                   : static_cast<double>(rng() % 1999) / 100.0;
      edges.push_back({i, j, c});
    }
    std::vector<int> unused;
    std::vector<int> expected;
    std::vector<int> sparse;
    dense_reference_solve_assignment(sparse_costs(n, edges), expected);
    Joint::solve_assignment(sparse_costs(n, edges), sparse, unused);
    // Compares the partners and not just the total cost, so where costs tie both routes must
    // settle on the same pairs.
    ASSERT_EQ(sparse, expected) << "round " << round << ", " << n << " trees";
  }
}

TEST(AssignmentSolver, ComponentAboveTheBudgetIsSkipped) {
  BudgetReset reset_budget;
  // 56 bytes per pair cost and 72 per block row: 912 for the chain of four
  // trees, 400 for the pair.
  set_assignment_block_budget(600);
  const pair_cost_map costs = sparse_costs(6, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {4, 5, 2.0}});
  std::vector<int> assignment;
  std::vector<int> unused;
  const std::string printed = captured_output([&] { Joint::solve_assignment(costs, assignment, unused); });
  EXPECT_EQ(printed, "\x1b[0;1;33massignment component of 4 trees skipped\x1b[0m\n");
  // The skipped trees 0 to 3 fall back to their dummies 6 to 9, and the pair 4 and 5 is still
  // solved.
  EXPECT_EQ(std::vector<int>(assignment.begin(), assignment.begin() + 6), (std::vector<int>{6, 7, 8, 9, 5, 4}));
}

TEST(AssignmentSolver, StoreAssignmentSkipsDummyColumns) {
  // The fill value 5 differs from tree 3's own dummy, 8, so finding 5 there afterwards proves the
  // entry was left untouched.
  std::vector<int> assignment(10, 5);
  // Members 1, 3, 4: local 0 -> 2 (tree 4), local 1 -> dummy, local 2 -> 0.
  Joint::store_assignment({2, 4, 0, 1, 3, 5}, assignment, {1, 3, 4});
  EXPECT_EQ(assignment[1], 4);
  EXPECT_EQ(assignment[3], 5);
  EXPECT_EQ(assignment[4], 1);
}

// Builds a search result in which only the cost at 3, the target tree at 5 and the direct flag at
// 6 matter to these cases.
std::vector<double> row(double cost, int target, bool direct) {
  return {0, 0, 5, cost, -1, static_cast<double>(target), direct ? 1.0 : -1.0};
}
const std::vector<double> kUnset(7, -1.0);

// Entry rules on one pair (tree 0 -> tree 1): each step offers head and tail
// rows; the pair's cost and the end mark and direct flag of its candidate
// are checked after the steps.
TEST(MatchingCandidates, EntryRules) {
  struct Offer {
    std::vector<double> head;
    std::vector<double> tail;
    bool tail_searched;
  };
  struct Case {
    const char* name;
    bool first_form;
    std::vector<Offer> offers;
    double cost;
    int end_mark;  // -1: nothing entered
    double direct;
  };
  // In the first form the tail is never entered but can block the head: a head of 12 is kept out
  // by a searched tail of 2, gets in when the tail was not searched, and a head of 8 gets in
  // regardless.
  const std::vector<Case> cases = {
      {"direct head replaces scored", false, {{kUnset, row(3, 1, false), true}, {row(0, 1, true), kUnset, true}}, 0,
       0, 1},
      {"scored never replaces direct", false, {{row(0, 1, true), kUnset, true}, {row(0.5, 1, false), kUnset, true}},
       0, 0, 1},
      {"direct tail keeps direct head", false, {{row(0, 1, true), kUnset, true}, {kUnset, row(0, 1, true), true}}, 0,
       0, 1},
      {"direct tail replaces scored", false, {{row(2, 1, false), kUnset, true}, {kUnset, row(0, 1, true), true}}, 0,
       1, 1},
      {"equal costs take the tail", false, {{row(4, 1, false), row(4, 1, false), true}}, 4, 1, -1},
      {"cheaper head", false, {{row(3, 1, false), row(4, 1, false), true}}, 3, 0, -1},
      {"dearer scored stays out", false, {{row(3, 1, false), kUnset, true}, {row(5, 1, false), kUnset, true}}, 3, 0,
       -1},
      {"target out of range", false, {{row(1, 7, false), kUnset, true}}, kNoLinkCost, -1, 0},
      {"first: head below 10 over cheaper tail", true, {{row(8, 1, false), row(2, 1, false), true}}, 8, 0, -1},
      {"first: head of 12 over cheaper tail", true, {{row(12, 1, false), row(2, 1, false), true}}, kNoLinkCost, -1,
       0},
      {"first: tail not searched", true, {{row(12, 1, false), row(2, 1, false), false}}, 12, 0, -1},
      {"first: tail never enters", true, {{kUnset, row(0, 1, true), true}}, kNoLinkCost, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    matching_candidates candidates(2);
    // All offers go to the same table, so a later one competes with what an earlier one left;
    // their order within a case matters.
    for (const Offer& o : c.offers) candidates.offer(0, o.head, o.tail, o.tail_searched, c.first_form);
    EXPECT_EQ(candidates.costs().cost(0, 1), c.cost);
    EXPECT_EQ(candidates.costs().cost(1, 0), c.cost);
    // Asked for in reverse order on purpose: the offers came from tree 0, and the entry belongs to
    // the pair whichever tree is named first.
    const matching_candidates::entry* e = candidates.entered(1, 0);
    if (c.end_mark == -1) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ((*e)[0], c.end_mark);
    // The end mark takes slot 0, so the direct flag from slot 6 of the row is found at 7.
    EXPECT_EQ((*e)[7], c.direct);
  }
}

}  // namespace
