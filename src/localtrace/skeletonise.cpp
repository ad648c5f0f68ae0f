/*
 * Thins a cluster of voxels to a tree of nodes by growing a front through it from one end.
 * skeletonize_cluster marks the cluster in a byte mask, moves the seed to a central voxel near the
 * first end point and calls grow. That claims the mask shell by shell with dilate_in_mask, splits
 * new shells into connected pieces and places a node for each piece it keeps, linked to the node
 * it grew from. Claiming a voxel clears it in the mask, so a mask serves for one growth only.
 */
#include "localtrace/connect.h"
#include "localtrace/gauss_skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <new>
#include <utility>

namespace {

// x runs fastest, then y, then z, counted from the low corner of the box. With corner (10, 20,
// 30), rows of 3 and slices of 9, voxel (11, 21, 31) is at 9 + 3 + 1 = 13. The voxel must lie
// inside the box, as nothing is checked here.
int64_t mask_index(const Volume2<unsigned char>& mask, const SkelBox& box, int x, int y, int z) {
  return static_cast<int64_t>(z - box.zmin) * mask.m_sliceSize +
         static_cast<int64_t>(y - box.ymin) * mask.m_xSize + (x - box.xmin);
}

// Truncation toward zero, as every coordinate of a cluster becomes a voxel.
int to_voxel(double v) { return static_cast<int>(v); }

} // namespace

// Moves the seed to the voxel with the smallest summed city-block distance to the others in the 5
// x 5 x 5 block around it. For voxels at x = 0, 1, 2 and a seed at 0 the scores are 1, 2/3 and 1,
// so the seed moves to 1. The first of equal scores wins, and a seed with no voxel near it stays
// where it is.
void GaussSkeleton::seed_area(const SkelVoxelList& voxels, SkelVoxel& seed) {
  SkelVoxelList candidates;
  for (const SkelVoxel& v : voxels)
    if (std::abs(v.x - seed.x) <= 2 && std::abs(v.y - seed.y) <= 2 && std::abs(v.z - seed.z) <= 2)
      candidates.push_back(v);
  double best = 0.0;
  bool found = false;
  for (const SkelVoxel& c : candidates) {
    double score = 0.0;
    for (const SkelVoxel& d : candidates)
      score += (std::abs(c.x - d.x) + std::abs(c.y - d.y) + std::abs(c.z - d.z)) / 3.0;
    if (!found || score < best) {
      best = score;
      seed = c;
      found = true;
    }
  }
}

// Takes the mask voxels within step of the start voxels and appends them to out, which is not
// cleared first. Each further pass grows from the voxels just taken. A start voxel that is still
// set is taken too, so the first call in grow claims the seed itself.
void GaussSkeleton::dilate_in_mask(const SkelVoxelList& start, const std::array<int, 3>& step, int passes,
                                   Volume2<unsigned char>& mask, const SkelBox& box, SkelVoxelList& out) {
  if (mask.m_data == nullptr) return;
  SkelVoxelList current = start;
  for (int pass = 0; pass < passes && !current.empty(); ++pass) {
    SkelVoxelList taken;
    for (const SkelVoxel& q : current) {
      for (int x = std::max(box.xmin, q.x - step[0]); x <= std::min(q.x + step[0], box.xmax); ++x)
        for (int y = std::max(box.ymin, q.y - step[1]); y <= std::min(q.y + step[1], box.ymax); ++y)
          for (int z = std::max(box.zmin, q.z - step[2]); z <= std::min(q.z + step[2], box.zmax); ++z) {
            unsigned char& m = mask.m_data[mask_index(mask, box, x, y, z)];
            if (m == 1) {
              // Cleared at once, so a voxel within reach of several front voxels is taken and
              // counted once. When fronts meet, it goes to the one handled first.
              m = 0;
              taken.push_back({x, y, z});
            }
          }
    }
    if (taken.empty()) break;
    out.insert(out.end(), taken.begin(), taken.end());
    current = std::move(taken);
  }
}

SkelBox GaussSkeleton::mask_from_voxels(const SkelVoxelList& voxels, Volume2<unsigned char>& mask) {
  SkelBox box;
  if (voxels.empty()) {
    mask.SetSize(0, 0, 0);
    return box;
  }
  box = {voxels[0].x, voxels[0].x, voxels[0].y, voxels[0].y, voxels[0].z, voxels[0].z};
  for (const SkelVoxel& v : voxels) {
    box.xmin = std::min(box.xmin, v.x);
    box.xmax = std::max(box.xmax, v.x);
    box.ymin = std::min(box.ymin, v.y);
    box.ymax = std::max(box.ymax, v.y);
    box.zmin = std::min(box.zmin, v.z);
    box.zmax = std::max(box.zmax, v.z);
  }
  mask.SetSize(box.xmax - box.xmin + 1, box.ymax - box.ymin + 1, box.zmax - box.zmin + 1);
  // Only occupied voxels are written, so the mask has to be zero everywhere else after SetSize.
  for (const SkelVoxel& v : voxels) mask.m_data[mask_index(mask, box, v.x, v.y, v.z)] = 1;
  return box;
}

// Flood fill over the 26 neighbours, so voxels that touch at a corner belong together. Pieces come
// in scan order of their first voxel, and the mask is empty afterwards.
std::vector<SkelVoxelList> GaussSkeleton::label_components(Volume2<unsigned char>& mask,
                                                           const SkelVoxel& origin) {
  std::vector<SkelVoxelList> components;
  if (mask.m_data == nullptr) return components;
  const int sx = mask.m_xSize, sy = mask.m_ySize, sz = mask.m_zSize;
  const auto at = [&](int x, int y, int z) -> unsigned char& {
    return mask.m_data[static_cast<int64_t>(z) * mask.m_sliceSize + static_cast<int64_t>(y) * sx + x];
  };
  for (int z = 0; z < sz; ++z)
    for (int y = 0; y < sy; ++y)
      for (int x = 0; x < sx; ++x) {
        if (at(x, y, z) == 0) continue;
        SkelVoxelList piece{{x, y, z}};
        at(x, y, z) = 0;
        // piece is both the queue and the result: it grows while k moves along it, and the piece
        // is complete when k catches up.
        for (std::size_t k = 0; k < piece.size(); ++k) {
          // A copy, because push_back below may move the storage that a reference would point
          // into.
          const SkelVoxel q = piece[k];
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dz = -1; dz <= 1; ++dz) {
                const int nx = q.x + dx, ny = q.y + dy, nz = q.z + dz;
                if (nx < 0 || ny < 0 || nz < 0 || nx >= sx || ny >= sy || nz >= sz) continue;
                if (at(nx, ny, nz) == 0) continue;
                at(nx, ny, nz) = 0;
                piece.push_back({nx, ny, nz});
              }
        }
        // The fill works in mask coordinates, so the shift back to image coordinates has to wait
        // until the piece is complete.
        for (SkelVoxel& v : piece) {
          v.x += origin.x;
          v.y += origin.y;
          v.z += origin.z;
        }
        components.push_back(std::move(piece));
      }
  return components;
}

std::vector<SkelVoxelList> GaussSkeleton::split_components(const SkelVoxelList& voxels) {
  if (voxels.empty()) return {};
  Volume2<unsigned char> mask;
  const SkelBox box = mask_from_voxels(voxels, mask);
  return label_components(mask, {box.xmin, box.ymin, box.zmin});
}

std::vector<Eigen::Vector3d> GaussSkeleton::component_centres(const std::vector<SkelVoxelList>& components) {
  std::vector<Eigen::Vector3d> centres;
  centres.reserve(components.size());
  for (const SkelVoxelList& c : components) {
    int64_t sx = 0, sy = 0, sz = 0;
    for (const SkelVoxel& v : c) {
      sx += v.x;
      sy += v.y;
      sz += v.z;
    }
    // An empty component is divided by 1 and gives the origin instead of a division by zero.
    const double n = c.empty() ? 1.0 : static_cast<double>(c.size());
    centres.emplace_back(sx / n, sy / n, sz / n);
  }
  return centres;
}

// Weight 1 puts a node on the centre of its piece, 0.5 halfway back to the parent: parent x = 10
// and centre x = 14 give 12.
void GaussSkeleton::place_nodes(const Eigen::Vector3d& parent, const std::vector<Eigen::Vector3d>& centres,
                                double weight, std::vector<Eigen::Vector3d>& out) {
  for (const Eigen::Vector3d& c : centres) out.push_back(parent + (c - parent) * weight);
}

// Each node owns the piece of the shell it was placed for, and one round grows every piece by one
// voxel. A new node is linked only to the node it grew from, so the result has no loops. Growth
// ends when no front has a piece left. On false the skeleton is left untouched.
bool GaussSkeleton::grow(const SkelVoxel& seed, int point_count, Volume2<unsigned char>& mask,
                         const SkelBox& box, ClusterSkeleton& skeleton) {
  std::vector<Eigen::Vector3d> positions;
  std::vector<std::vector<int>> links;  // grows with the nodes

  // The nodes of the previous iteration with their front pieces.
  std::vector<std::pair<int, SkelVoxelList>> fronts;

  SkelVoxelList front;
  dilate_in_mask({seed}, {1, 1, 1}, 1, mask, box, front);
  int64_t reached = static_cast<int64_t>(front.size());
  const std::vector<SkelVoxelList> first = split_components(front);
  if (first.empty()) {
    // The seed lies outside the mask: a one-node skeleton at the seed.
    positions.emplace_back(seed.x, seed.y, seed.z);
    fronts.emplace_back(0, SkelVoxelList());
  } else {
    positions.push_back(component_centres({first[0]})[0]);
    fronts.emplace_back(0, first[0]);
  }
  links.emplace_back();

  for (int r = 1;; ++r) {
    if (r == kMaxIterations) {
      std::cout << "exceed max iter. " << std::endl;
      return false;
    }
    if (fronts.empty()) break;
    std::vector<std::pair<int, SkelVoxelList>> next;
    // Fronts share the mask and the reached count, so their order matters: an earlier front claims
    // contested voxels first, and only the later ones see the count it leaves.
    for (const auto& [node, piece] : fronts) {
      SkelVoxelList grown;
      dilate_in_mask(piece, {1, 1, 1}, 1, mask, box, grown);
      reached += static_cast<int64_t>(grown.size());
      std::vector<SkelVoxelList> pieces = split_components(grown);
      double weight = 1.0;
      // Once the count of claimed voxels equals the number of points, pieces under 4 voxels are
      // dropped even if nothing else remains, so the tips do not sprout tiny branches.
      if (reached == point_count) {
        pieces.erase(std::remove_if(pieces.begin(), pieces.end(),
                                    [](const SkelVoxelList& p) { return p.size() < 4; }),
                     pieces.end());
        weight = 0.5;
      } else if (pieces.size() >= 2) {
        std::size_t largest = 0;
        for (std::size_t k = 1; k < pieces.size(); ++k)
          if (pieces[k].size() > pieces[largest].size()) largest = k;
        // At a split the largest piece is kept whatever its size, so the growth goes on, and the
        // others need 4 voxels: sizes 9, 3 and 4 leave 9 and 4. The voxels of a dropped piece stay
        // claimed and counted.
        std::vector<SkelVoxelList> kept;
        for (std::size_t k = 0; k < pieces.size(); ++k)
          if (k == largest || pieces[k].size() >= 4) kept.push_back(std::move(pieces[k]));
        pieces = std::move(kept);
      }
      // Also shortens the last steps just before the end: with 100 points, nodes are placed
      // halfway from 93 reached voxels on.
      if (std::llabs(reached - point_count) < 8) weight = 0.5;

      std::vector<Eigen::Vector3d> placed;
      place_nodes(positions[static_cast<std::size_t>(node)], component_centres(pieces), weight, placed);
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        // positions and links grow together, so n is the index of the new node in both.
        const int n = static_cast<int>(positions.size());
        positions.push_back(placed[k]);
        links.emplace_back();
        links[static_cast<std::size_t>(node)].push_back(n);
        links[static_cast<std::size_t>(n)].push_back(node);
        next.emplace_back(n, std::move(pieces[k]));
      }
    }
    fronts = std::move(next);
  }

  const int nodes = static_cast<int>(positions.size());
  int widest = 0;
  for (const auto& l : links) widest = std::max(widest, static_cast<int>(l.size()));
  skeleton.positions = std::move(positions);
  // Rows are padded with -1 on the right, and degrees tells how many columns are filled.
  // join_group relies on this when it appends a link in column degree.
  skeleton.neighbours = Eigen::MatrixXi::Constant(nodes, widest, -1);
  skeleton.degrees.assign(static_cast<std::size_t>(nodes), 0);
  for (int i = 0; i < nodes; ++i) {
    const auto& l = links[static_cast<std::size_t>(i)];
    skeleton.degrees[static_cast<std::size_t>(i)] = static_cast<int>(l.size());
    for (std::size_t j = 0; j < l.size(); ++j) skeleton.neighbours(i, static_cast<int>(j)) = l[j];
  }
  return true;
}

// Returns false without touching the record when there are no points, no mask can be made or the
// growth runs too long; build_skeletons then leaves out the groups that hold this cluster.
bool Connect::skeletonize_cluster(ClusterRecord& record, int index) {
  const Eigen::Index n = record.points.cols();
  if (record.points.rows() < 3 || n == 0) return false;
  SkelVoxelList voxels;
  voxels.reserve(static_cast<std::size_t>(n));
  for (Eigen::Index k = 0; k < n; ++k)
    voxels.push_back({to_voxel(record.points(0, k)), to_voxel(record.points(1, k)), to_voxel(record.points(2, k))});

  Eigen::Vector3i lo, hi;
  cluster_box(record, lo, hi);
  const SkelBox box{lo.x(), hi.x(), lo.y(), hi.y(), lo.z(), hi.z()};
  // A stray point far from the rest of a cluster (a damaged or hand-edited
  // file) can make the box too large to hold as a mask: that cluster gets no
  // skeleton instead of ending the run. A cluster holds fewer than 1000
  // points, so a box of more than 2^28 voxels (a 256 MB mask, 645 voxels a
  // side) is never a real cluster; allocating and clearing it could take
  // all of the machine's memory long before new reports a failure.
  constexpr double kMaxMaskVoxels = 0x1p28;
  // Widened to 64 bits before the subtraction, since the difference of two far apart int
  // coordinates may not fit an int.
  const int64_t ext[3] = {int64_t(box.xmax) - box.xmin + 1, int64_t(box.ymax) - box.ymin + 1,
                          int64_t(box.zmax) - box.zmin + 1};
  // Such a cluster ends up in two lists: here in skel_unmasked, and through the false result in
  // skel_failed of build_skeletons.
  const auto unmasked = [&] {
    skel_unmasked.push_back(index);
    return false;
  };
  if (ext[0] > INT32_MAX || ext[1] > INT32_MAX || ext[2] > INT32_MAX ||
      double(ext[0]) * double(ext[1]) * double(ext[2]) > kMaxMaskVoxels)
    return unmasked();
  Volume2<unsigned char> mask;
  try {
    mask.SetSize(int(ext[0]), int(ext[1]), int(ext[2]));
  } catch (const std::bad_alloc&) {
    return unmasked();
  }
  if (mask.m_data == nullptr) return false;
  // Needs a box that holds every truncated voxel. Points that fall into the same voxel set it
  // once, though n still counts each of them.
  for (const SkelVoxel& v : voxels) mask.m_data[mask_index(mask, box, v.x, v.y, v.z)] = 1;

  SkelVoxel seed{to_voxel(record.end_points[0].x()), to_voxel(record.end_points[0].y()),
                 to_voxel(record.end_points[0].z())};
  GaussSkeleton growth;
  // Must run before grow: a rounded end point may miss the cluster, and a seed with no mask voxel
  // next to it would give a skeleton of one node.
  growth.seed_area(voxels, seed);
  ClusterSkeleton skeleton;
  if (!GaussSkeleton::grow(seed, static_cast<int>(n), mask, box, skeleton)) return false;

  record.skeleton_points = skeleton.positions;
  record.skeleton_neighbours = skeleton.neighbours;
  const std::size_t i = static_cast<std::size_t>(index);
  // The per-cluster arrays are filled only where an entry exists, which is why build_skeletons
  // calls resize_results first. join_group reads these arrays and not the record.
  if (i < skel_points.size()) {
    skel_points[i] = skeleton.positions;
    skel_neighbours[i] = skeleton.neighbours;
    skel_degrees[i] = skeleton.degrees;
    skel_sizes[i] = static_cast<int>(skeleton.positions.size());
  }
  return true;
}
