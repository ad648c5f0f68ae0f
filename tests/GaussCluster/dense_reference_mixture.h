#pragma once
// The dense CPU mixture, kept as the reference of the sparse one (tests and
// the patch-generation benchmark). Same inputs, outputs and console lines as
// GaussMultiThread::run_em; memory is two components x points matrices.

#include "GaussCluster/cluster_types.h"

bool run_dense_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
                       ShapeList& shapes);
