/*
 * Supplies assignment costs from a dense matrix or from a map of tree pairs, and sets the memory
 * budget for solving them. In the map both orders of a pair share one entry, which slot() creates
 * on the first write together with neighbour lists, so a row can be read without scanning all
 * trees. Reading a pair does not create it.
 */
#include "joint/passes/assignment_costs.h"

#include <algorithm>

#include <unistd.h>

void dense_assignment_costs::edges_of(int i, std::vector<int>& out) const {
  const int n = tree_count();
  for (int j = 0; j < n; ++j)
    if (m_matrix(i, j) < kNoLinkCost) out.push_back(j);
}

void dense_assignment_costs::entries_of(int i, std::vector<std::pair<int, double>>& out) const {
  const int n = tree_count();
  for (int j = 0; j < n; ++j)
    if (m_matrix(i, j) != kNoLinkCost) out.emplace_back(j, m_matrix(i, j));
}

std::uint64_t pair_cost_map::key(int i, int j) {
  const auto lo = static_cast<std::uint32_t>(std::min(i, j));
  const auto hi = static_cast<std::uint32_t>(std::max(i, j));
  // The smaller index fills the high 32 bits, so (5, 2) and (2, 5) both give 2 * 2^32 + 5.
  return (static_cast<std::uint64_t>(lo) << 32) | hi;
}

pair_cost_map::entry& pair_cost_map::slot(int i, int j) {
  auto inserted = m_entries.try_emplace(key(i, j));
  // Neighbours are added only with a new entry, so later writes to the pair do not list a tree
  // twice. An index outside 0..n-1 still gets its entry but no neighbour, so the row queries leave
  // it out.
  if (inserted.second && i >= 0 && i < m_n && j >= 0 && j < m_n) {
    m_neighbours[static_cast<std::size_t>(i)].push_back(j);
    // A diagonal pair would otherwise appear twice in its own row.
    if (i != j) m_neighbours[static_cast<std::size_t>(j)].push_back(i);
  }
  return inserted.first->second;
}

double pair_cost_map::cost(int i, int j) const {
  auto it = m_entries.find(key(i, j));
  return it == m_entries.end() ? kNoLinkCost : it->second.cost;
}

int pair_cost_map::position(int i, int j) const {
  auto it = m_entries.find(key(i, j));
  return it == m_entries.end() ? -1 : it->second.position;
}

void pair_cost_map::set_cost(int i, int j, double cost) { slot(i, j).cost = cost; }

void pair_cost_map::set_position(int i, int j, int position) { slot(i, j).position = position; }

void pair_cost_map::edges_of(int i, std::vector<int>& out) const {
  if (i < 0 || i >= m_n) return;
  // A pair written only by set_position has an entry whose cost is still kNoLinkCost, and this
  // test drops it.
  for (int j : m_neighbours[static_cast<std::size_t>(i)])
    if (cost(i, j) < kNoLinkCost) out.push_back(j);
}

void pair_cost_map::entries_of(int i, std::vector<std::pair<int, double>>& out) const {
  if (i < 0 || i >= m_n) return;
  for (int j : m_neighbours[static_cast<std::size_t>(i)]) {
    const double c = cost(i, j);
    if (c != kNoLinkCost) out.emplace_back(j, c);
  }
}

namespace {

std::size_t& budget_override() {
  static std::size_t bytes = 0;
  return bytes;
}

std::size_t default_budget() {
  const std::size_t gib = std::size_t{1} << 30;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return gib;
  // Dividing the page count first keeps the product smaller and rounds down: 1,000,003 pages of
  // 4096 bytes give 250,000 pages, or 1,024,000,000 bytes, just under the 1 GiB cap.
  const auto quarter = static_cast<std::size_t>(pages) / 4 * static_cast<std::size_t>(page_size);
  return std::min(gib, quarter);
}

}  // namespace

std::size_t assignment_block_budget() {
  const std::size_t set = budget_override();
  return set != 0 ? set : default_budget();
}

void set_assignment_block_budget(std::size_t bytes) { budget_override() = bytes; }

double assignment_block_bytes(int members, std::size_t entries) {
  // Per entry: its index and cost by rows and by columns and the build's two
  // triplet lists; per row of the 2m block: the solver's arrays, its
  // solution and duals and the two start offsets.
  const double side = 2.0 * static_cast<double>(members);
  // For 3 trees and 4 entries this is 56 * 4 + 72 * 6 = 656 bytes. Working in double keeps large
  // counts from overflowing.
  return 56.0 * static_cast<double>(entries) + 72.0 * side;
}
