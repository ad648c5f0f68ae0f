#pragma once
// Foreground points, seeds and neighbour lists of an image or of one box of it:
// the inputs of both mixtures.

#include <memory>

#include "GaussCluster/cluster_types.h"
#include "dataobjects/volume.h"

// A seed candidate with its brightness score; internal to detect_seeds but
// exposed for its ordering.
struct SeedCandidate {
  int x = 0;
  int y = 0;
  int z = 0;
  int score = 0;
};

// True when a comes before b: higher score first; among equal scores smaller
// y, then smaller x, then smaller z.
bool compare_seeds(const SeedCandidate& a, const SeedCandidate& b);

// Whole image. Voxels strictly above `threshold` are appended to `points` in
// memory order (z, then y, then x) and labelled 1, 2, ... in `labels` (created
// with make_int_volume when empty, sized to the image); `seeds` is replaced by
// detect_seeds; one neighbour list per new point is appended to `lists`: the
// labels > 0 of the 5 x 5 x 3 box around it clipped to the image, walked x
// outermost, z innermost. The callers pass empty lists.
void extract_foreground(const Volume<unsigned short>& image, int threshold, VoxelList& points,
                        VoxelList& seeds, NeighbourLists& lists, std::shared_ptr<LabelVolume>& labels);

// The same for the voxels inside the inclusive box [x0, x1] x [y0, y1] x [z0, z1]
// only: points keep image coordinates, the label volume is box-sized (voxel
// (x, y, z) at (x - x0, y - y0, z - z0)), neighbour boxes are clipped to the box
// and the lists index the box's own point list. Seeds are still tested
// against the whole image.
void extract_foreground_in_box(const Volume<unsigned short>& image, int threshold, VoxelList& points,
                               VoxelList& seeds, NeighbourLists& lists,
                               std::shared_ptr<LabelVolume>& labels, int x0, int x1, int y0, int y1,
                               int z0, int z1);

// Picks the seeds among the points: candidates are points away from the border
// with more than 10 foreground voxels in their 3 x 3 x 3 box; they are ordered
// by compare_seeds, the brightest tenth is suppressed, and the seeds are taken
// outward from the median with a 7 x 7 x 7 suppression around each. Clears
// `seeds` first; prints "NUM <count>" when there was a candidate.
void detect_seeds(const VoxelList& points, const Volume<unsigned short>& image, int threshold,
                  VoxelList& seeds);
