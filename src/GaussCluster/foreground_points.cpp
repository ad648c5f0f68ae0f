/*
 * Turns an image, or one box of it, into foreground voxels, seeds and neighbour lists. Both
 * extract functions take the same path: collect_points appends voxels and numbers them in a label
 * volume, detect_seeds picks seeds from the point list, and build_neighbour_lists reads the labels
 * back around the new points. The label volume links the first and last step, so both must use the
 * same origin, and the labels must be written before the lists are built.
 */
#include "GaussCluster/foreground_points.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "dataobjects/clamp_box.h"

namespace {

// The casts widen before multiplying, so large stacks do not overflow int. With xSize 10 and
// sliceSize 200, voxel (3, 4, 2) is at 2 * 200 + 4 * 10 + 3 = 443.
inline int64_t voxel_index(int x, int y, int z, int xSize, int64_t sliceSize) {
  return static_cast<int64_t>(z) * sliceSize + static_cast<int64_t>(y) * xSize + x;
}

// Sets the mask to 0 over the box of half size r around (x, y, z), clipped to the image.
void clear_box(std::vector<unsigned char>& mask, int xSize, int ySize, int zSize, int x, int y, int z,
               int r) {
  int x0, x1, y0, y1, z0, z1;
  clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, x, y, z, r, r, r, 0, xSize - 1, 0, ySize - 1, 0,
                      zSize - 1);
  const int64_t slice = static_cast<int64_t>(xSize) * ySize;
  for (int zz = z0; zz <= z1; ++zz)
    for (int yy = y0; yy <= y1; ++yy)
      for (int xx = x0; xx <= x1; ++xx) mask[voxel_index(xx, yy, zz, xSize, slice)] = 0;
}

// Scans [x0, x1] x [y0, y1] x [z0, z1] (already inside the image) in memory
// order, appending the foreground voxels and labelling them at the local
// position relative to the label origin.
void collect_points(const Volume<unsigned short>& image, int threshold, int x0, int x1, int y0, int y1,
                    int z0, int z1, int ox, int oy, int oz, VoxelList& points, LabelVolume& labels) {
  // Raised before it is stored, so labels start at 1 and 0 can mean background. When the point
  // list was empty at the start, label n belongs to points[n - 1].
  int count = 0;
  for (int z = z0; z <= z1; ++z)
    for (int y = y0; y <= y1; ++y) {
      const unsigned short* row = image.m_data + voxel_index(0, y, z, image.m_xSize, image.m_sliceSize);
      for (int x = x0; x <= x1; ++x) {
        if (row[x] > threshold) {
          points.emplace_back(x, y, z);
          labels.m_data[voxel_index(x - ox, y - oy, z - oz, labels.m_xSize, labels.m_sliceSize)] = ++count;
        }
      }
    }
}

// Appends one list per point from `first` on: the labels > 0 of the 5 x 5 x 3
// box around it clipped to [bx0, bx1] x [by0, by1] x [bz0, bz1], read at the
// position relative to the label origin.
void build_neighbour_lists(const VoxelList& points, size_t first, const LabelVolume& labels, int bx0,
                           int bx1, int by0, int by1, int bz0, int bz1, int ox, int oy, int oz,
                           NeighbourLists& lists) {
  lists.reserve(lists.size() + (points.size() - first));
  std::vector<int> list;
  for (size_t i = first; i < points.size(); ++i) {
    const Eigen::Vector3i& p = points[i];
    int x0, x1, y0, y1, z0, z1;
    clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, p.x(), p.y(), p.z(), 2, 2, 1, bx0, bx1, by0, by1, bz0,
                        bz1);
    list.clear();
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y)
        for (int z = z0; z <= z1; ++z) {
          // The box includes its centre, so a point's own label is in its list, which holds at
          // most 75 entries.
          const int label =
              labels.m_data[voxel_index(x - ox, y - oy, z - oz, labels.m_xSize, labels.m_sliceSize)];
          if (label > 0) list.push_back(label);
        }
    lists.push_back(list);
  }
}

}  // namespace

// Breaking ties by position keeps distinct voxels from comparing equal, so the result does not
// depend on std::sort being unstable. Ties are common: unscored candidates all hold 0.
bool compare_seeds(const SeedCandidate& a, const SeedCandidate& b) {
  if (a.score != b.score) return a.score > b.score;
  if (a.y != b.y) return a.y < b.y;
  if (a.x != b.x) return a.x < b.x;
  return a.z < b.z;
}

void extract_foreground(const Volume<unsigned short>& image, int threshold, VoxelList& points,
                        VoxelList& seeds, NeighbourLists& lists, std::shared_ptr<LabelVolume>& labels) {
  if (!labels) labels = make_int_volume();
  labels->SetSize(image.m_xSize, image.m_ySize, image.m_zSize);
  const size_t first = points.size();
  if (image.m_data != nullptr && !labels->IsEmpty())
    collect_points(image, threshold, 0, image.m_xSize - 1, 0, image.m_ySize - 1, 0, image.m_zSize - 1, 0,
                   0, 0, points, *labels);
  detect_seeds(points, image, threshold, seeds);
  build_neighbour_lists(points, first, *labels, 0, image.m_xSize - 1, 0, image.m_ySize - 1, 0,
                        image.m_zSize - 1, 0, 0, 0, lists);
}

void extract_foreground_in_box(const Volume<unsigned short>& image, int threshold, VoxelList& points,
                               VoxelList& seeds, NeighbourLists& lists,
                               std::shared_ptr<LabelVolume>& labels, int x0, int x1, int y0, int y1,
                               int z0, int z1) {
  if (!labels) labels = make_int_volume();
  labels->SetSize(std::max(0, x1 - x0 + 1), std::max(0, y1 - y0 + 1), std::max(0, z1 - z0 + 1));
  const size_t first = points.size();
  // Only voxels inside both the box and the image exist.
  const int sx0 = std::max(x0, 0), sx1 = std::min(x1, image.m_xSize - 1);
  const int sy0 = std::max(y0, 0), sy1 = std::min(y1, image.m_ySize - 1);
  const int sz0 = std::max(z0, 0), sz1 = std::min(z1, image.m_zSize - 1);
  // The label origin is the box corner, not the clipped one. With x0 = -2, x1 = 5 and an image 4
  // wide, the labels are 8 wide, x = 0 to 3 is scanned, and voxel x = 0 lands in column 2.
  if (image.m_data != nullptr && !labels->IsEmpty())
    collect_points(image, threshold, sx0, sx1, sy0, sy1, sz0, sz1, x0, y0, z0, points, *labels);
  detect_seeds(points, image, threshold, seeds);
  build_neighbour_lists(points, first, *labels, x0, x1, y0, y1, z0, z1, x0, y0, z0, lists);
}

void detect_seeds(const VoxelList& points, const Volume<unsigned short>& image, int threshold,
                  VoxelList& seeds) {
  seeds.clear();
  const int X = image.m_xSize, Y = image.m_ySize, Z = image.m_zSize;
  if (points.empty() || image.m_data == nullptr) return;
  const int64_t slice = image.m_sliceSize;
  std::vector<unsigned char> mask(static_cast<size_t>(image.VoxelCount()), 0);
  const unsigned short* data = image.m_data;

  std::vector<SeedCandidate> candidates;
  for (const Eigen::Vector3i& p : points) {
    const int x = p.x(), y = p.y(), z = p.z();
    // Keeps x from 2 to X - 4, and y and z likewise, so an image with fewer than 6 voxels along an
    // axis yields no candidate.
    if (x < 2 || x > X - 4 || y < 2 || y > Y - 4 || z < 2 || z > Z - 4) continue;
    int x0, x1, y0, y1, z0, z1;
    clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, x, y, z, 1, 1, 1, 0, X - 1, 0, Y - 1, 0, Z - 1);
    int bright = 0;
    for (int zz = z0; zz <= z1; ++zz)
      for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx)
          if (data[voxel_index(xx, yy, zz, X, slice)] > threshold) ++bright;
    if (bright > 10) {
      candidates.push_back({x, y, z, 0});
      // A 1 marks a candidate that may still become a seed; the clear_box calls below withdraw it.
      mask[voxel_index(x, y, z, X, slice)] = 1;
    }
  }

  for (SeedCandidate& c : candidates) {
    // Candidates nearer the border keep score 0 and sort behind those with a positive score, but
    // they still count towards the tenth and the median.
    if (c.x < 4 || c.x > X - 6 || c.y < 4 || c.y > Y - 6 || c.z < 4 || c.z > Z - 5) continue;
    int x0, x1, y0, y1, z0, z1;
    clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, c.x, c.y, c.z, 2, 2, 1, 0, X - 1, 0, Y - 1, 0, Z - 1);
    // At most 75 voxels of at most 65535 each give 4915125, which fits an int.
    int sum = 0;
    for (int zz = z0; zz <= z1; ++zz)
      for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx) sum += data[voxel_index(xx, yy, zz, X, slice)];
    c.score = sum;
  }

  std::sort(candidates.begin(), candidates.end(), compare_seeds);

  // The brightest tenth sits in thick, saturated parts; no seed there.
  const int count = static_cast<int>(candidates.size());
  const int brightest = count / 10;
  // 25 candidates give 2 here, fewer than ten give none. Clearing the 3 x 3 x 3 box also withdraws
  // dimmer candidates touching the bright one.
  for (int i = 0; i < brightest; ++i) {
    const SeedCandidate& c = candidates[i];
    if (mask[voxel_index(c.x, c.y, c.z, X, slice)] == 1) clear_box(mask, X, Y, Z, c.x, c.y, c.z, 1);
  }

  const int median = (count - 1) / 2;
  // Alternates between the dimmer and the brighter side: 20 candidates give median 9 and positions
  // 10, 8, 11, 7 and so on to 17, 1. The highest index, 2 * median - 1, stays below count; fewer
  // than five candidates leave the loop empty.
  for (int k = 1; k < median; ++k) {
    for (const int pos : {median + k, median - k}) {
      const SeedCandidate& c = candidates[pos];
      if (mask[voxel_index(c.x, c.y, c.z, X, slice)] != 1) continue;
      seeds.emplace_back(c.x, c.y, c.z);
      clear_box(mask, X, Y, Z, c.x, c.y, c.z, 3);
    }
  }

  if (count > 0) std::cout << "NUM " << seeds.size() << std::endl;
}
