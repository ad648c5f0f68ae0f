#pragma once
// Where a mixture component can give a point a nonzero responsibility, and a
// grid over the points that lists, per cell, the components that can.
//
// A responsibility is exactly 0 when its exponent -q/2, q = d^T C^-1 d, is
// below the underflow cut -746, that is when q > 1492. The region q <= 1492
// around the mean is an ellipsoid; the grid keeps for every occupied cell the
// components whose (slightly enlarged) ellipsoid can reach a point of the
// cell, so every other component is proven to give 0 there without
// evaluating it. The margins are far above any rounding of q.

#include <cstdint>
#include <vector>

#include <Eigen/Core>

#include "GaussCluster/cluster_types.h"

struct ComponentReach {
  enum Kind { kNowhere, kBounded, kEverywhere };
  Kind kind = kNowhere;
  double mean[3] = {0, 0, 0};
  // q = f0 dx dx + f1 dx dy + f2 dx dz + f3 dy dy + f4 dy dz + f5 dz dz
  double form[6] = {0, 0, 0, 0, 0, 0};
  double half[3] = {0, 0, 0};  // half extents of the box around the ellipsoid
  double radius = 0;           // sqrt of the bound on q, margin included
  double spread = 0;           // at least sqrt of the largest eigenvalue of C^-1
};

// The reach of a component with mean `mean`, covariance `cov` and the
// quadratic form `form` of its inverse `inverse` (as the E-step evaluates it).
// Anything not finite makes the reach everywhere.
ComponentReach bounded_reach(const Eigen::Vector3d& mean, const Eigen::Matrix3d& cov,
                             const Eigen::Matrix3d& inverse, const double form[6]);

class ReachGrid {
public:
  explicit ReachGrid(const VoxelList& points);

  // Rebuilds the lists from the reach of every component (in component order).
  void build(const std::vector<ComponentReach>& reach, bool threads);
  // The same build in steps, for a caller running them in a parallel loop of
  // its own: start_build, then set_reach for every component, then build_row
  // for every item below row_items() (on any threads, in any order).
  void start_build(size_t components);
  void set_reach(size_t c, const ComponentReach& r) { m_ranges[c] = cell_range(r); }
  int64_t row_items() const { return static_cast<int64_t>(m_occupiedRows.size()); }
  void build_row(const std::vector<ComponentReach>& reach, int64_t item);
  // The components, ascending, that can reach point i.
  const int32_t* candidates(int64_t i, int64_t& count) const {
    return slot_candidates(m_slotOfPoint[static_cast<size_t>(i)], count);
  }
  // The candidates of a slot.
  const int32_t* slot_candidates(int32_t slot, int64_t& count) const {
    count = m_slotCounts[static_cast<size_t>(slot)];
    return m_slotLists[static_cast<size_t>(slot)];
  }
  // Points with the same slot share their candidates.
  int32_t slot(int64_t i) const { return m_slotOfPoint[static_cast<size_t>(i)]; }
  // The number of candidate entries over all points the lists would hold
  // (a bound on the nonzero responsibilities); stops counting above `limit`.
  int64_t count_entries(const std::vector<ComponentReach>& reach, int64_t limit) const;

private:
  struct CellRange {
    int lo[3];
    int hi[3];  // inclusive; empty when lo > hi on an axis
  };
  CellRange cell_range(const ComponentReach& r) const;
  bool reaches_cell(const ComponentReach& r, int cx, int cy, int cz) const;

  int m_cell = 8;
  int m_lo[3] = {0, 0, 0};
  int m_size[3] = {0, 0, 0};    // cells per axis
  double m_delta = 0;           // farthest voxel of a cell from its centre
  std::vector<int32_t> m_slotOfCell;   // per cell, its occupied slot or -1
  std::vector<int32_t> m_slotOfPoint;
  std::vector<int32_t> m_slotPoints;   // points per occupied slot
  std::vector<int32_t> m_occupiedRows; // cz * size_y + cy of rows holding points
  std::vector<int32_t> m_rowSlots;     // per occupied row its first slot, then the slot count
  std::vector<std::vector<int32_t>> m_rowLists;  // per occupied row, the lists of its slots
  std::vector<const int32_t*> m_slotLists;        // per slot, its list in its row's
  std::vector<int64_t> m_slotCounts;
  std::vector<CellRange> m_ranges;  // per component, of the build under way
  std::vector<int32_t> m_order;     // rows in the order they are built
};
