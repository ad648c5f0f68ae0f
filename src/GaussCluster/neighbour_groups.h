#pragma once
// Groups of up to four points that follow each other in the point list one
// voxel apart along x, for the smoothing: their neighbour boxes overlap, so
// one merged list lets each neighbour column be read once for the whole group
// instead of once per point.
//
// Every entry of the smoothing is a sum over the point's list in list order.
// A list walked x outermost, z innermost (as the foreground step makes them)
// is sorted by position; when every list of a group is, the merge by position
// holds each of them as a subsequence, and a point that adds exactly its own
// entries of the merged list, in merged order, adds them in its own order.
// Lists in any other form give groups of one point, walked as they are.

#include <cstdint>
#include <vector>

#include "GaussCluster/cluster_types.h"
#include "GaussCluster/lanes.h"

struct MergedNeighbours {
  std::vector<int32_t> columns;  // 0-based point indices, in merged order
  std::vector<uint8_t> takers;   // per column, bit p: point p of the group adds it
  int used[lanes::kLanes] = {0, 0, 0, 0};  // entries that name a point, per point
  int count = 0;                           // points in the group
};

class NeighbourGrouping {
public:
  NeighbourGrouping(const VoxelList& points, const NeighbourLists& lists);

  // Points in the group that starts at point `first`, none at `end` or beyond.
  int group_size(int64_t first, int64_t end) const;
  // The merged list of the `count` points from `first`; entries that name no
  // point of the run are left out.
  void merge(int64_t first, int count, MergedNeighbours& out) const;

private:
  bool before(int32_t a, int32_t b) const;  // by position, then by index (0-based)

  const VoxelList& m_points;
  const NeighbourLists& m_lists;
  std::vector<int32_t> m_rank;  // per point, its place by position
  std::vector<char> m_sorted;   // per point: its list is strictly sorted by position
};
