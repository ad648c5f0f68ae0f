#pragma once
// k-nearest-neighbour search over a fixed point set, a thin owner of an ANN
// kd-tree. Distances are squared, nearest first; the order among equal
// distances is ANN's and callers rely on it.

#include <Eigen/Core>

class ANNkd_tree;

// Answer of one search, sized for k neighbours. Slots beyond the number of
// points in the tree hold index -1 and an infinite distance.
struct KnnResult {
  explicit KnnResult(int k) : dists(k > 0 ? k : 0), idx(k > 0 ? k : 0), k(k) {}

  Eigen::VectorXd dists;
  Eigen::VectorXi idx;
  int k;
};

class cl_kdtree {
public:
  cl_kdtree() = default;
  ~cl_kdtree();
  cl_kdtree(const cl_kdtree&) = delete;
  cl_kdtree& operator=(const cl_kdtree&) = delete;
  cl_kdtree(cl_kdtree&& other) noexcept;
  cl_kdtree& operator=(cl_kdtree&& other) noexcept;

  // One point per column; false (with a console line) when the row count is not
  // dim. Different trees may be built on different threads at once.
  bool build(const Eigen::MatrixXd& points, int dim);
  // Exact search for result.k neighbours of query; false (with a console line)
  // when the query's length is not the tree's dimension. Safe to call from
  // several threads at once: ANN's search state is process-wide, so searches
  // of all trees are serialised.
  bool search(const Eigen::VectorXd& query, KnnResult& result) const;
  // The same search bounded by a squared radius: what search() gives in
  // result.k slots, up to the last point within radius2 (points at the radius
  // stay, and so may one a rounding hair beyond: callers apply their own
  // radius test, and read exactly the points they read from search()). Slots
  // after the last point found hold index -1 and an infinite distance. Far
  // cheaper than search() when k is large and the ball holds few points.
  bool search_within(const Eigen::VectorXd& query, double radius2, KnnResult& result) const;

  ANNkd_tree* tree = nullptr;
  double** pts = nullptr; // ANN point array, one row of dim coordinates per point
  int n_points = 0;
  int dim = 0;            // 0 while the tree is not built

private:
  void release();
  bool check_query(const Eigen::VectorXd& query) const;
};

// Tests and benchmarks only: while on, search_within() answers as search()
// does, with every one of the k nearest points whatever their distance, as the
// scans read them before their searches were bounded; the scans' own radius
// tests then give the same points, at the old cost.
void set_kdtree_reference_search(bool on);
