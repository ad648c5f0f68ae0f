#pragma once
// The CPU mixture's expectation-maximisation on sparse responsibilities: the
// start, the 50 iterations with their smoothing and pruning, and the end steps
// (small pieces, shapes). Every responsibility that is not stored is exactly
// 0, and every stored one has the bits of the dense formulation: sums run in
// the dense order (see dense_order_sum.h and the chunked M-step sums).

#include <cstdint>

#include "GaussCluster/cluster_types.h"

// What a run held, for measurements.
struct SparseMixtureStats {
  int64_t peakBytes = 0;      // most bytes of responsibilities held at once
  int64_t finalNonzeros = 0;  // nonzero responsibilities after the last iteration
};

// Appends the shapes of the mixture of `points` started at `seeds` to
// `shapes`. Throws std::bad_alloc, before the work when the start alone
// cannot fit the machine's physical memory, or as soon as the
// responsibilities grow beyond it.
void run_sparse_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
                        ShapeList& shapes, SparseMixtureStats* stats = nullptr);
