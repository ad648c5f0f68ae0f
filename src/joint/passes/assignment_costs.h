#pragma once
// Costs of the matching passes' assignment between n trees, seen as a 2n x 2n
// symmetric matrix whose absent entries are 1000 (no link). The passes keep
// only the edges (at most one per tree), since a dense pair of 2n x 2n
// matrices grows with the square of the tree count; the dense view is the
// matrix form for callers that have one. Both give the solver the same answers.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include <Eigen/Dense>

// Cost of "no link" and of every dummy entry.
constexpr double kNoLinkCost = 1000.0;

class assignment_cost_view {
public:
  virtual ~assignment_cost_view() = default;
  // n: the number of trees (half the matrix size).
  virtual int tree_count() const = 0;
  virtual double cost(int i, int j) const = 0;
  // Appends every j < n with cost(i, j) below 1000.
  virtual void edges_of(int i, std::vector<int>& out) const = 0;
  // Appends (j, cost) for every j < n whose cost is not 1000, above it too.
  virtual void entries_of(int i, std::vector<std::pair<int, double>>& out) const = 0;
};

// A dense 2n x 2n matrix as it stands.
class dense_assignment_costs : public assignment_cost_view {
public:
  explicit dense_assignment_costs(const Eigen::MatrixXd& matrix) : m_matrix(matrix) {}
  int tree_count() const override { return static_cast<int>(m_matrix.rows() / 2); }
  double cost(int i, int j) const override { return m_matrix(i, j); }
  void edges_of(int i, std::vector<int>& out) const override;
  void entries_of(int i, std::vector<std::pair<int, double>>& out) const override;

private:
  const Eigen::MatrixXd& m_matrix;
};

// The symmetric edge map of a pass: cost and candidate position per tree pair;
// an absent pair has cost 1000 and position -1.
class pair_cost_map : public assignment_cost_view {
public:
  explicit pair_cost_map(int tree_count) : m_n(tree_count), m_neighbours(static_cast<std::size_t>(tree_count)) {}
  int tree_count() const override { return m_n; }
  double cost(int i, int j) const override;
  void edges_of(int i, std::vector<int>& out) const override;
  void entries_of(int i, std::vector<std::pair<int, double>>& out) const override;
  int position(int i, int j) const;
  // Writes the pair (i, j) and (j, i) at once.
  void set_cost(int i, int j, double cost);
  void set_position(int i, int j, int position);
  std::size_t edge_count() const { return m_entries.size(); }

private:
  struct entry {
    double cost = kNoLinkCost;
    int position = -1;
  };
  static std::uint64_t key(int i, int j);
  entry& slot(int i, int j);

  int m_n = 0;
  std::unordered_map<std::uint64_t, entry> m_entries;
  std::vector<std::vector<int>> m_neighbours;  // every pair with an entry, both ways
};

// Bytes the solver of one component (m trees, `entries` pair costs) may take
// before the component is skipped: min(1 GiB, a quarter of physical memory)
// unless set (0 restores that).
std::size_t assignment_block_budget();
void set_assignment_block_budget(std::size_t bytes);
// The solver's bytes for a component: its 2m x 2m block kept as entries.
double assignment_block_bytes(int members, std::size_t entries);
