/*
 * Tests the CPU mixture at two levels. Hand-made matrices and voxel lines pin down the helpers,
 * with their tie rules and size limits, while full runs of GaussMultiThread check refusal of bad
 * input, pruning and properties of the shapes. Full runs hand over points, seeds and neighbour
 * lists before calling update, and read the shapes from get_output afterwards. Where exact shapes
 * are hard to predict, the tests check connectivity, disjointness and membership of the foreground
 * instead. Standard output is captured around most updates because update prints progress.
 */
#include "GaussCluster/gauss_multi_thread.h"

#include <set>
#include <tuple>

#include <gtest/gtest.h>
#include <omp.h>

#include "GaussCluster/connected_pieces.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/synthetic_stack.h"

using V = Eigen::Vector3i;

namespace {

// The members default to empty but non-null lists, which extract_foreground can fill through the
// pointers. Being an aggregate, it also lets a test put a null or empty list in one chosen place.
struct Input {
  std::shared_ptr<VoxelList> points = std::make_shared<VoxelList>();
  std::shared_ptr<VoxelList> seeds = std::make_shared<VoxelList>();
  std::shared_ptr<NeighbourLists> lists = std::make_shared<NeighbourLists>();
};

Input foreground_of(const Volume<unsigned short>& image) {
  Input in;
  std::shared_ptr<LabelVolume> labels;
  extract_foreground(image, 75, *in.points, *in.seeds, *in.lists, labels);
  return in;
}

void give_input(GaussMultiThread& mixture, const Input& in) {
  mixture.set_points(in.points);
  mixture.set_seeds(in.seeds);
  mixture.set_neighbour_lists(in.lists);
}

// A new mixture for each call keeps state from one run out of the next. The shapes are returned by
// value because the mixture ends with this function, and EXPECT is used because gtest's ASSERT
// macros need a void function.
ShapeList cluster(const Input& in) {
  GaussMultiThread mixture;
  give_input(mixture, in);
  testing::internal::CaptureStdout();
  const bool ok = mixture.update();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  return *mixture.get_output();
}

using Key = std::tuple<int, int, int>;
Key key(const V& v) { return {v.x(), v.y(), v.z()}; }

// Shapes are 26-connected, disjoint, foreground and larger than 10 points
// (empty slots aside); returns the number of non-empty shapes.
int check_shapes(const ShapeList& shapes, const VoxelList& points) {
  std::set<Key> foreground, seen;
  for (const V& p : points) foreground.insert(key(p));
  Volume<unsigned char> mask;
  int nonEmpty = 0;
  for (const VoxelList& shape : shapes) {
    if (shape.empty()) continue;
    ++nonEmpty;
    EXPECT_GT(shape.size(), 10u);
    ShapeList pieces;
    // Splitting a shape again must give back a single piece, which is how connectivity is checked.
    split_connected(shape, mask, pieces);
    EXPECT_EQ(pieces.size(), 1u);
    for (const V& v : shape) {
      EXPECT_TRUE(foreground.count(key(v)));
      // insert reports false for a voxel already seen, so this catches repeats within one shape as
      // well as overlap between shapes.
      EXPECT_TRUE(seen.insert(key(v)).second) << "voxel in two shapes";
    }
  }
  return nonEmpty;
}

}  // namespace

// An entry reads point, best row, point, second row. The second row holds the largest value
// strictly below the maximum, so for 0.5, 0.5, 0.1 it is row 2 and not the tied row 1. When no
// value is lower, it falls back to 0.
TEST(BestTwoClusters, BestAndSecondRowsPerColumn) {
  Eigen::MatrixXd m(3, 6);
  m.col(0) << 0.1, 0.5, 0.3;
  m.col(1) << 0.5, 0.5, 0.1;  // ties: the first row wins
  m.col(2) << 0.2, 0.2, 0.2;  // nothing below the maximum
  m.col(3) << 0.1, 0.3, 0.3;
  m.col(4) << 0.9, 0.1, 0.1;
  m.col(5) << 0.0, 0.0, 0.0;
  const std::vector<std::array<int, 4>> expected = {
      {0, 1, 0, 2}, {1, 0, 1, 2}, {2, 0, 2, 0}, {3, 1, 3, 0}, {4, 0, 4, 1}, {5, 0, 5, 0}};
  EXPECT_EQ(best_two_clusters(m), expected);
  Eigen::MatrixXd one(1, 2);
  one << 0.4, 0.0;
  EXPECT_EQ(best_two_clusters(one), (std::vector<std::array<int, 4>>{{0, 0, 0, 0}, {1, 0, 1, 0}}));
}

namespace {

// Appends a line of `n` voxels along x at (0, y, 0) with `label`.
void add_line(VoxelList& points, std::vector<int>& labels, int y, int n, int label) {
  for (int x = 0; x < n; ++x) {
    points.push_back(V(x, y, 0));
    labels.push_back(label);
  }
}

}  // namespace

// The lines lie 10 voxels apart in y, so each is a piece of its own. A piece moves when it has
// fewer than 25 points, is not all its cluster has, and has a second-best value above 0.01.
TEST(GaussMultiThread, SmallStrayPiecesMoveToTheirSecondBestComponent) {
  VoxelList points;
  std::vector<int> labels;
  add_line(points, labels, 0, 30, 0);   // cluster 0, main piece
  add_line(points, labels, 10, 24, 0);  // cluster 0, small piece: moves
  add_line(points, labels, 20, 30, 1);  // cluster 1, one piece
  add_line(points, labels, 30, 25, 0);  // cluster 0, 25 points: not small
  add_line(points, labels, 40, 5, 2);   // cluster 2, one small piece: stays
  points.push_back(V(50, 50, 0));       // cluster 0, second-best exactly 0.01
  labels.push_back(0);
  const int n = static_cast<int>(points.size());
  Eigen::MatrixXd r(3, n);
  for (int i = 0; i < n; ++i) {
    if (labels[i] == 0) r.col(i) << 0.7, 0.2, 0.1;
    if (labels[i] == 1) r.col(i) << 0.1, 0.8, 0.1;
    if (labels[i] == 2) r.col(i) << 0.3, 0.1, 0.6;
  }
  r.col(n - 1) << 0.99, 0.0, 0.01;
  Eigen::MatrixXd expected = r;
  // Columns 30 to 53 are the 24-point line. Moving swaps the best and second-best values, 0.7 and
  // 0.2, and leaves the third alone.
  for (int i = 30; i < 54; ++i) expected.col(i) << 0.2, 0.7, 0.1;
  const std::vector<int> before = labels;
  Volume<unsigned char> mask;
  move_small_pieces(points, labels, r, mask);
  EXPECT_EQ(r, expected);
  // The labels keep their old values, so a caller has to derive them again from r after the move.
  EXPECT_EQ(labels, before);
}

TEST(GaussMultiThread, ShapesNeedMoreThanTenPointsPerClusterAndPiece) {
  VoxelList points;
  std::vector<int> labels;
  add_line(points, labels, 0, 10, 0);  // cluster of 10: nothing
  add_line(points, labels, 10, 6, 1);  // cluster of 11 in pieces of 6 and 5
  add_line(points, labels, 20, 5, 1);
  add_line(points, labels, 30, 11, 2);  // pieces of 11 and 10
  add_line(points, labels, 40, 10, 2);
  ShapeList shapes{{V(99, 99, 99)}};
  Volume<unsigned char> mask;
  append_shapes(points, labels, 3, mask, shapes);
  // One entry was there before, the cluster of 10 adds no slot, and the other two clusters add one
  // slot per piece: 1 + 0 + 2 + 2 = 5. Pieces of 10 points or fewer leave their slot empty.
  ASSERT_EQ(shapes.size(), 5u);
  EXPECT_EQ(shapes[0], VoxelList({V(99, 99, 99)}));
  EXPECT_TRUE(shapes[1].empty());
  EXPECT_TRUE(shapes[2].empty());
  // The 11-point line starts after 10 + 6 + 5 = 21 points.
  EXPECT_EQ(shapes[3], VoxelList(points.begin() + 21, points.begin() + 32));
  EXPECT_TRUE(shapes[4].empty());
}

TEST(GaussMultiThread, EmptyInputIsRejected) {
  const auto some = std::make_shared<VoxelList>(VoxelList{V(1, 1, 1)});
  const auto lists = std::make_shared<NeighbourLists>(NeighbourLists{{1}});
  const Input cases[] = {
      {std::make_shared<VoxelList>(), some, lists},
      {some, std::make_shared<VoxelList>(), lists},
      {some, some, std::make_shared<NeighbourLists>()},
      {nullptr, some, lists},
  };
  for (const Input& c : cases) {
    GaussMultiThread mixture;
    give_input(mixture, c);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(mixture.update());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "input empty.\n");
    EXPECT_FALSE(mixture.m_shapes);
    // After a refusal get_output still returns a usable pointer to an empty list, although
    // m_shapes is null.
    EXPECT_TRUE(mixture.get_output()->empty());
  }
}

// Responsibilities that cannot fit any machine are refused before the work:
// a million seeds amid a million points, each point near every seed.
TEST(GaussMultiThread, ResponsibilitiesBeyondPhysicalMemoryThrowBadAlloc) {
  Input in;
  const int n = 1000000;
  in.points->reserve(n);
  // Fills a 100 x 100 x 100 cube without repeats; i = 123456 gives (56, 34, 12).
  for (int i = 0; i < n; ++i) in.points->push_back(V(i % 100, i / 100 % 100, i / 10000));
  in.lists->resize(n);
  // A million seeds times a million points makes 10^12 responsibilities, a terabyte even at one
  // byte each.
  in.seeds->assign(n, V(50, 50, 50));
  GaussMultiThread mixture;
  give_input(mixture, in);
  EXPECT_THROW(mixture.update(), std::bad_alloc);
}

// One seed: every point carries label 0, so the component lives exactly when
// more than 25 points do, and then its shape is the whole connected line.
TEST(GaussMultiThread, OneSeedKeepsItsComponentFromTwentySixPoints) {
  for (const int n : {25, 26}) {
    Input in;
    for (int x = 0; x < n; ++x) {
      in.points->push_back(V(10 + x, 7, 3));
      // List entries are 1-based, so x + 1 is the point itself and smoothing brings in no other
      // point.
      in.lists->push_back({x + 1});
    }
    in.seeds->push_back(V(10, 7, 3));
    GaussMultiThread mixture;
    give_input(mixture, in);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mixture.update());
    const std::string out = testing::internal::GetCapturedStdout();
    const ShapeList& shapes = *mixture.get_output();
    if (n == 25) {
      EXPECT_TRUE(shapes.empty());
      EXPECT_NE(out.find("num:0\n"), std::string::npos);
      EXPECT_EQ(out.find("num:1\n"), std::string::npos);
    } else {
      ASSERT_EQ(shapes.size(), 1u);
      EXPECT_EQ(shapes[0], *in.points);
      EXPECT_EQ(out.find("num:0\n"), std::string::npos);
    }
    EXPECT_NE(out.find("init use time: "), std::string::npos);
    // These texts are matched byte for byte, so their spelling must follow what update prints.
    EXPECT_NE(out.find("the frist circle: \n"), std::string::npos);
    EXPECT_NE(out.find("use time:"), std::string::npos);
  }
}

TEST(GaussMultiThread, OneTubeGivesConnectedDisjointForegroundShapes) {
  const Input in = foreground_of(*synthetic::single_tube_stack());
  ASSERT_GT(in.seeds->size(), 1u);
  const ShapeList shapes = cluster(in);
  // One tube may be split among several components, so only a lower bound on the number of shapes
  // is checked.
  EXPECT_GE(check_shapes(shapes, *in.points), 1);
}

TEST(GaussMultiThread, SeparatedParallelTubesNeverShareAShape) {
  auto image = synthetic::make_stack(64, 64, 48);
  synthetic::draw_tube(*image, {6, 26, 24}, {57, 26, 24}, 2.0, 200);
  synthetic::draw_tube(*image, {6, 36, 24}, {57, 36, 24}, 2.0, 200);  // a gap of 5 voxels
  const Input in = foreground_of(*image);
  const ShapeList shapes = cluster(in);
  EXPECT_GE(check_shapes(shapes, *in.points), 2);
  for (const VoxelList& shape : shapes) {
    if (shape.empty()) continue;
    // The plane y = 31 lies midway between the centre lines at 26 and 36. The first voxel fixes
    // the shape's side, and the rest must agree.
    const bool lower = shape.front().y() < 31;
    for (const V& v : shape) EXPECT_EQ(v.y() < 31, lower);
  }
}

TEST(GaussMultiThread, ResultDoesNotDependOnTheThreadCount) {
  auto image = synthetic::make_stack(64, 64, 48);
  synthetic::draw_tube(*image, {4, 10, 10}, {60, 50, 40}, 2.5, 200);
  synthetic::draw_tube(*image, {4, 50, 20}, {60, 12, 30}, 1.5, 180);
  synthetic::draw_tube(*image, {30, 4, 4}, {34, 60, 44}, 2.0, 220);
  const Input in = foreground_of(*image);
  const int before = omp_get_max_threads();
  omp_set_num_threads(1);
  const ShapeList one = cluster(in);
  // Asking for at least two threads keeps the comparison meaningful on a machine with one
  // processor.
  omp_set_num_threads(std::max(2, omp_get_num_procs()));
  const ShapeList all = cluster(in);
  // The thread count is process-wide, so it is put back before the checks and later tests run with
  // the earlier setting.
  omp_set_num_threads(before);
  EXPECT_GE(check_shapes(one, *in.points), 3);
  // Equality covers the order of shapes and of the voxels within them, not just their contents.
  EXPECT_EQ(one, all);
}
