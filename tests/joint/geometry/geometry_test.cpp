/*
 * Checks the geometry helpers of Joint on inputs small enough to work out by hand: directions of
 * point runs, distances between nodes, positions against boxes and their faces, and directions at
 * forks. The first tests pass bare matrices or single nodes from the arena. The last ones build
 * whole trees from tables, because there the result depends on how the nodes are linked.
 * Directions point back toward the start of a run or toward the node asked about, so a child lying
 * along +x gives -x.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "trunk_tables.h"
#include "utility/console_colors.h"

namespace {

class GeometryTest : public JointTest {};

// One point per column in the given order, so column 0 is the start of the run.
Eigen::Matrix3Xd run_of(const std::vector<Eigen::Vector3d>& points) {
  Eigen::Matrix3Xd run(3, static_cast<Eigen::Index>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) run.col(static_cast<Eigen::Index>(i)) = points[i];
  return run;
}

// The length of the difference is compared, so one limit covers all three coordinates and a zero
// vector can be expected as well.
void expect_vec(const Eigen::Vector3d& got, const Eigen::Vector3d& want, const std::string& what) {
  EXPECT_NEAR((got - want).norm(), 0.0, 1e-12) << what << ": got " << got.transpose();
}

TEST_F(GeometryTest, RunDirectionUsesTheFirstEightPointsTowardTheStart) {
  std::vector<Eigen::Vector3d> bent;  // a curve, so every point's weight shows
  for (int k = 0; k < 8; ++k) bent.emplace_back(k, 0.1 * k * k, 0);
  std::vector<Eigen::Vector3d> long_run = bent;
  // With z at 800 and more, reading even one point past the eighth would clearly tilt the result.
  for (int k = 8; k < 20; ++k) long_run.emplace_back(0, 0, 100 * k);  // never read
  const Eigen::Vector3d first_eight = Joint::run_direction(run_of(bent));

  // Two points at y = 0 and y = 3 give -y, back toward the start. A repeated point must not
  // disturb the direction of the others, and a run without any extent gives zero instead of a
  // division by its zero length.
  struct Case {
    const char* name;
    std::vector<Eigen::Vector3d> points;
    Eigen::Vector3d want;
  } cases[] = {
      {"one point", {{1, 2, 3}}, Eigen::Vector3d::Zero()},
      {"two points", {{0, 0, 0}, {0, 3, 0}}, {0, -1, 0}},
      {"twenty points", long_run, first_eight},
      {"repeated start", {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}, {-1, 0, 0}},
      {"repeated end", {{0, 0, 0}, {2, 0, 0}, {2, 0, 0}}, {-1, 0, 0}},
      {"all equal", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, Eigen::Vector3d::Zero()},
  };
  for (const Case& c : cases) expect_vec(Joint::run_direction(run_of(c.points)), c.want, c.name);
  EXPECT_LT(first_eight.y(), 0.0);  // the bend pulls it off the axis
}

TEST_F(GeometryTest, FittedDirectionWithStartTwoByRunLength) {
  // p2..p6 coincide, so the far point alone decides the long-run cases.
  const std::vector<Eigen::Vector3d> pts = {
      {0, 9, 0}, {0, 0, 9}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
      {0, 0, 20}, {1, 0, 0}, {0, 1, 0}, {0, 0, -7}, {0, 0, -8}};
  // Cuts the list to its first n points, so a longer case differs only at the far end, while p0
  // and p1 stay ahead of the start index 2.
  const auto first = [&](int n) { return run_of(std::vector<Eigen::Vector3d>(pts.begin(), pts.begin() + n)); };
  // With 4 points p1 - p3 = (0, 0, 9) gives +z, and with 8 points p1 - p7 = (0, 0, -11) gives -z.
  // From 9 points on p1 no longer counts: the origin minus p8 gives -x, and from 10 points on the
  // origin minus p9 gives -y.
  struct Case {
    int points;
    Eigen::Vector3d want;
  } cases[] = {
      {3, Eigen::Vector3d::Zero()},
      {4, {0, 0, 1}},    // last point (p3) toward p1
      {8, {0, 0, -1}},   // p7 toward p1
      {9, {-1, 0, 0}},   // p2..p6 against p8
      {10, {0, -1, 0}},  // against p9
      {12, {0, -1, 0}},  // still p9
  };
  for (const Case& c : cases)
    expect_vec(Joint::fitted_direction(first(c.points), 2), c.want, std::to_string(c.points) + " points");
}

TEST_F(GeometryTest, FittedDirectionWeightsTheNearestPointsMost) {
  std::vector<Eigen::Vector3d> pts(10, Eigen::Vector3d::Zero());
  pts[2] = {1, 0, 0};
  pts[3] = {0, 1, 0};
  pts[4] = {0, 0, 1};
  pts[5] = {0, 0, 2};
  pts[6] = {0, 0, 3};
  // p9 is the origin, and p2..p6 count by their unit directions from it with weights 25, 16, 9, 4
  // and 1. Thus z is 9 + 4 + 1 = 14, although p5 and p6 lie 2 and 3 away.
  expect_vec(Joint::fitted_direction(run_of(pts), 2), Eigen::Vector3d(25, 16, 14).normalized(), "weights");
}

TEST_F(GeometryTest, NodeDistancesOverSetPositions) {
  virtual_node* none_a = node_arena().make();
  virtual_node* none_b = node_arena().make();
  virtual_node* far_a = node_arena().make();
  virtual_node* far_b = node_arena().make();
  far_a->pos = {0, 0, 0};
  far_b->pos = {1500, 0, 0};
  virtual_node* second_only = node_arena().make();
  second_only->pos2 = {0, 0, 0};
  virtual_node* other = node_arena().make();
  other->pos = {3, 4, 0};
  other->pos2 = {30, 40, 0};

  // 1000 is both the answer when no position is set and the upper limit, so nodes 1500 apart give
  // the same value as nodes that can't be measured.
  EXPECT_EQ(Joint::node_distance(none_a, none_b), 1000.0);
  EXPECT_EQ(Joint::node_distance(far_a, far_b), 1000.0);
  // The smallest distance over the set positions counts: pos2 at the origin is 5 from (3, 4, 0)
  // and 50 from (30, 40, 0). Swapping the nodes must not change it.
  EXPECT_EQ(Joint::node_distance(second_only, other), 5.0);
  EXPECT_EQ(Joint::node_distance(other, second_only), 5.0);

  // The last two arguments choose the position of each node, 0 for pos and 1 for pos2; another
  // value is an error.
  EXPECT_EQ(Joint::compute_node_distances(second_only, other, 1, 0), 5.0);
  EXPECT_EQ(Joint::compute_node_distances(second_only, other, 1, 1), 50.0);
  // The chosen position is unset: -1000 although pos2 would measure.
  EXPECT_EQ(Joint::compute_node_distances(second_only, other, 0, 0), -1000.0);
  expect_stage_error([&] { Joint::compute_node_distances(far_a, far_b, 2, 0); },
                     error_in_line(3905, "Joint::compute_node_distances"));
}

TEST_F(GeometryTest, BoxesFacesAndBounds) {
  const std::vector<Eigen::Vector3d> box = {{0, 0, 0}, {10, 10, 10}};
  // The gap is the distance to the nearest face: (3, 4, 5) is 3 from x = 0, and a point on a face
  // has gap 0.
  EXPECT_EQ(Joint::box_gap({0, 5, 5}, box), 0.0);
  EXPECT_EQ(Joint::box_gap({3, 4, 5}, box), 3.0);

  virtual_node* node = node_arena().make();
  node->pos = {5, 5, 5};
  // Overlapping boxes: the first listed decides, corners in either order.
  const std::vector<std::vector<Eigen::Vector3d>> boxes = {{{6, 6, 6}, {0, 0, 0}}, {{0, 0, 0}, {10, 10, 10}}};
  // The node lies in both boxes, so the first box's number decides: 1 gives false and 2 gives
  // true. Outside every box the answer is false whatever the numbers.
  EXPECT_FALSE(Joint::check_node_in_boxes(boxes, {1, 2}, node));
  EXPECT_TRUE(Joint::check_node_in_boxes(boxes, {2, 1}, node));
  node->pos = {8, 8, 10};  // on the second box's face: inside
  EXPECT_TRUE(Joint::check_node_in_boxes(boxes, {1, 2}, node));
  node->pos = {8, 8, 11};
  EXPECT_FALSE(Joint::check_node_in_boxes(boxes, {2, 2}, node));
  EXPECT_FALSE(Joint::check_node_in_boxes(boxes, {2, 2}, nullptr));

  const Eigen::Vector3d margin(2, 2, 2);
  node->pos = {5, 5, 8.5};
  // Near means strictly less than the margin: z = 8.5 is 1.5 from the face at 10, while z = 8 is
  // exactly 2 away and no longer counts.
  EXPECT_TRUE(Joint::check_node_near_bound(node, box, margin));
  node->pos = {5, 5, 8};
  EXPECT_FALSE(Joint::check_node_near_bound(node, box, margin));
  node->pos2 = {1, 5, 5};  // the second position counts as well
  EXPECT_TRUE(Joint::check_node_near_bound(node, box, margin));
}

TEST_F(GeometryTest, ComputeMeanReportsEmptyAndOutsidePicks) {
  double mean = -1;
  // An empty pick list is reported and gives 0, so the caller gets a number even though there is
  // nothing to divide by.
  EXPECT_EQ(captured_output([&] { mean = Joint::compute_mean({1, 2}, {}); }),
            error_in_line(3863, "Joint::compute_mean"));
  EXPECT_EQ(mean, 0.0);
  // Picks are indexes from 0: pick 1 reads 8, pick 5 lies outside, and 8 / 2 gives 4.
  EXPECT_EQ(captured_output([&] { mean = Joint::compute_mean({4, 8}, {1, 5}); }),
            error_in_line(3868, "Joint::compute_mean"));
  EXPECT_EQ(mean, 4.0);  // the outside pick adds nothing but counts
  EXPECT_EQ(Joint::compute_mean({4, 8, 3}, {0, 2}), 3.5);
}

// Looks only at branch_idx and pt_idx, not at a fork's second branch and point. It returns null
// when no node matches, so callers check before use.
virtual_node* node_at_point(const virtual_tree& tree, int branch_index, int point) {
  for (virtual_node* n : tree.nodes)
    if (n->branch_idx == branch_index && n->pt_idx == point) return n;
  return nullptr;
}

TEST_F(GeometryTest, NodeDirectionsAtTheYsFork) {
  Joint y = build_joint({y_table()});
  virtual_node* fork = y.trees[0].heads[0]->left;
  ASSERT_NE(Joint::node_right_child(fork), nullptr);
  // The last argument names the side to measure from: 0 the parent, 1 the first child, 2 the
  // second child. The parent and first child lie on opposite sides of the fork, so their
  // directions nearly cancel; any other side gives zero.
  const Eigen::Vector3d up = Joint::node_direction(y, fork, 0);
  const Eigen::Vector3d down = Joint::node_direction(y, fork, 1);
  const Eigen::Vector3d side = Joint::node_direction(y, fork, 2);
  expect_vec(up, {1, 0, 0}, "from the parent");
  EXPECT_LT(up.dot(down), -0.99);
  expect_vec(side, {0, -1, 0}, "from the side arm");
  expect_vec(Joint::node_arm_direction(y, fork, 1), {-1, 0, 0}, "arm, first child");
  expect_vec(Joint::node_direction(y, fork, 3), Eigen::Vector3d::Zero(), "no such side");
}

TEST_F(GeometryTest, ShortStretchesFallBackAlongTheSeries) {
  // Side arms at points 20 and 22: the fork at 22 has a three-point stretch
  // to its parent and measures beyond it.
  Joint set = build_joint({trunk_with_arms({20, 22})});
  virtual_node* at22 = node_at_point(set.trees[0], 0, 22);
  ASSERT_NE(at22, nullptr);
  ASSERT_NE(at22->parent, nullptr);
  // Points 20 to 22 are too few to fit a direction, so the series is followed past the fork at 20,
  // where the trunk still runs along +x.
  expect_vec(Joint::node_direction(set, at22, 0), {1, 0, 0}, "fallback to the parent");

  // A head whose stretch is short gives the zero it measured.
  Joint short_line = build_joint({swc_table({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {-1, 1, 2})});
  // The whole line has only three points, so there is no longer stretch to fall back on from
  // either end.
  virtual_node* head = short_line.trees[0].heads[0];
  expect_vec(Joint::node_direction(short_line, head, 1), Eigen::Vector3d::Zero(), "short, at the head");
  expect_vec(Joint::node_direction(short_line, head->left, 0), Eigen::Vector3d::Zero(), "short, to the head");
}

TEST_F(GeometryTest, ForkArmDirectionsAtTheFirstForkBelow) {
  // A side arm at 45 degrees from point 14 of a straight trunk.
  Joint set = build_joint({trunk_with_arms({14}, Eigen::Vector3d(1, 1, 0))});
  virtual_node* head = set.trees[0].heads[0];
  // cos(trunk on, arm) - cos(arm, trunk back) = 1/sqrt2 + 1/sqrt2
  EXPECT_NEAR(Joint::fork_arm_directions(head, set.skel), std::sqrt(2.0), 1e-12);
  // The last node of the series has no fork below it, so there are no arms to compare and the
  // score is 0.
  virtual_node* leaf = Merge_Tree::series_tail(head);
  EXPECT_EQ(Joint::fork_arm_directions(leaf, set.skel), 0.0);
}

}  // namespace
