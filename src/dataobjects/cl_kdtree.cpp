#include "dataobjects/cl_kdtree.h"

#include <algorithm>
#include <atomic>
#include <iostream>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <ANN/ANN.h>

namespace {

// Trees that hold an ANN structure right now.
std::atomic<int> live_trees{0};

// ANN keeps one empty leaf shared by all trees, made by the first tree built
// and freed by annClose. So annClose runs once, at process exit, and only when
// no tree (say one of static duration) still points at that leaf. The session
// also builds a first tree itself, so that the shared leaf exists before
// threads build trees of their own.
struct AnnSession {
  AnnSession() {
    ANNpointArray p = annAllocPts(1, 1);
    p[0][0] = 0.0;
    delete new ANNkd_tree(p, 1, 1, 1, ANN_KD_SUGGEST);
    annDeallocPts(p);
  }
  ~AnnSession() {
    if (live_trees.load() == 0) annClose();
  }
};

void ensure_ann_session() { static AnnSession session; }

// annkSearch keeps its working state (query, dimension, candidate heap) in
// process-wide globals, so concurrent searches of any trees would corrupt each
// other.
std::mutex& ann_search_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<bool> reference_search{false};

// Empties the result's slots from `from` on.
void clear_slots_from(KnnResult& result, int from) {
  for (Eigen::Index i = from; i < result.idx.size(); ++i) {
    result.idx[i] = -1;
    result.dists[i] = std::numeric_limits<double>::infinity();
  }
}

// Sizes the result's vectors for its k slots; returns k.
int size_for_k(KnnResult& result) {
  const int k = std::max(result.k, 0);
  if (result.idx.size() != k) result.idx.resize(k);
  if (result.dists.size() != k) result.dists.resize(k);
  return k;
}

} // namespace

cl_kdtree::~cl_kdtree() { release(); }

cl_kdtree::cl_kdtree(cl_kdtree&& other) noexcept
    : tree(std::exchange(other.tree, nullptr)), pts(std::exchange(other.pts, nullptr)),
      n_points(std::exchange(other.n_points, 0)), dim(std::exchange(other.dim, 0)) {}

cl_kdtree& cl_kdtree::operator=(cl_kdtree&& other) noexcept {
  if (this != &other) {
    release();
    tree = std::exchange(other.tree, nullptr);
    pts = std::exchange(other.pts, nullptr);
    n_points = std::exchange(other.n_points, 0);
    dim = std::exchange(other.dim, 0);
  }
  return *this;
}

void cl_kdtree::release() {
  if (tree != nullptr) {
    delete tree;
    tree = nullptr;
    --live_trees;
  }
  if (pts != nullptr) annDeallocPts(pts);
  pts = nullptr;
  n_points = 0;
  dim = 0;
}

bool cl_kdtree::build(const Eigen::MatrixXd& points, int dim_) {
  if (dim_ <= 0 || points.rows() != dim_) {
    std::cout << "dim not correspond to matrix in " << 75 << " cl_kdtree" << "\n";
    return false;
  }
  release();
  const int count = static_cast<int>(points.cols());
  // ANN cannot build over zero points; an empty tree answers every search
  // with empty slots.
  if (count > 0) {
    ensure_ann_session();
    pts = annAllocPts(count, dim_);
    for (int i = 0; i < count; ++i)
      for (int d = 0; d < dim_; ++d) pts[i][d] = points(d, i);
    tree = new ANNkd_tree(pts, count, dim_, 1, ANN_KD_SUGGEST);
    ++live_trees;
  }
  n_points = count;
  dim = dim_;
  return true;
}

bool cl_kdtree::check_query(const Eigen::VectorXd& query) const {
  if (query.size() != dim) {
    std::cout << query.size() << " " << dim << "\n";
    std::cout << "dim not correspond to matrix in line " << 118 << " cl_kdtree" << "\n";
    return false;
  }
  return dim != 0;  // never built
}

bool cl_kdtree::search(const Eigen::VectorXd& query, KnnResult& result) const {
  if (!check_query(query)) return false;
  const int k = size_for_k(result);
  // ANN ends the process when asked for more neighbours than it holds.
  const int found = std::min(k, n_points);
  if (found > 0) {
    std::vector<ANNcoord> q(query.data(), query.data() + dim);
    std::lock_guard<std::mutex> lock(ann_search_mutex());
    tree->annkSearch(q.data(), found, result.idx.data(), result.dists.data(), 0.0);
  }
  clear_slots_from(result, found);
  return true;
}

bool cl_kdtree::search_within(const Eigen::VectorXd& query, double radius2, KnnResult& result) const {
  if (reference_search.load(std::memory_order_relaxed)) return search(query, result);
  if (!check_query(query)) return false;
  const int k = size_for_k(result);
  const int asked = std::min(k, n_points);
  int found = 0;
  if (asked > 0 && radius2 >= 0) {
    std::vector<ANNcoord> q(query.data(), query.data() + dim);
    std::lock_guard<std::mutex> lock(ann_search_mutex());
    // The fixed-radius search walks the tree in the same order as the
    // k-nearest one and keeps equal distances in the order met, so its list
    // is the k-nearest list cut at the radius, ties included. The radius is
    // widened by a hair so that rounding in the box bounds cannot drop a
    // point at the radius itself; the scans test the radius on their own.
    tree->annkFRSearch(q.data(), radius2 * (1 + 1e-12), asked, result.idx.data(), result.dists.data(), 0.0);
    while (found < asked && result.idx[found] >= 0) ++found;
  }
  clear_slots_from(result, found);
  return true;
}

void set_kdtree_reference_search(bool on) { reference_search.store(on); }
