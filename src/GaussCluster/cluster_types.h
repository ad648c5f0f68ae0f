#pragma once
// The data that passes between the patch-generation driver, the box route and
// both mixtures: foreground points, seeds, neighbour lists, shapes and labels.

#include <vector>

#include <Eigen/Core>

#include "dataobjects/volume.h"

// Voxel coordinates (x, y, z) in the whole image: foreground points, seeds and
// the voxels of one shape.
using VoxelList = std::vector<Eigen::Vector3i>;

// Per foreground point, in point order, the 1-based positions in the point list
// of the points inside the 5 x 5 x 3 box around it (itself included; <= 75).
using NeighbourLists = std::vector<std::vector<int>>;

// One VoxelList per shape; the output of both mixtures.
using ShapeList = std::vector<VoxelList>;

// True when any shape holds a voxel. Both mixtures leave an empty slot for
// every piece too small to keep, so a list of only such slots has no shape.
inline bool has_voxels(const ShapeList& shapes) {
  for (const VoxelList& shape : shapes)
    if (!shape.empty()) return true;
  return false;
}

// Image- or box-sized: at each foreground voxel its 1-based position in the
// point list, 0 elsewhere.
using LabelVolume = Volume<int>;

// Most entries a neighbour list can hold (the 5 x 5 x 3 box).
constexpr int kMaxNeighbours = 75;
