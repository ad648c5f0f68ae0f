/*
 * Checks the static Joint measures on virtual nodes: lengths in point steps, counts of series and
 * side branches, the length of a link and the direction of a side arm. The length and count tests
 * link a few nodes by hand, with left continuing a series and right starting a side series. The
 * last test builds a whole fork tree from a table, since it compares real coordinates. Console
 * output is captured and compared along with the returned values.
 */
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/joint.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

using Nodes = std::vector<virtual_node*>;

class SeriesLengthsTest : public JointTest {};

// A node at point `point` of branch 0 whose second attachment starts branch
// `side_branch`, so that a side child on that branch shares it.
virtual_node* fork_node(int point, int side_branch) {
  virtual_node* n = make_node(0, point);
  n->tree_idx2 = 0;
  n->branch_idx2 = side_branch;
  n->pt_idx2 = 0;
  return n;
}

TEST_F(SeriesLengthsTest, BranchAndSeriesLengthsInPointSteps) {
  Nodes series{make_node(0, 0), fork_node(7, 1), make_node(0, 12)};
  link_series(series);
  virtual_node* side = make_node(1, 5);
  link_right(series[1], side);
  link_left(side, make_node(1, 9));
  // The steps 0 to 7 and 7 to 12 add up to 12; the fork in between does not end the series.
  EXPECT_EQ(Joint::calc_branch_length(series[0], 0), 12);
  EXPECT_EQ(Joint::calc_series_length(series[0]), 12);
  EXPECT_EQ(Joint::calc_branch_length(series[1], 1), 9);  // 0..5 on the side branch, then 5..9
  EXPECT_EQ(Joint::calc_series_length(series[2]), 0);    // a series end
  series[1]->right->parent = series[0];                  // the side child no longer points back
  // The fork still holds its right link, but a child that names another parent is not measured, so
  // the 9 steps drop to 0.
  EXPECT_EQ(Joint::calc_branch_length(series[1], 1), 0);
}

TEST_F(SeriesLengthsTest, SideBranchesOfOneLinkCountFromTenPoints) {
  struct Case {
    int side_span;
    bool side_goes_on;
    int count;
  };
  // A side that ends after its first link needs 10 steps: 10 counts, 9 does not. A side that goes
  // on counts although its first link is only 3 steps long.
  for (const Case& k : {Case{10, false, 1}, Case{9, false, 0}, Case{3, true, 1}}) {
    ArenaReset reset;
    Nodes series{make_node(0, 0), fork_node(20, 1), make_node(0, 40)};
    link_series(series);
    virtual_node* side = make_node(1, k.side_span);
    link_right(series[1], side);
    if (k.side_goes_on) link_left(side, make_node(1, k.side_span + 20));
    EXPECT_EQ(Joint::calc_side_branch_num(series[0], 0), k.count) << k.side_span;
    // Side 1 asks for the right child of series[0] itself; the fork sits one node further down the
    // left series.
    EXPECT_EQ(Joint::calc_side_branch_num(series[0], 1), 0);  // no second child: nothing
  }
}

TEST_F(SeriesLengthsTest, BranchNumCountsSeries) {
  Nodes series{make_node(0, 0), fork_node(5, 1), make_node(0, 9)};
  link_series(series);
  virtual_tree single(series[0]);
  EXPECT_EQ(Joint::calc_branch_num(single), 1);
  virtual_node* side = make_node(1, 4);
  link_right(series[1], side);
  virtual_node* deeper = fork_node(8, 2);
  // fork_node places its node on branch 0, so the first attachment is moved to branch 1, where the
  // side series runs.
  deeper->branch_idx = 1;
  link_left(side, deeper);
  link_right(deeper, make_node(2, 3));
  EXPECT_EQ(Joint::calc_branch_num(single), 3);  // main series, its side series and the side's side

  virtual_tree two_heads(series[0]);
  // The extra head brings the printed warning, yet the count stays 3: this lone node is not added.
  two_heads.heads.push_back(make_node(7, 0));
  std::ostringstream lines;
  lines << red << "wrong with header. " << reset << "\n" << error_in_line(1209, "Joint::calc_branch_num");
  int count = 0;
  EXPECT_EQ(captured_output([&] { count = Joint::calc_branch_num(two_heads); }), lines.str());
  EXPECT_EQ(count, 3);
  EXPECT_EQ(Joint::calc_branch_num(virtual_tree()), 0);

  std::vector<virtual_tree> trees{single, virtual_tree(make_node(9, 0))};
  EXPECT_EQ(captured_output([&] { Joint::update_branch_num(trees, true); }), "0 3\n1 1\n");
  EXPECT_EQ(trees[0].branch_num, 3);
}

TEST_F(SeriesLengthsTest, LinkLengthNeedsBothPositions) {
  virtual_node* n = make_node(0, 0);
  double length = -1;
  EXPECT_FALSE(Joint::link_length(n, length));
  n->pos = Eigen::Vector3d(1, 2, 3);
  n->pos2 = Eigen::Vector3d(kUnsetCoordinate, 6, 3);  // only x marks it unset
  EXPECT_FALSE(Joint::link_length(n, length));
  // The offset (3, 4, 0) gives length 5.
  n->pos2 = Eigen::Vector3d(4, 6, 3);
  EXPECT_TRUE(Joint::link_length(n, length));
  EXPECT_DOUBLE_EQ(length, 5.0);
}

TEST_F(SeriesLengthsTest, BackCheckWithoutProperForkReportsFalse) {
  Nodes series{make_node(0, 0), make_node(0, 10), make_node(0, 20)};
  link_series(series);
  Joint set;
  bool backward = true;
  EXPECT_EQ(captured_output([&] { backward = Joint::back_check_branch(set, series[2]); }),
            error_in_line(22, "Joint::back_check_branch"));
  EXPECT_FALSE(backward);
}

TEST_F(SeriesLengthsTest, SidePointsAndBackwardSideSeries) {
  struct Case {
    Eigen::Vector3d side_step;
    bool backward;
  };
  // The side arm leaves at 135 degrees to the arriving parent (forward) or at 45.
  for (const Case& k : {Case{{1, 1, 0}, true}, Case{{-1, 1, 0}, false}}) {
    ArenaReset reset;
    ForkTree t = build_fork_tree(fork_table(15, {1, 0, 0}, 15, k.side_step, 20));
    // Against the way back to the parent, (-1, 0, 0), the step (1, 1, 0) has a cosine near -0.71
    // and gives true; (-1, 1, 0) has one near 0.71 and gives false.
    EXPECT_EQ(Joint::back_check_branch(t.set, t.side), k.backward) << k.side_step.transpose();
    EXPECT_EQ(Joint::obtain_side_pts(t.set, t.fork, 2), Eigen::Vector3d(14, 0, 0) + k.side_step);
    EXPECT_EQ(Joint::obtain_side_pts(t.set, t.fork, 0), Eigen::Vector3d(14, 0, 0));
    EXPECT_EQ(Joint::obtain_side_pts(t.set, t.head, 0), Eigen::Vector3d(-1, -1, -1));  // no parent
    // Sides 1 and 2 only look further down: a leaf has nothing there.
    EXPECT_EQ(Joint::obtain_side_pts(t.set, t.first, 1), Eigen::Vector3d(-1, -1, -1));
  }
}

}  // namespace
