#pragma once
// The records the host shares with the mixture kernels. They hold device
// pointers; the host fills one of each and copies it into device memory.

// The four arrays of one mixture run. K is the current component count, N the
// point count, D = 3.
struct clusters_t {
  float* means;   // K x D, entry k*D + d
  float* sigma;   // K x D x D, entry k*D*D + a*D + b (row-major per component)
  float* prob;    // K x N, entry k*N + i: one row of responsibilities per component
  float* weight;  // N, one per point
};

// Width of one row of the neighbour table (the 5 x 5 x 3 box).
constexpr int kNeighbourSlots = 75;

// The neighbour table of the points.
struct labelset_t {
  int* counts;      // N: length of each point's list (at most kNeighbourSlots)
  int* neighbours;  // N x kNeighbourSlots: row i holds point i's 1-based neighbours, rest 0
};
