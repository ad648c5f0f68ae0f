// The assignment of the matching passes: the edge graph is cut into connected
// components and each component of two or more trees is solved on its own
// dense 2m x 2m block, so the solver's work follows the clusters of nearby
// trees, not the whole set.

#include "joint/joint.h"

#include <cmath>
#include <deque>
#include <iostream>

#include "dataobjects/lapjv.h"
#include "joint/assignment_costs.h"
#include "utility/console_colors.h"

std::set<int> Joint::grow_component(const assignment_cost_view& costs, int seed) {
  // The costs are symmetric, so the repeated sweeps reach exactly the
  // connected component of the seed among the indices below n.
  const int n = costs.tree_count();
  std::set<int> component{seed};
  std::deque<int> queue{seed};
  std::vector<int> edges;
  while (!queue.empty()) {
    const int member = queue.front();
    queue.pop_front();
    edges.clear();
    costs.edges_of(member, edges);
    for (int j : edges)
      if (j < n && component.insert(j).second) queue.push_back(j);
  }
  return component;
}

std::set<int> Joint::grow_component(const Eigen::MatrixXd& costs, int seed) {
  return grow_component(dense_assignment_costs(costs), seed);
}

void Joint::store_assignment(const std::vector<int>& row_solution, std::vector<int>& assignment,
                             const std::set<int>& component) {
  const std::vector<int> members(component.begin(), component.end());
  const int m = static_cast<int>(members.size());
  for (int b = 0; b < m && b < static_cast<int>(row_solution.size()); ++b) {
    const int c = row_solution[static_cast<std::size_t>(b)];
    if (c < 0 || c >= m) continue;
    assignment.at(static_cast<std::size_t>(members[static_cast<std::size_t>(b)])) =
        members[static_cast<std::size_t>(c)];
  }
}

void Joint::solve_assignment(const assignment_cost_view& costs, std::vector<int>& assignment,
                             std::vector<int>& /*unused*/) {
  const int n = costs.tree_count();
  assignment.assign(static_cast<std::size_t>(2 * n), n);
  std::vector<int> visited(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    if (visited[static_cast<std::size_t>(i)] != -1) continue;
    const std::set<int> component = grow_component(costs, i);
    const int m = static_cast<int>(component.size());
    for (int member : component) visited[static_cast<std::size_t>(member)] = 1;
    if (m == 1) {
      assignment[static_cast<std::size_t>(i)] = n + i;
      continue;
    }
    // A block of 32 m^2 bytes that would not fit is left out rather than
    // risking the whole run: its trees stay unpaired this pass.
    const double block_bytes = 32.0 * static_cast<double>(m) * static_cast<double>(m);
    if (block_bytes > static_cast<double>(assignment_block_budget())) {
      std::cout << yellow << "assignment component of " << m << " trees skipped" << reset << std::endl;
      for (int member : component) assignment[static_cast<std::size_t>(member)] = n + member;
      continue;
    }
    const std::vector<int> members(component.begin(), component.end());
    Eigen::MatrixXd block = Eigen::MatrixXd::Constant(2 * m, 2 * m, kNoLinkCost);
    for (int j = 0; j < m; ++j)
      for (int k = 0; k < m; ++k) {
        const double c = costs.cost(members[static_cast<std::size_t>(j)], members[static_cast<std::size_t>(k)]);
        block(j, k) = std::isfinite(c) ? c : kNoLinkCost;
      }
    std::vector<int> row_solution(static_cast<std::size_t>(2 * m));
    std::vector<int> column_solution(static_cast<std::size_t>(2 * m));
    std::vector<double> u(static_cast<std::size_t>(2 * m));
    std::vector<double> v(static_cast<std::size_t>(2 * m));
    lapjv(2 * m, block, row_solution.data(), column_solution.data(), u.data(), v.data());
    store_assignment(row_solution, assignment, component);
  }
}

void Joint::solve_assignment(const Eigen::MatrixXd& costs, std::vector<int>& assignment, std::vector<int>& unused) {
  solve_assignment(dense_assignment_costs(costs), assignment, unused);
}
