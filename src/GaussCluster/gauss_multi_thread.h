#pragma once
// The CPU Gaussian mixture of patch generation: expectation-maximisation in
// double precision, one component per seed, responsibilities smoothed over each
// point's neighbour list, small components pruned, small stray pieces handed to
// their second-best component, and the 26-connected pieces of the final
// clusters returned as shapes.

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <Eigen/Core>

#include "GaussCluster/cluster_types.h"
#include "dataobjects/volume.h"

class GaussMultiThread {
public:
  GaussMultiThread() = default;
  ~GaussMultiThread() = default;
  GaussMultiThread(const GaussMultiThread&) = delete;
  GaussMultiThread& operator=(const GaussMultiThread&) = delete;

  // The inputs are shared with the caller, never copied and never modified.
  void set_points(std::shared_ptr<VoxelList> points);
  void set_seeds(std::shared_ptr<VoxelList> seeds);
  void set_neighbour_lists(std::shared_ptr<NeighbourLists> lists);

  // False after "input empty." when points, seeds or lists are missing or
  // empty; otherwise runs the mixture, appending to the shape list, and is true.
  // Allocation failure propagates as std::bad_alloc, also thrown when the
  // responsibilities (only their nonzero entries are held) cannot fit the
  // machine's physical memory: up front for the start, later as they grow.
  bool update();

  // The shape list, made empty when there is none yet.
  std::shared_ptr<ShapeList> get_output();

  // The mixture on the given inputs; its shapes are appended to `shapes`.
  // False, doing nothing, when an input is empty.
  bool run_em(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
              ShapeList& shapes);

  // The 26-connected split shared with the GPU route.
  static bool split_connected(const VoxelList& points, Volume<unsigned char>& mask, ShapeList& pieces);

  std::shared_ptr<VoxelList> m_points;
  std::shared_ptr<VoxelList> m_seeds;
  std::shared_ptr<NeighbourLists> m_neighbourLists;
  std::shared_ptr<ShapeList> m_shapes;
};

// Per column of `values` (K rows): (column, best row, column, second row). The
// best row holds the column's maximum (first on ties); the second row holds the
// largest value strictly below it (first on ties). When no value lies below the
// maximum, both rows are 0.
std::vector<std::array<int, 4>> best_two_clusters(const Eigen::MatrixXd& values);

// The end of the mixture, on the responsibilities `r` (components x points)
// and the hard labels (row of each column's maximum):
// In every cluster of more than one 26-connected piece, each point of a piece
// of fewer than 25 points swaps its best and second-best responsibility when
// the second-best is above 0.01. `labels` is not changed.
void move_small_pieces(const VoxelList& points, const std::vector<int>& labels, Eigen::Ref<Eigen::MatrixXd> r,
                       Volume<unsigned char>& mask);
// The same walk for any storage of the responsibilities: calls offer(i) for
// each point i of a small piece of one of the k clusters, in the walk's order.
void for_each_small_piece_point(const VoxelList& points, const std::vector<int>& labels, int k,
                                Volume<unsigned char>& mask, const std::function<void(int)>& offer);
// The rule on one point's column of k responsibilities: best and second-best
// swap when the second-best is above 0.01.
void move_to_second_best(double* column, Eigen::Index k);
// For each of the k clusters with more than 10 points, one slot per piece is
// appended; pieces of more than 10 points fill theirs, smaller ones stay empty.
void append_shapes(const VoxelList& points, const std::vector<int>& labels, int k,
                   Volume<unsigned char>& mask, ShapeList& shapes);
