#pragma once
// The CPU mixture's expectation-maximisation on sparse responsibilities: the
// start, the 50 iterations with their smoothing and pruning, and the end steps
// (small pieces, shapes). Every responsibility that is not stored is exactly
// 0, and every stored one has the bits of the dense formulation: sums run in
// the dense order (see dense_order_sum.h and the chunked M-step sums).

#include <cstdint>

#include "GaussCluster/cluster_types.h"

// What a run held and where its time went, for measurements.
struct SparseMixtureStats {
  int64_t peakBytes = 0;      // most bytes of responsibilities held at once
  int64_t finalNonzeros = 0;  // nonzero responsibilities after the last iteration
  // Wall seconds per phase, over the whole run.
  double startSeconds = 0;      // start responsibilities and their smoothing
  double mStepSeconds = 0;      // soft counts, means, covariances
  double eStepSeconds = 0;      // the E-step's table and reach grid
  double smoothingSeconds = 0;  // the E-step's densities and the smoothing with the labels, interleaved
  double densitySeconds = 0;    // of that, the densities, summed over the threads
  double pruningSeconds = 0;
  double endSeconds = 0;        // small pieces and shapes
  // Work counts over the run.
  int64_t eStepCandidates = 0;  // densities tried (components that may reach the point)
  int64_t eStepEntries = 0;     // of them nonzero
  int64_t smoothingReads = 0;   // neighbour entries read by the smoothing
};

// Appends the shapes of the mixture of `points` started at `seeds` to
// `shapes`. Throws std::bad_alloc, before the work when the start alone
// cannot fit the machine's physical memory, or as soon as the
// responsibilities grow beyond it.
void run_sparse_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists,
                        ShapeList& shapes, SparseMixtureStats* stats = nullptr);
