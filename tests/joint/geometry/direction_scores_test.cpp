#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "walk_cycles.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class DirectionScoresTest : public JointTest {};

const double kRoot2 = std::sqrt(2.0);

// A 15-point parent arm, a 15-point first arm straight on along +x and a side
// arm of `side_points` leaving forward (+x +y) or backward (-x +y) at 45 degrees.
ForkTree forward_fork(int side_points) {
  return build_fork_tree(fork_table(15, {1, 0, 0}, 15, {1, 1, 0}, side_points));
}
ForkTree backward_fork(int side_points) {
  return build_fork_tree(fork_table(15, {1, 0, 0}, 15, {-1, 1, 0}, side_points));
}

TEST_F(DirectionScoresTest, ScoreTable) {
  Joint rod = build_joint({line_table()});
  virtual_node* rod_head = rod.trees[0].heads[0];
  virtual_node* rod_leaf = rod_head->left;
  EXPECT_EQ(Joint::check_direction_with_score(rod.skel, rod_head, 1), 0.0);  // no forks
  EXPECT_EQ(Joint::check_direction_with_score(rod.skel, rod_leaf, 0), 0.0);
  EXPECT_EQ(Joint::check_direction_with_score(rod.skel, rod_head, 2), 1.0);  // no second link
  EXPECT_EQ(Joint::check_direction_with_score(rod.skel, rod_leaf, 1), 1.0);

  // The fork weighs min(w, 40) x (u - v) with w the side arm's points; at a
  // 45-degree side arm u - v = +-sqrt(2) and w <= 5 adds nothing.
  struct Case {
    bool forward;
    int side_points;
    double score;
  };
  for (const Case& k : {Case{true, 5, 0.0}, Case{true, 6, 6 * kRoot2}, Case{true, 60, 40 * kRoot2},
                        Case{false, 60, -40 * kRoot2}}) {
    ArenaReset reset;
    ForkTree t = k.forward ? forward_fork(k.side_points) : backward_fork(k.side_points);
    EXPECT_NEAR(Joint::check_direction_with_score(t.set.skel, t.first, 0), k.score, 1e-9) << k.side_points;
    EXPECT_NEAR(Joint::check_direction_with_score(t.set.skel, t.head, 1), k.score, 1e-9) << k.side_points;
    EXPECT_EQ(Joint::check_direction_with_score(t.set.skel, t.fork, 2), 0.0);  // the side series has no fork
  }

  expect_stage_error([&] { Joint::check_direction_with_score(rod.skel, nullptr, 0); },
                     error_in_line(1623, "Joint::check_direction_with_score"));
}

TEST_F(DirectionScoresTest, ScoreWalkOnATwoCycleThrows) {
  Joint set;
  virtual_node* a = two_node_cycle();
  expect_stage_error([&] { Joint::check_direction_with_score(set.skel, a, 0); }, endless_walk("Joint::check_direction_with_score"));
  expect_stage_error([&] { Joint::check_direction_with_score(set.skel, a, 1); }, endless_walk("Joint::check_direction_with_score"));
}

TEST_F(DirectionScoresTest, FlatStructureReRootsABackwardTree) {
  ForkTree forward = forward_fork(60);
  const std::string before = link_dump(forward.set.trees);
  EXPECT_FALSE(Joint::check_flat_structure(forward.set, 0));  // largest D at the head
  EXPECT_EQ(link_dump(forward.set.trees), before);

  ForkTree t = backward_fork(60);
  EXPECT_TRUE(Joint::check_flat_structure(t.set, 0));
  EXPECT_EQ(t.set.trees[0].heads[0], t.side);
  EXPECT_EQ(t.side->parent, nullptr);
  EXPECT_EQ(t.side->left, t.fork);
  EXPECT_EQ(t.fork->parent, t.side);
  EXPECT_EQ(t.fork->left, t.first);
  EXPECT_EQ(t.fork->right, t.head);  // the old head's part hangs at the fork
  EXPECT_EQ(t.head->parent, t.fork);
  EXPECT_EQ(t.head->left, nullptr);
}

TEST_F(DirectionScoresTest, FlatRepairsThatCannotTurnChangeNothing) {
  // The side series runs into another tree's node: the turn would stop half way.
  ForkTree t = backward_fork(60);
  t.side->left = make_node(7, 3, 7);
  const std::string before = link_dump(t.set.trees);
  bool repaired = true;
  EXPECT_EQ(captured_output([&] { repaired = Joint::check_flat_structure(t.set, 0); }),
            error_in_line(1873, "Joint::check_flat_structure"));
  EXPECT_FALSE(repaired);
  EXPECT_EQ(link_dump(t.set.trees), before);
  EXPECT_EQ(captured_output([&] { Joint::check_flat_structure_test(t.set, 0); }),
            error_in_line(1924, "Joint::check_flat_structure_test"));
  EXPECT_EQ(link_dump(t.set.trees), before);

  // A head with a parent is reported and left alone by both passes.
  ForkTree h = forward_fork(20);
  h.head->parent = make_node(8, 0, 8);
  const std::string headed = link_dump(h.set.trees);
  EXPECT_EQ(captured_output([&] { repaired = Joint::check_flat_structure(h.set, 0); }),
            error_in_line(1842, "Joint::check_flat_structure"));
  EXPECT_FALSE(repaired);
  EXPECT_EQ(captured_output([&] { Joint::check_flat_structure_test(h.set, 0); }),
            error_in_line(1892, "Joint::check_flat_structure_test"));
  EXPECT_EQ(link_dump(h.set.trees), headed);
}

TEST_F(DirectionScoresTest, FlatStructureTestReRootsAtTheOnlyForkWhateverTheScores) {
  ForkTree t = forward_fork(20);
  Joint::check_flat_structure_test(t.set, 0);
  EXPECT_EQ(t.set.trees[0].heads[0], t.side);
  EXPECT_EQ(t.fork->parent, t.side);
  EXPECT_EQ(t.fork->right, t.head);
}

TEST_F(DirectionScoresTest, CollinearSideRuns) {
  struct Case {
    bool forward;
    double threshold;
    bool collinear;
  };
  // The backward arm leaves 45 degrees off the parent run (cosine 0.71); its
  // 14th point lies 14 from the parent run's, beyond 0.52 x 14.
  for (const Case& k : {Case{false, 0.5, true}, Case{false, 0.9, false}, Case{true, 0.5, false}}) {
    ArenaReset reset;
    ForkTree t = k.forward ? forward_fork(20) : backward_fork(20);
    EXPECT_EQ(Joint::check_collinear_segments(t.fork, t.set.skel, 2, k.threshold), k.collinear)
        << k.forward << " " << k.threshold;
  }
}

TEST_F(DirectionScoresTest, FlatStructureTestTriesForksByDecreasingScoreNearTheFaces) {
  // Forks at 20, 50 and 80 of a 100-point trunk, forward side arms of 10, 30
  // and 12 points: D is 52, 42, 2 and -40 (x sqrt 2) for the head and the
  // three forks. Only the side end of the fork at 50, at y = 30, lies within
  // 20 of the region's face y = 45; the fork at 20 is tried first.
  const Eigen::Vector3d forward(1, 1, 0);
  Joint set = build_joint({trunk_table(100, {{20, forward, 10}, {50, forward, 30}, {80, forward, 12}})},
                         {Eigen::Vector3d(-1000, -1000, -1000), Eigen::Vector3d(1000, 45, 1000)});
  std::vector<virtual_node*> forks;
  std::vector<virtual_node*> chain;
  Merge_Tree::collect_chain(set.trees[0].heads[0], forks, chain, 1);
  ASSERT_EQ(forks.size(), 3u);
  virtual_node* chosen = forks[1];
  virtual_node* side_end = Joint::node_right_child(chosen);
  ASSERT_EQ(side_end->pos, Eigen::Vector3d(80, 30, 0));
  Joint::check_flat_structure_test(set, 0);
  EXPECT_EQ(set.trees[0].heads[0], side_end);
  EXPECT_EQ(chosen->parent, side_end);
  EXPECT_EQ(chosen->right, forks[0]);
}

TEST_F(DirectionScoresTest, HeadAwayFromBound) {
  const std::vector<Eigen::Vector3d> box{Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(200, 200, 200)};
  virtual_node* n = make_node(0, 0);
  EXPECT_TRUE(Joint::check_head_away_from_bound(n, box));  // no position set
  n->pos = Eigen::Vector3d(100, 100, 39);
  EXPECT_FALSE(Joint::check_head_away_from_bound(n, box));
  n->pos = Eigen::Vector3d(100, 100, 40);
  EXPECT_TRUE(Joint::check_head_away_from_bound(n, box));
}

}  // namespace
