#pragma once
// Splitting a set of voxels into 26-connected pieces; both mixtures end with it.

#include "GaussCluster/cluster_types.h"
#include "dataobjects/volume.h"

// Most breadth-first layers one piece may grow; the rest of a longer piece
// starts new pieces.
constexpr int kMaxGrowthSteps = 100000;

// Splits `points` (image coordinates, no two equal) into 26-connected pieces,
// in the order of each piece's first point in the input; within a piece the
// voxels come layer by layer (breadth first). `mask` is scratch, re-dimensioned
// to the points' bounding box plus a margin of 5 voxels; one mask may serve many
// calls. Clears `pieces` first. Always true.
bool split_connected(const VoxelList& points, Volume<unsigned char>& mask, ShapeList& pieces);

// One breadth-first step in mask coordinates: every voxel of the 3 x 3 x 3 box
// around each frontier voxel (clamped to the mask; x outermost, z innermost)
// whose mask value is above `threshold` is appended to `next` and cleared.
void grow_region(const VoxelList& frontier, Volume<unsigned char>& mask, VoxelList& next,
                 double threshold);
