/*
 * Runs split_connected and grow_region on small hand-made voxel sets and compares the results with
 * sizes and orders worked out by hand. The splitting tests pass plain point lists, while the
 * growing test marks the mask itself.
 */
#include "GaussCluster/connected_pieces.h"

#include <gtest/gtest.h>

using V = Eigen::Vector3i;

TEST(ConnectedPieces, SplitsBy26Connectivity) {
  struct Case {
    const char* name;
    VoxelList points;
    std::vector<size_t> sizes;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"single point", {V(7, 8, 9)}, {1}},
      {"corner contact is one piece", {V(10, 10, 10), V(11, 11, 11)}, {2}},
      {"one empty voxel between is two", {V(10, 10, 10), V(12, 10, 10)}, {1, 1}},
      {"at coordinate 0", {V(0, 0, 0), V(1, 0, 1), V(4, 0, 0)}, {2, 1}},
  };
  // Marks left behind by one case would join or add voxels in a later one.
  Volume<unsigned char> mask;  // one mask for every call
  for (const Case& c : cases) {
    ShapeList pieces{{V(1, 1, 1)}};  // stale content must go
    EXPECT_TRUE(split_connected(c.points, mask, pieces));
    ASSERT_EQ(pieces.size(), c.sizes.size()) << c.name;
    size_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_EQ(pieces[i].size(), c.sizes[i]) << c.name;
      total += pieces[i].size();
    }
    // Together with the sizes, this shows that no voxel is lost or counted twice.
    EXPECT_EQ(total, c.points.size()) << c.name;
  }
}

TEST(ConnectedPieces, PieceOrderAndBreadthFirstVoxelOrder) {
  // A small piece listed first, then a long chain entered from its middle.
  const VoxelList points = {V(50, 50, 50), V(20, 5, 5), V(19, 5, 5), V(21, 5, 5), V(22, 6, 5),
                            V(18, 4, 5), V(60, 60, 60)};
  Volume<unsigned char> mask;
  ShapeList pieces;
  // Pieces come in the order of their first listed point, not by size: the single voxel at 50
  // precedes the chain of five.
  split_connected(points, mask, pieces);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], VoxelList({V(50, 50, 50)}));
  // Layer 1: the start (still marked) and its neighbours in x-outer, z-inner
  // scan order; layer 2: what those reach.
  EXPECT_EQ(pieces[1], VoxelList({V(19, 5, 5), V(20, 5, 5), V(21, 5, 5), V(18, 4, 5), V(22, 6, 5)}));
  EXPECT_EQ(pieces[2], VoxelList({V(60, 60, 60)}));
}

TEST(ConnectedPieces, GrowRegionTakesEachVoxelOnce) {
  Volume<unsigned char> mask;
  mask.SetSize(3, 3, 3);
  mask.m_data[0] = 1;                  // (0, 0, 0)
  // In a 3 x 3 x 3 mask a step along the diagonal is 1 + 3 + 9 = 13 entries, whichever axis runs
  // fastest.
  mask.m_data[13] = 1;                 // (1, 1, 1)
  mask.m_data[26] = 1;                 // (2, 2, 2)
  VoxelList next;
  // (1, 1, 1) is a start and also a neighbour of the other start, yet it must appear once.
  grow_region({V(0, 0, 0), V(1, 1, 1)}, mask, next, 0.5);
  EXPECT_EQ(next, VoxelList({V(0, 0, 0), V(1, 1, 1), V(2, 2, 2)}));
  VoxelList after;
  // The first call has to unmark what it takes, or the same voxels would come back here.
  grow_region(next, mask, after, 0.5);
  EXPECT_TRUE(after.empty());
}
