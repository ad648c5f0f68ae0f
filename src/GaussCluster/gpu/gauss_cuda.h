#pragma once
// The GPU mixture as the driver sees it: runs gauss_cluster_gpu on the points,
// seeds and neighbour lists of one image or box, hands the points of small
// stray pieces of a component to their second-best component and returns the
// 26-connected pieces of the final components as shapes.

#include <cstdint>
#include <memory>
#include <vector>

#include "GaussCluster/cluster_types.h"
#include "GaussCluster/gpu/gpu_records.h"
#include "dataobjects/volume.h"

class GaussCuda {
public:
  // Budget 1 GB unless "gpu.txt" in the working folder starts with another
  // integer; prints "MAX MEM <n> GB.".
  GaussCuda();
  ~GaussCuda();
  GaussCuda(const GaussCuda&) = delete;
  GaussCuda& operator=(const GaussCuda&) = delete;

  void set_points(std::shared_ptr<VoxelList> points);
  void set_seeds(std::shared_ptr<VoxelList> seeds);
  void set_neighbour_lists(std::shared_ptr<NeighbourLists> lists);
  void set_volume(std::shared_ptr<Volume<unsigned short>> volume);

  // True when the mixture ran, with the shapes in m_shapes; false when points
  // or seeds are empty or the device index names no device. Failed device
  // calls and the mixture's fatal conditions throw StageError.
  bool update();

  // The shape list, made empty when there is none yet.
  std::shared_ptr<ShapeList> get_output();

  int m_maxMemoryGB = 1;
  std::shared_ptr<VoxelList> m_points;
  std::shared_ptr<VoxelList> m_seeds;
  std::shared_ptr<NeighbourLists> m_neighbourLists;
  std::shared_ptr<ShapeList> m_shapes;
  std::shared_ptr<Volume<unsigned short>> m_imageVolume;  // stored, not read
  int m_deviceIndex = 0;
};

// Rows (x, y, z) of the points, N x 3 ints.
std::vector<int> pack_points(const VoxelList& points);

// Host neighbour table: counts and a zero-filled N x 75 table of the lists.
struct NeighbourTable {
  std::vector<int> counts;
  std::vector<int> neighbours;
  labelset_t view() { return labelset_t{counts.data(), neighbours.data()}; }
};
// Throws StageError for a list longer than the table's 75 slots or an entry
// that names no point (the kernels index the points with it).
NeighbourTable build_neighbour_table(const NeighbourLists& lists);

// The second-best component of point `point` among the first `componentCount`
// rows of the component-major `prob` (N columns): the largest value strictly
// below the point's maximum, lowest index among equals; 0 when none lies below.
int second_best_component(const float* prob, int componentCount, int N, int point);

// For each component in order, when its points form more than one 26-connected
// piece, the points of every piece below 45 points get their second-best
// component at once (later components see the moved points).
void relabel_small_pieces(const VoxelList& points, std::vector<int>& labels, const float* prob, int componentCount,
                          Volume<unsigned char>& mask);

// Appends, per component with more than 10 points, one slot per 26-connected
// piece: the piece when it has more than 10 points, else an empty list.
void emit_shapes(const VoxelList& points, const std::vector<int>& labels, int componentCount,
                 Volume<unsigned char>& mask, ShapeList& shapes);

// Total memory of device `device` in MB; 0 when the device count cannot be
// read, is 0 or does not exceed the index (a failing call prints its line).
int64_t gpu_total_memory_mb(int device);
