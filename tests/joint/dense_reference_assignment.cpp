/*
 * Splits the trees into components, solves each one's linking as a separate dense assignment
 * problem and writes the answers into one array over all trees. A tree already visited starts no
 * new component, and a lone tree skips the solver.
 */
#include "joint/dense_reference_assignment.h"

#include <cmath>
#include <set>

#include "dataobjects/lapjv.h"
#include "joint/joint.h"

void dense_reference_solve_assignment(const assignment_cost_view& costs, std::vector<int>& assignment) {
  const int n = costs.tree_count();
  assignment.assign(static_cast<std::size_t>(2 * n), n);
  std::vector<int> visited(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    if (visited[static_cast<std::size_t>(i)] != -1) continue;
    const std::set<int> component = Joint::grow_component(costs, i);
    const int m = static_cast<int>(component.size());
    for (int member : component) visited[static_cast<std::size_t>(member)] = 1;
    if (m == 1) {
      assignment[static_cast<std::size_t>(i)] = n + i;
      continue;
    }
    const std::vector<int> members(component.begin(), component.end());
    // Pair costs fill only the top-left m x m quarter, in ascending tree index; with m = 2 that is
    // 4 of 16 entries. The padding lets a member stay unlinked by taking a column from m on, at
    // kNoLinkCost.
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
    Joint::store_assignment(row_solution, assignment, component);
  }
}
