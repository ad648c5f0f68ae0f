/*
 * Checks the calls that reorder a fork's two children and those that turn a whole series so that
 * another end leads. Small synthetic trees are built from point tables with chosen angles and
 * lengths, one call is run, and the parent and child links are compared with the expected ones.
 * Where nothing may change, a dump of the links taken before the call is compared with one taken
 * after it. Cycles, a head without a first child and an exceeded step bound are covered too.
 */
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "walk_cycles.h"
#include "joint/joint.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

// Adds nothing to the shared fixture; it only groups the tests under their own name.
class ForkModificationTest : public JointTest {};

// Unit direction in the xy plane, measured from +x. A turn of 1 or -1 puts the arm above or below
// the axis: 0.5 with -1 gives about (0.88, -0.48, 0).
Eigen::Vector3d at_angle(double radians, double turn) {
  return {std::cos(radians), turn * std::sin(radians), 0};
}

// Straightness and length are weighed together. At 0.5 rad a side span of 25 against 20 still wins
// the first slot, but equal spans of 20 do not, and at 0.5201 rad the same 25 against 20 no longer
// suffices.
TEST_F(ForkModificationTest, StraightnessOrderTable) {
  // The parent arrives along +x; the first arm leaves at angle a1 above the
  // straight course, the side arm at a2 below it. Spans: first arm = its
  // points, side arm = its points - 1 (its first point follows the fork).
  struct Case {
    const char* name;
    double a1, a2;
    int first_points, side_points;
    bool swapped;
  };
  // The angles are chosen by their cosines, 0.8 and 0.9, so the side arm is ahead by 0.1 in
  // cosine, not in radians. That outweighs its shorter span, 15 against 30.
  const double c08 = std::acos(0.8), c09 = std::acos(0.9);
  for (const Case& k : {Case{"side 0.1 straighter, shorter", c08, c09, 30, 16, true},
                        Case{"first 0.5 rad straighter, side longer", 0.0, 0.5, 20, 26, true},
                        Case{"first 0.5 rad straighter, equal lengths", 0.0, 0.5, 20, 21, false},
                        Case{"first 0.5201 rad straighter, side longer", 0.0, 0.5201, 20, 26, false}}) {
    // Declared before the tree, so it is destroyed after it at the end of each case.
    ArenaReset reset;
    ForkTree t = build_fork_tree(fork_table(15, at_angle(k.a1, 1), k.first_points, at_angle(k.a2, -1), k.side_points));
    Joint::modify_structure_order(t.set, 0);
    EXPECT_EQ(t.fork->left, k.swapped ? t.side : t.first) << k.name;
    EXPECT_EQ(t.fork->right, k.swapped ? t.first : t.side) << k.name;
  }
}

TEST_F(ForkModificationTest, SeriesOrderTreatsBigTreesOnly) {
  // The side arm runs straight on while the first arm bends by 0.3 rad, so a swap is due; only the
  // is_big flag decides whether it happens.
  ForkTree t = build_fork_tree(fork_table(15, at_angle(0.3, 1), 20, {1, 0, 0}, 20));
  const std::string before = link_dump(t.set.trees);
  Joint::modify_series_order(t.set);
  EXPECT_EQ(link_dump(t.set.trees), before);
  t.set.trees[0].is_big = true;
  Joint::modify_series_order(t.set);
  EXPECT_EQ(t.fork->left, t.side);
}

TEST_F(ForkModificationTest, StraightnessOrderOnATwoCycleThrows) {
  Joint set;
  // A walk along these links would never end, so the call has to detect the cycle and raise the
  // error.
  virtual_node* a = two_node_cycle();
  set.trees.emplace_back(a);
  expect_stage_error([&] { Joint::modify_structure_order(set, 0); }, endless_walk("Joint::modify_structure_order"));
}

// A zigzag series (20 points along +x, 20 back up-left, 20 along +x) with a
// 4-point stub at the first corner and, when asked, at the second: at each
// corner the series folds back.
Joint zigzag(bool second_stub) {
  std::vector<Eigen::Vector3d> points;
  std::vector<int> parents;
  for (int i = 0; i < 20; ++i) points.emplace_back(i, 0, 0);
  const Eigen::Vector3d corner1(19, 0, 0);
  for (const Eigen::Vector3d& p : ray(corner1, {-1, 1, 0}, 20)) points.push_back(p);
  const Eigen::Vector3d corner2 = points.back();
  for (const Eigen::Vector3d& p : ray(corner2, {1, 0, 0}, 20)) points.push_back(p);
  // Parents are given as ids that start at 1, so the point at index i has id i + 1 and its
  // predecessor has id i; the root gets -1.
  for (std::size_t i = 0; i < points.size(); ++i) parents.push_back(i == 0 ? -1 : static_cast<int>(i));
  const auto stub = [&](const Eigen::Vector3d& corner, int corner_id) {
    const std::vector<Eigen::Vector3d> spur = ray(corner, {0, -1, 1}, 4);
    for (std::size_t k = 0; k < spur.size(); ++k) {
      points.push_back(spur[k]);
      // The point was pushed just before, so the size equals its own id and size - 1 is the id of
      // the previous stub point.
      parents.push_back(k == 0 ? corner_id : static_cast<int>(points.size()) - 1);
    }
  };
  // The corners are the points at indices 19 and 39, hence ids 20 and 40. The second stub must
  // come after the first only in the table; its parent id does not depend on it.
  stub(corner1, 20);
  if (second_stub) stub(corner2, 40);
  return build_joint({swc_table(points, parents)}, wide_region());
}

// With one stub, the stub becomes the head and the old head hangs below the fork as its first
// child. With two such forks the tree is left as it was.
TEST_F(ForkModificationTest, OneFoldingStubReRootsTwoDoNot) {
  Joint one = zigzag(false);
  virtual_node* head = one.trees[0].heads[0];
  virtual_node* fork = Joint::node_left_child(head);
  virtual_node* stub = Joint::node_right_child(fork);
  ASSERT_NE(stub, nullptr);
  EXPECT_EQ(captured_output([&] { Joint::modify_structure(one, one.trees[0], one.skel, one.ranges); }), "");
  EXPECT_EQ(stub->parent, nullptr);
  EXPECT_EQ(stub->left, fork);
  EXPECT_EQ(fork->parent, stub);
  EXPECT_EQ(fork->left, head);
  EXPECT_EQ(head->parent, fork);

  Joint two = zigzag(true);
  const std::string before = link_dump(two.trees);
  Joint::modify_structure(two, two.trees[0], two.skel, two.ranges);
  EXPECT_EQ(link_dump(two.trees), before);
}

TEST_F(ForkModificationTest, MainTreeIsUntouchedAndSilent) {
  Joint set = zigzag(false);
  // The same tree is re-rooted in the test above, so the flag on its head is what holds it back
  // here.
  set.trees[0].heads[0]->is_main = true;
  const std::string before = link_dump(set.trees);
  EXPECT_EQ(captured_output([&] { Joint::modify_structure(set, set.trees[0], set.skel, set.ranges); }), "");
  EXPECT_EQ(link_dump(set.trees), before);
}

// The children continue each other along +-y, the parent arrives along +x.
ForkTree t_fork() { return build_fork_tree(fork_table(21, {0, 1, 0}, 15, {0, -1, 0}, 16)); }

// The side end becomes the head and leads into the fork, while the old head moves to the fork's
// second slot, so the two children now form one continuous series.
TEST_F(ForkModificationTest, StructureTurnsTheSeriesThroughAForkDecidedTwo) {
  ForkTree t = t_fork();
  Joint::modify_structure(t.set, t.set.trees[0], t.set.skel, t.set.ranges);
  EXPECT_EQ(t.side->parent, nullptr);
  EXPECT_EQ(t.side->left, t.fork);
  EXPECT_EQ(t.fork->parent, t.side);
  EXPECT_EQ(t.fork->right, t.head);
  EXPECT_EQ(t.head->parent, t.fork);
}

TEST_F(ForkModificationTest, ForksDecidedTwoThatAreNotTurnedChangeNothing) {
  // The side series runs into another tree: the turn is refused, as a 0.
  ForkTree blocked = t_fork();
  blocked.side->left = make_node(5, 2, 5);
  std::string before = link_dump(blocked.set.trees);
  Joint::modify_structure(blocked.set, blocked.set.trees[0], blocked.set.skel, blocked.set.ranges);
  EXPECT_EQ(link_dump(blocked.set.trees), before);

  // The test form never re-orients.
  ForkTree t = t_fork();
  before = link_dump(t.set.trees);
  Joint::modify_structure_test(t.set.trees[0], t.set.skel, t.set.ranges);
  EXPECT_EQ(link_dump(t.set.trees), before);
}

TEST_F(ForkModificationTest, HeadWithoutFirstChildIsReported) {
  // A lone node gives the walk nowhere to go. Both forms print an error line and return instead of
  // throwing.
  virtual_tree lone(make_node(0, 0));
  Joint set;
  EXPECT_EQ(captured_output([&] { Joint::modify_structure(set, lone, set.skel, set.ranges); }),
            error_in_line(8378, "Joint::modify_structure"));
  EXPECT_EQ(captured_output([&] { Joint::modify_structure_test(lone, set.skel, set.ranges); }),
            error_in_line(8516, "Joint::modify_structure_test"));
}

TEST_F(ForkModificationTest, StructureStopsAtItsStepBound) {
  // A 30-node series whose record lists no nodes: the bound is 10 x (0 + 2)
  // steps, reached before the walk ends.
  std::vector<virtual_node*> series;
  // The nodes are linked by hand and never entered in the tree's node list, which keeps the bound
  // at 20 steps, fewer than the 30 nodes.
  for (int i = 0; i < 30; ++i) series.push_back(make_node(0, i));
  link_series(series);
  virtual_tree tree(series[0]);
  Joint set;
  const std::string out = captured_output([&] { Joint::modify_structure(set, tree, set.skel, set.ranges); });
  std::ostringstream start;
  start << yellow << "Joint::modify_structure: stopped after 20 steps in the tree of head ";
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test; the text that follows, which identifies the head, is not compared.
  EXPECT_EQ(out.rfind(start.str(), 0), 0u) << out;
  // A single newline means the stop is reported once and nothing else is printed.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

}  // namespace
