/*
 * Files node indices in a hash grid under each set position, then gathers for every node the later
 * indices from the cells around its own positions. The grid only proposes candidates;
 * Joint::node_distance decides each pair. Limits the grid cannot serve go through a plain double
 * loop instead.
 */
#include "joint/crossings/close_node_pairs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <unordered_map>

#include "joint/joint.h"

std::vector<std::pair<std::size_t, std::size_t>> close_node_pairs(const std::vector<virtual_node*>& nodes, double limit) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  // Written as a negation so that a NaN limit also lands here; zero would be a divisor in cell_of.
  if (!(limit > 0) || limit > 1000) {
    // Joint::node_distance is capped at 1000, so the grid would miss pairs.
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (std::size_t j = i + 1; j < nodes.size(); ++j)
        if (Joint::node_distance(nodes[i], nodes[j]) < limit) pairs.emplace_back(i, j);
    return pairs;
  }
  using cell = std::array<long long, 3>;
  struct cell_hash {
    std::size_t operator()(const cell& c) const {
      return std::hash<long long>()(c[0] * 73856093LL ^ c[1] * 19349663LL ^ c[2] * 83492791LL);
    }
  };
  // floor, unlike a plain cast, keeps cells equally wide across zero: with limit 10, x = -1 falls
  // in cell -1, not 0.
  auto cell_of = [limit](const Eigen::Vector3d& p) {
    return cell{static_cast<long long>(std::floor(p.x() / limit)), static_cast<long long>(std::floor(p.y() / limit)),
                static_cast<long long>(std::floor(p.z() / limit))};
  };
  // A node with neither position set enters no cell and so gets no pair from the grid.
  auto positions = [](const virtual_node* n) {
    std::vector<Eigen::Vector3d> out;
    if (n->pos.x() != kUnsetCoordinate) out.push_back(n->pos);
    if (n->pos2.x() != kUnsetCoordinate) out.push_back(n->pos2);
    return out;
  };
  std::unordered_map<cell, std::vector<std::size_t>, cell_hash> grid;
  for (std::size_t j = 0; j < nodes.size(); ++j)
    for (const Eigen::Vector3d& p : positions(nodes[j])) {
      std::vector<std::size_t>& in_cell = grid[cell_of(p)];
      // Indices arrive in ascending order, so checking the last entry is enough when both
      // positions share a cell.
      if (in_cell.empty() || in_cell.back() != j) in_cell.push_back(j);
    }
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    candidates.clear();
    for (const Eigen::Vector3d& p : positions(nodes[i])) {
      const cell c = cell_of(p);
      for (long long dx = -1; dx <= 1; ++dx)
        for (long long dy = -1; dy <= 1; ++dy)
          for (long long dz = -1; dz <= 1; ++dz) {
            auto found = grid.find(cell{c[0] + dx, c[1] + dy, c[2] + dz});
            if (found == grid.end()) continue;
            for (std::size_t j : found->second)
              if (j > i) candidates.push_back(j);
          }
    }
    // Two positions can find the same j twice; sorting makes duplicates adjacent and gives the
    // promised order by j.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (std::size_t j : candidates)
      if (Joint::node_distance(nodes[i], nodes[j]) < limit) pairs.emplace_back(i, j);
  }
  return pairs;
}

