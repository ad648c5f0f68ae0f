/*
 * Guards the inputs of the CPU mixture and supplies the steps that turn hard labels into connected
 * shapes. update checks the shared pointers and passes the data to run_em, which forwards it to
 * run_sparse_mixture. The free functions share one pattern: bucket the points by label, cut each
 * bucket into connected pieces with the caller's mask, then act on piece size. One walk offers the
 * points of small pieces for reassignment, the other appends large pieces to the shape list.
 */
#include "GaussCluster/gauss_multi_thread.h"

#include <iostream>
#include <unordered_map>

#include "GaussCluster/connected_pieces.h"
#include "GaussCluster/sparse_mixture.h"

namespace {

constexpr int kSmallPiece = 25;      // pieces below this are handed on
constexpr double kMoveThreshold = 0.01;
constexpr int kShapeMinimum = 10;    // clusters and pieces need more points than this

// Point indices per label, in point order.
std::vector<std::vector<int>> points_by_label(const std::vector<int>& labels, int k) {
  // A label outside 0..k-1 puts its point in no bucket, so such a point takes no part in the later
  // steps.
  std::vector<std::vector<int>> buckets(static_cast<size_t>(k));
  for (size_t i = 0; i < labels.size(); ++i)
    if (labels[i] >= 0 && labels[i] < k) buckets[labels[i]].push_back(static_cast<int>(i));
  return buckets;
}

struct VoxelHash {
  size_t operator()(const Eigen::Vector3i& v) const {
    // Going through uint32_t gives negative coordinates a defined wrapped value. Two voxels with
    // the same hash are still told apart by the map's equality test.
    return (static_cast<size_t>(static_cast<uint32_t>(v.x())) * 73856093u) ^
           (static_cast<size_t>(static_cast<uint32_t>(v.y())) * 19349663u) ^
           (static_cast<size_t>(static_cast<uint32_t>(v.z())) * 83492791u);
  }
};

}  // namespace

void GaussMultiThread::set_points(std::shared_ptr<VoxelList> points) { m_points = std::move(points); }
void GaussMultiThread::set_seeds(std::shared_ptr<VoxelList> seeds) { m_seeds = std::move(seeds); }
void GaussMultiThread::set_neighbour_lists(std::shared_ptr<NeighbourLists> lists) {
  m_neighbourLists = std::move(lists);
}

bool GaussMultiThread::update() {
  // Each pointer is tested before it is dereferenced, so the order within this condition matters.
  if (!m_points || m_points->empty() || !m_seeds || m_seeds->empty() || !m_neighbourLists ||
      m_neighbourLists->empty()) {
    std::cout << "input empty." << std::endl;
    return false;
  }
  // An existing list is kept, so a second update adds its shapes behind those of the first.
  if (!m_shapes) m_shapes = std::make_shared<ShapeList>();
  run_em(*m_points, *m_seeds, *m_neighbourLists, *m_shapes);
  return true;
}

std::shared_ptr<ShapeList> GaussMultiThread::get_output() {
  // A caller may fetch the list before update runs; update then fills that same object.
  if (!m_shapes) m_shapes = std::make_shared<ShapeList>();
  return m_shapes;
}

bool GaussMultiThread::split_connected(const VoxelList& points, Volume<unsigned char>& mask,
                                       ShapeList& pieces) {
  // The leading :: picks the free function. Without it the name would resolve to this member,
  // which would call itself without end.
  return ::split_connected(points, mask, pieces);
}

std::vector<std::array<int, 4>> best_two_clusters(const Eigen::MatrixXd& values) {
  std::vector<std::array<int, 4>> result;
  result.reserve(static_cast<size_t>(values.cols()));
  const Eigen::Index k = values.rows();
  for (Eigen::Index c = 0; c < values.cols(); ++c) {
    const int col = static_cast<int>(c);
    // For the column (0.2, 0.5, 0.5, 0.3) the first loop stops at row 1, since a tie does not
    // replace it. The second loop takes row 0, skips both 0.5 rows as not strictly below the
    // maximum, and ends at row 3.
    int best = 0;
    int second = -1;
    if (k > 0) {
      for (Eigen::Index r = 1; r < k; ++r)
        if (values(r, c) > values(best, c)) best = static_cast<int>(r);
      for (Eigen::Index r = 0; r < k; ++r)
        if (values(r, c) < values(best, c) && (second < 0 || values(r, c) > values(second, c)))
          second = static_cast<int>(r);
    }
    // Reached with no rows, one row or all values equal. Equal rows tell move_to_second_best that
    // there is nothing to swap.
    if (second < 0) best = second = 0;
    result.push_back({col, best, col, second});
  }
  return result;
}

void for_each_small_piece_point(const VoxelList& points, const std::vector<int>& labels, int k,
                                Volume<unsigned char>& mask, const std::function<void(int)>& offer) {
  // The buckets are fixed before the first offer, so changes made by the callback to
  // responsibilities do not alter the walk.
  const std::vector<std::vector<int>> buckets = points_by_label(labels, k);
  ShapeList pieces;
  VoxelList members;
  std::unordered_map<Eigen::Vector3i, int, VoxelHash> indexOf;
  for (int c = 0; c < k; ++c) {
    const std::vector<int>& bucket = buckets[c];
    members.clear();
    for (const int i : bucket) members.push_back(points[i]);
    split_connected(members, mask, pieces);
    if (pieces.size() <= 1) continue;  // one piece stays, however small
    // Pieces carry coordinates, not indices, so each cluster needs its own way back. If two points
    // of a cluster share a voxel, emplace keeps the first index and the later one is not offered.
    indexOf.clear();
    for (const int i : bucket) indexOf.emplace(points[i], i);
    for (const VoxelList& piece : pieces) {
      if (static_cast<int>(piece.size()) >= kSmallPiece) continue;
      for (const Eigen::Vector3i& v : piece) {
        const auto found = indexOf.find(v);
        if (found != indexOf.end()) offer(found->second);
      }
    }
  }
}

void move_to_second_best(double* column, Eigen::Index k) {
  const Eigen::Map<const Eigen::MatrixXd> values(column, k, 1);
  const std::array<int, 4> two = best_two_clusters(values)[0];
  const int best = two[1], second = two[3];
  // A swap leaves the column's sum unchanged: (0.90, 0.08, 0.02) becomes (0.08, 0.90, 0.02), while
  // (0.995, 0.005) stays as it is.
  if (second != best && column[second] > kMoveThreshold) std::swap(column[best], column[second]);
}

void move_small_pieces(const VoxelList& points, const std::vector<int>& labels, Eigen::Ref<Eigen::MatrixXd> r,
                       Volume<unsigned char>& mask) {
  // The matrix is column-major with unit inner stride, so the k values of point i lie next to each
  // other behind this pointer.
  for_each_small_piece_point(points, labels, static_cast<int>(r.rows()), mask,
                             [&](int i) { move_to_second_best(r.col(i).data(), r.rows()); });
}

void append_shapes(const VoxelList& points, const std::vector<int>& labels, int k,
                   Volume<unsigned char>& mask, ShapeList& shapes) {
  const std::vector<std::vector<int>> buckets = points_by_label(labels, k);
  ShapeList pieces;
  VoxelList members;
  for (int c = 0; c < k; ++c) {
    const std::vector<int>& bucket = buckets[c];
    if (static_cast<int>(bucket.size()) <= kShapeMinimum) continue;
    members.clear();
    for (const int i : bucket) members.push_back(points[i]);
    split_connected(members, mask, pieces);
    // New slots go behind the existing shapes. Pieces of 30 and 4 points add two slots, the second
    // of them left empty, so readers must expect empty shapes.
    const size_t first = shapes.size();
    shapes.resize(first + pieces.size());
    for (size_t p = 0; p < pieces.size(); ++p)
      if (static_cast<int>(pieces[p].size()) > kShapeMinimum) shapes[first + p] = std::move(pieces[p]);
  }
}

bool GaussMultiThread::run_em(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
                              ShapeList& shapes) {
  if (points.empty() || seeds.empty() || lists.empty()) return false;
  run_sparse_mixture(points, seeds, lists, shapes);
  return true;
}
