/*
 * Turns one set of points, seeds and neighbour lists into shapes by flattening them into plain
 * host arrays, running the mixture on the GPU and post-processing its labels on the CPU. The
 * setters must have supplied all three before update() is called. The labels and the
 * component-major responsibilities that come back are shared by the two later steps: relabelling
 * edits the labels in place, and shape building then reads the edited labels, so their order
 * matters. One mask volume is passed through every connectivity split of a run.
 */
#include "GaussCluster/gpu/gauss_cuda.h"

#include <fstream>
#include <iostream>
#include <unordered_map>

#include "GaussCluster/connected_pieces.h"
#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/gpu/device_call_check.h"
#include "GaussCluster/gpu/gauss_cluster_gpu.h"
#include "utility/stage_error.h"

namespace {

constexpr int kSmallPiece = 45;   // pieces below this move to their second-best component
constexpr size_t kShapeMin = 10;  // components and pieces need more points than this

// Packs a voxel into one integer, with y starting at bit 21 and z at bit 0. Keys are distinct as
// long as coordinates lie in 0 .. 2^21 - 1, since the three fields then never overlap; (1, 2, 3)
// gives 2^42 + 2 * 2^21 + 3.
uint64_t voxel_key(const Eigen::Vector3i& p) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(p.x())) << 42) ^
         (static_cast<uint64_t>(static_cast<uint32_t>(p.y())) << 21) ^ static_cast<uint32_t>(p.z());
}

}  // namespace

GaussCuda::GaussCuda() {
  std::ifstream file("gpu.txt");
  if (file) {
    int value = 0;
    if (file >> value) m_maxMemoryGB = value;
  }
  std::cout << "MAX MEM " << m_maxMemoryGB << " GB." << std::endl;
}

GaussCuda::~GaussCuda() = default;

void GaussCuda::set_points(std::shared_ptr<VoxelList> points) { m_points = std::move(points); }
void GaussCuda::set_seeds(std::shared_ptr<VoxelList> seeds) { m_seeds = std::move(seeds); }
void GaussCuda::set_neighbour_lists(std::shared_ptr<NeighbourLists> lists) { m_neighbourLists = std::move(lists); }
void GaussCuda::set_volume(std::shared_ptr<Volume<unsigned short>> volume) { m_imageVolume = std::move(volume); }

// The list is created once and then reused: update() clears and refills the same object, so a
// pointer taken earlier shows the newer shapes.
std::shared_ptr<ShapeList> GaussCuda::get_output() {
  if (!m_shapes) m_shapes = std::make_shared<ShapeList>();
  return m_shapes;
}

std::vector<int> pack_points(const VoxelList& points) {
  std::vector<int> packed(points.size() * 3);
  for (size_t i = 0; i < points.size(); ++i)
    for (int a = 0; a < 3; ++a) packed[i * 3 + a] = points[i][a];
  return packed;
}

NeighbourTable build_neighbour_table(const NeighbourLists& lists) {
  NeighbourTable table;
  table.counts.resize(lists.size());
  table.neighbours.assign(lists.size() * kNeighbourSlots, 0);
  for (size_t i = 0; i < lists.size(); ++i) {
    // This has to come before the copy below, which would otherwise run on into the next point's
    // row.
    if (lists[i].size() > static_cast<size_t>(kNeighbourSlots))
      throw StageError("neighbour list of point " + std::to_string(i) + " exceeds " +
                       std::to_string(kNeighbourSlots) + " entries\n");
    // Entries are 1-based, so 0 is rejected and the list count itself is valid; the smoothing
    // kernel subtracts 1 before indexing.
    for (int entry : lists[i])
      if (entry < 1 || static_cast<size_t>(entry) > lists.size())
        throw StageError("neighbour list of point " + std::to_string(i) + " names no point: " +
                         std::to_string(entry) + "\n");
    table.counts[i] = static_cast<int>(lists[i].size());
    std::copy(lists[i].begin(), lists[i].end(), table.neighbours.begin() + static_cast<long>(i * kNeighbourSlots));
  }
  return table;
}

// Two passes: the first finds the maximum, the second the largest value strictly below it. With
// values 0.5, 0.5, 0.3 the tie at the top is skipped and the answer is 2. At least one row must
// exist, because row 0 is read before the loop.
int second_best_component(const float* prob, int componentCount, int N, int point) {
  // Widened so that k * n is computed in size_t; the product can exceed the range of int for large
  // matrices.
  const size_t n = static_cast<size_t>(N);
  float best = prob[point];
  for (int k = 1; k < componentCount; ++k) best = std::max(best, prob[k * n + point]);
  int second = -1;
  float secondValue = 0.0f;
  for (int k = 0; k < componentCount; ++k) {
    const float v = prob[k * n + point];
    if (v < best && (second < 0 || v > secondValue)) {
      second = k;
      secondValue = v;
    }
  }
  return second < 0 ? 0 : second;
}

namespace {

void collect_component(const VoxelList& points, const std::vector<int>& labels, int component, VoxelList& members) {
  members.clear();
  for (size_t i = 0; i < points.size(); ++i)
    if (labels[i] == component) members.push_back(points[i]);
}

}  // namespace

// Only the labels change, never `prob`, so a point's second choice does not depend on earlier
// moves. Components are not revisited: points that move to a lower-numbered component are not
// split again here.
void relabel_small_pieces(const VoxelList& points, std::vector<int>& labels, const float* prob, int componentCount,
                          Volume<unsigned char>& mask) {
  const int N = static_cast<int>(points.size());
  ShapeList pieces;
  VoxelList members;
  std::unordered_map<uint64_t, int> firstIndex;  // the linear search's answer, built on first need
  for (int d = 0; d < componentCount; ++d) {
    collect_component(points, labels, d, members);
    split_connected(members, mask, pieces);
    // A component in one piece stays as it is, even with fewer than 45 points. One split into 40
    // and 20 points loses both pieces.
    if (pieces.size() <= 1) continue;
    for (const VoxelList& piece : pieces) {
      if (piece.size() >= static_cast<size_t>(kSmallPiece)) continue;
      // Filled from the last point to the first, so the lowest index wins when a voxel occurs
      // twice.
      if (firstIndex.empty())
        for (int i = N - 1; i >= 0; --i) firstIndex[voxel_key(points[i])] = i;
      for (const Eigen::Vector3i& p : piece) {
        // at() throws if a piece holds a voxel that is not among the points.
        const int j = firstIndex.at(voxel_key(p));
        labels[j] = second_best_component(prob, componentCount, N, j);
      }
    }
  }
}

void emit_shapes(const VoxelList& points, const std::vector<int>& labels, int componentCount,
                 Volume<unsigned char>& mask, ShapeList& shapes) {
  ShapeList pieces;
  VoxelList members;
  for (int c = 0; c < componentCount; ++c) {
    collect_component(points, labels, c, members);
    if (members.size() <= kShapeMin) continue;
    split_connected(members, mask, pieces);
    // Slots of this component start after those already in the list. Pieces of 30, 8 and 12 points
    // add three slots, the middle one empty, so readers must expect empty shapes.
    const size_t first = shapes.size();
    shapes.resize(first + pieces.size());
    for (size_t p = 0; p < pieces.size(); ++p)
      if (pieces[p].size() > kShapeMin) shapes[first + p] = std::move(pieces[p]);
  }
}

bool GaussCuda::update() {
  if (!m_points || !m_seeds || m_points->empty() || m_seeds->empty()) return false;
  const VoxelList& points = *m_points;
  const int N = static_cast<int>(points.size());
  const int K = static_cast<int>(m_seeds->size());
  // Stands in for missing lists, so that a null pointer fails the size check below instead of
  // being dereferenced.
  static const NeighbourLists kNoLists;
  const NeighbourLists& lists = m_neighbourLists ? *m_neighbourLists : kNoLists;
  if (lists.size() != points.size())
    throw StageError("neighbour lists do not match the points (" + std::to_string(lists.size()) + " lists, " +
                     std::to_string(points.size()) + " points)\n");

  const std::vector<int> packedPoints = pack_points(points);
  const std::vector<int> packedSeeds = pack_points(*m_seeds);
  // Must outlive the mixture call, since view() hands out raw pointers into its vectors.
  NeighbourTable table = build_neighbour_table(lists);
  std::vector<int> labels(static_cast<size_t>(N));
  // Sized for the starting K components; after the run only the first finalK * N floats count.
  std::vector<float> prob(static_cast<size_t>(N) * static_cast<size_t>(K));
  int finalK = 0;
  // Multiplied in double because 2 GB in bytes already exceeds a 32-bit int.
  const double budget = static_cast<double>(m_maxMemoryGB) * 1024.0 * 1024.0 * 1024.0;
  if (!gauss_cluster_gpu(m_deviceIndex, packedPoints.data(), packedSeeds.data(), table.view(), finalK, prob.data(),
                         3, N, K, labels.data(), budget))
    return false;

  // Reached only after a successful run, so a false return or an exception leaves the previous
  // shapes in place.
  ShapeList& shapes = *get_output();
  shapes.clear();
  Volume<unsigned char> mask;
  relabel_small_pieces(points, labels, prob.data(), finalK, mask);
  emit_shapes(points, labels, finalK, mask, shapes);
  return true;
}

// Reports failures as 0 instead of throwing; the caller in the GPU route treats a total of 0 as an
// unusable device and fails the image.
int64_t gpu_total_memory_mb(int device) {
  constexpr const char* kFile = "gausscluster/gausscuda";
  DeviceBackend& backend = gpu_device();
  int count = 0;
  int code = backend.get_device_count(&count);
  if (code != 0) {
    std::cerr << device_error_line(backend, code, kFile, __LINE__) << std::flush;
    return 0;
  }
  if (count == 0 || device < 0 || device >= count) return 0;
  DeviceProperties props{};
  code = backend.get_device_properties(&props, device);
  if (code != 0) {
    std::cerr << device_error_line(backend, code, kFile, __LINE__) << std::flush;
    return 0;
  }
  // Integer division drops any part of a megabyte.
  return static_cast<int64_t>(props.totalGlobalMem / (1024 * 1024));
}
