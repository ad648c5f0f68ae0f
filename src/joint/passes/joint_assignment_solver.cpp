// The assignment of the matching passes: the edge graph is cut into connected
// components and each component of two or more trees is solved on its own
// 2m x 2m block, so the solver's work follows the clusters of nearby trees,
// not the whole set. A block is all "no link" but for the component's pair
// costs, so it is kept as those entries and solved by the sparse form of the
// same solver, which gives the dense one's pairs, ties included.

#include "joint/joint.h"

#include <cmath>
#include <deque>
#include <iostream>

#include "dataobjects/sparse_lapjv.h"
#include "joint/passes/assignment_costs.h"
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

namespace {

// The component's 2m x 2m block: member pair costs by local index (members
// ascending), every other cell 1000. `local` maps tree indices to local ones
// for the members and holds -1 elsewhere.
sparse_cost_matrix component_block(const assignment_cost_view& costs, const std::vector<int>& members,
                                   const std::vector<int>& local) {
  std::vector<cost_entry> entries;
  std::vector<std::pair<int, double>> row;
  for (std::size_t b = 0; b < members.size(); ++b) {
    row.clear();
    costs.entries_of(members[b], row);
    for (const auto& [j, c] : row) {
      const int k = j >= 0 && j < static_cast<int>(local.size()) ? local[static_cast<std::size_t>(j)] : -1;
      if (k >= 0 && std::isfinite(c)) entries.push_back({static_cast<int>(b), k, c});
    }
  }
  return sparse_cost_matrix(2 * static_cast<int>(members.size()), kNoLinkCost, std::move(entries));
}

std::size_t component_entry_count(const assignment_cost_view& costs, const std::vector<int>& members) {
  std::size_t count = 0;
  std::vector<std::pair<int, double>> row;
  for (int member : members) {
    row.clear();
    costs.entries_of(member, row);
    count += row.size();
  }
  return count;
}

}  // namespace

void Joint::solve_assignment(const assignment_cost_view& costs, std::vector<int>& assignment,
                             std::vector<int>& /*unused*/) {
  const int n = costs.tree_count();
  assignment.assign(static_cast<std::size_t>(2 * n), n);
  std::vector<int> visited(static_cast<std::size_t>(n), -1);
  std::vector<int> local(static_cast<std::size_t>(n), -1);
  for (int i = 0; i < n; ++i) {
    if (visited[static_cast<std::size_t>(i)] != -1) continue;
    const std::set<int> component = grow_component(costs, i);
    const int m = static_cast<int>(component.size());
    for (int member : component) visited[static_cast<std::size_t>(member)] = 1;
    if (m == 1) {
      assignment[static_cast<std::size_t>(i)] = n + i;
      continue;
    }
    const std::vector<int> members(component.begin(), component.end());
    // A component whose solver would not fit is left out rather than
    // risking the whole run: its trees stay unpaired this pass.
    if (assignment_block_bytes(m, component_entry_count(costs, members)) >
        static_cast<double>(assignment_block_budget())) {
      std::cout << yellow << "assignment component of " << m << " trees skipped" << reset << std::endl;
      for (int member : component) assignment[static_cast<std::size_t>(member)] = n + member;
      continue;
    }
    for (int b = 0; b < m; ++b) local[static_cast<std::size_t>(members[static_cast<std::size_t>(b)])] = b;
    const sparse_cost_matrix block = component_block(costs, members, local);
    for (int member : members) local[static_cast<std::size_t>(member)] = -1;
    std::vector<int> row_solution(static_cast<std::size_t>(2 * m));
    std::vector<int> column_solution(static_cast<std::size_t>(2 * m));
    std::vector<double> u(static_cast<std::size_t>(2 * m));
    std::vector<double> v(static_cast<std::size_t>(2 * m));
    sparse_lapjv(block, row_solution.data(), column_solution.data(), u.data(), v.data());
    store_assignment(row_solution, assignment, component);
  }
}

void Joint::solve_assignment(const Eigen::MatrixXd& costs, std::vector<int>& assignment, std::vector<int>& unused) {
  solve_assignment(dense_assignment_costs(costs), assignment, unused);
}
