#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"

namespace {

class ForkScoresTest : public JointTest {};

// n points start, start + step, ...
Eigen::Matrix3Xd points_along(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int n) {
  Eigen::Matrix3Xd run(3, n);
  for (int i = 0; i < n; ++i) run.col(i) = start + i * step;
  return run;
}

TEST_F(ForkScoresTest, ArmPairingsCloseTogetherUseDirectionsOnly) {
  // dA = +x, dB = dD = +y, dC = -x; P0 at the origin, P3 10 above it.
  const Eigen::Vector3d p0(0, 0, 0), p1(0, -10, 0), p3(0, 10, 0);
  const Eigen::Matrix3Xd a = points_along(p0, {-1, 0, 0}, 10);
  const Eigen::Matrix3Xd b = points_along(p1, {0, -1, 0}, 10);
  const Eigen::Matrix3Xd d = points_along(p3, {0, -1, 0}, 10);
  struct Case {
    double p2x;  // |P0 - P2| + |P0 - P3| = p2x + 10
    double e, f, h;
  };
  // At 29 each score is minus the dot product of the two directions; at 30
  // a pairing with a negative term gets that term (f: 0, -1, 0 -> -1), not the mean.
  for (const Case& k : {Case{19, 1, 0, -1}, Case{20, 1, -1, -1}}) {
    const Eigen::Vector3d p2(k.p2x, 0, 0);
    const Eigen::Matrix3Xd c = points_along(p2, {1, 0, 0}, 10);
    double e = 0, f = 0, g = 0, h = 0;
    Joint::arm_direction_scores(a, b, c, d, e, f, g, h, p0, p1, p2, p3);
    EXPECT_NEAR(e, k.e, 1e-12) << k.p2x;
    EXPECT_NEAR(f, k.f, 1e-12) << k.p2x;
    EXPECT_NEAR(h, k.h, 1e-12) << k.p2x;
    if (k.p2x == 20) {
      const double len = std::sqrt(500.0);  // all three terms of (B, C) >= 0: their mean
      EXPECT_NEAR(g, (10 / len + 20 / len + 0) / 3, 1e-12);
    } else {
      EXPECT_NEAR(g, 0, 1e-12);
    }
  }
}

TEST_F(ForkScoresTest, ForkRelationTable) {
  struct Case {
    seg_id seg;
    std::vector<double> row;
    int relation;
  };
  const seg_id up{0, 2, 10, 30};
  const seg_id down{0, 2, 30, 10};
  for (const Case& k : {Case{up, {0, 2, 10}, 0}, Case{up, {0, 2, 30}, 1}, Case{up, {0, 2, 20}, 2},
                        Case{down, {0, 2, 20}, 3}, Case{up, {0, 2, 40}, 4}, Case{up, {0, 3, 20}, 4},
                        Case{up, {1, 2, 20}, 4}, Case{seg_id{0, 2, 20, 20}, {0, 2, 20}, 0}}) {
    EXPECT_EQ(Joint::fork_relation(k.row, k.seg), k.relation) << k.row[0] << " " << k.row[1] << " " << k.row[2];
  }
}

TEST_F(ForkScoresTest, SidePairScoreNeedsTwentySidePoints) {
  // Forward 45-degree side arm: dB . dC - dA . dC = sqrt(2).
  struct Case {
    int side_points;
    double score;
  };
  for (const Case& k : {Case{19, 0.0}, Case{20, std::sqrt(2.0)}}) {
    ArenaReset reset;
    ForkTree t = build_fork_tree(fork_table(15, {1, 0, 0}, 15, {1, 1, 0}, k.side_points));
    const seg_id to_parent = Merge_Tree::obtain_seg_id_in_trees2(t.fork, 0);
    const seg_id to_first = Merge_Tree::obtain_seg_id_in_trees2(t.fork, 1);
    const seg_id to_second = Merge_Tree::obtain_seg_id_in_trees2(t.fork, 2);
    EXPECT_NEAR(Joint::segment_pair_score(t.set, t.fork, to_parent, to_first, to_second), k.score, 1e-12)
        << k.side_points;
  }
  // The side segment of 20 points spans 19: a min_span of 19 leaves it out.
  ForkTree t = build_fork_tree(fork_table(15, {1, 0, 0}, 15, {1, 1, 0}, 20));
  EXPECT_EQ(Joint::sum_fork_scores(t.set, t.fork, {t.fork}, 19), 0.0);
  EXPECT_NEAR(Joint::sum_fork_scores(t.set, t.fork, {t.head, t.fork, t.first}, 18), std::sqrt(2.0), 1e-12);
  EXPECT_EQ(Joint::sum_fork_scores(t.set, t.fork, {}, 1), 0.0);
}

TEST_F(ForkScoresTest, StraightRunStopsAtAGap) {
  // Branch 0: points 0..5 on x; branch 1 starts `gap` past point 5 and runs 8
  // points on; the middle node lies on both.
  struct Case {
    double gap;
    int run;
  };
  for (const Case& k : {Case{10, 13}, Case{11, 5}}) {
    ArenaReset reset;
    std::vector<branch> branches(2);
    branches[0].pts.resize(3, 6);
    for (int i = 0; i < 6; ++i) branches[0].pts.col(i) = Eigen::Vector3d(i, 0, 0);
    branches[1].pts.resize(3, 9);
    for (int i = 0; i < 9; ++i) branches[1].pts.col(i) = Eigen::Vector3d(5 + k.gap + i, 0, 0);
    skeleton_data skel;
    skel.phy_trees.emplace_back(branches, 0);
    virtual_node* start = make_node(0, 0);
    virtual_node* middle = make_node(0, 5);
    middle->tree_idx2 = 0;
    middle->branch_idx2 = 1;
    middle->pt_idx2 = 0;
    link_series({start, middle, make_node(1, 8)});
    EXPECT_EQ(Joint::count_straight_run(start, skel), k.run) << k.gap;
  }
  skeleton_data skel;
  virtual_node* lone = make_node(0, 0);
  EXPECT_EQ(Joint::count_straight_run(lone, skel), 0);  // no first child
  link_left(lone, make_node(3, 4, 9));                  // a first child on no shared branch
  EXPECT_EQ(Joint::count_straight_run(lone, skel), 0);
  Joint rod = build_joint({line_table()});
  EXPECT_EQ(Joint::count_straight_run(rod.trees[0].heads[0], rod.skel), 29);  // one link past 15
}

TEST_F(ForkScoresTest, SharpTurnCandidatesFormOneGroup) {
  // 30 points along x, then 30 up along y: one right-angle turn at (29, 0, 0).
  std::vector<Eigen::Vector3d> points;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) points.emplace_back(i, 0, 0);
  for (int j = 1; j <= 30; ++j) points.emplace_back(29, j, 0);
  for (std::size_t i = 0; i < points.size(); ++i) parents.push_back(i == 0 ? -1 : static_cast<int>(i));
  Joint bent = build_joint({swc_table(points, parents)});
  std::vector<Eigen::Vector3d> out;
  Joint::collect_v_candidates(bent.trees[0], bent, out);
  // Within 5 points of the corner the turn exceeds 60 degrees; the corner is
  // the sharpest and leads the group.
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(out[0], Eigen::Vector3d(29, 0, 0));

  Joint rod = build_joint({line_table()});
  out.clear();
  Joint::collect_v_candidates(rod.trees[0], rod, out);
  EXPECT_TRUE(out.empty());
  Joint short_rod = build_joint({swc_table(std::vector<Eigen::Vector3d>(points.begin(), points.begin() + 19),
                                           std::vector<int>(parents.begin(), parents.begin() + 19))});
  Joint::collect_v_candidates(short_rod.trees[0], short_rod, out);
  EXPECT_TRUE(out.empty());
}

}  // namespace
