// Arm exchanges between two forks and the fork-list step of the correction
// passes.

#include <sstream>

#include "pipeline_test_support.h"
#include "utility/console_colors.h"

class ArmExchanges : public JointTest {
protected:
  // r - a - x - xt with a's side a2 - a2t; b - y with b's side b2 - b2t.
  void SetUp() override {
    // Fills the members through their addresses, so calling SetUp again, as the case loop below
    // does, replaces all ten nodes.
    for (virtual_node** n : {&r, &a, &x, &xt, &a2, &a2t, &b, &y, &b2, &b2t}) *n = make_node(0, 0);
    link_series({r, a, x, xt});
    link_right(a, a2);
    link_left(a2, a2t);
    link_series({b, y});
    link_right(b, b2);
    link_left(b2, b2t);
    joint.trees.emplace_back(r);
    joint.trees.emplace_back(b);
  }
  // The series from n along counted first children.
  static std::vector<virtual_node*> series(virtual_node* n) {
    std::vector<virtual_node*> s;
    // The longest series expected here has 6 nodes. The cap of 20 ends the walk if a wrong link
    // closes a loop, which then shows as a size mismatch instead of a hang.
    for (; n != nullptr && s.size() < 20; n = counted_left(n)) s.push_back(n);
    return s;
  }
  virtual_node *r, *a, *x, *xt, *a2, *a2t, *b, *y, *b2, *b2t;
  Joint joint;
};

// The arms a - a2 - a2t and b - b2 - b2t become one new tree, read from b's tip: b2t, b2, a
// partner of b, a partner of a, a2, a2t. The arm of b is thus turned round, its old tip being the
// head. The forks themselves stay in their own trees and lose only their second child.
TEST_F(ArmExchanges, ArmsRunOnThroughPartnerCopiesOfTheForks) {
  PipeLine::rejoin_arms_new_tree(joint, a, b);
  ASSERT_EQ(joint.trees.size(), 3u);
  EXPECT_EQ(joint.trees[2].heads, std::vector<virtual_node*>{b2t});
  auto s = series(b2t);
  ASSERT_EQ(s.size(), 6u);
  EXPECT_EQ(s[1], b2);
  EXPECT_EQ(s[2]->partner, b);
  EXPECT_EQ(s[3]->partner, a);
  EXPECT_EQ(s[4], a2);
  EXPECT_EQ(s[5], a2t);
  EXPECT_EQ(b2t->parent, nullptr);
  EXPECT_EQ(a->right, nullptr);
  EXPECT_EQ(b->right, nullptr);
  EXPECT_EQ(series(r), (std::vector<virtual_node*>{r, a, x, xt}));
}

TEST_F(ArmExchanges, SecondAndFirstArmsEndAtTheGivenNode) {
  struct Case {
    const char* name;
    bool first;     // a's first arm taken
    bool same;      // b = a
  };
  for (const Case c : {Case{"second-second", false, false}, Case{"first-second", true, false},
                       Case{"first-second on one fork", true, true}}) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    // Drops the trees of the previous pass, or on the first pass those of gtest's own SetUp call.
    // Without this SetUp would append two more and the count of 2 below would fail.
    joint = Joint();
    SetUp();
    virtual_node* fork_b = c.same ? a : b;
    // The end node is the tip of the arm taken from a, and the joined series is read from it: a2t,
    // a2, two fork nodes, b2, b2t for second-second, and xt, x, two fork nodes, a2, a2t on one
    // fork.
    virtual_node* end = c.first ? xt : a2t;
    if (c.first) {
      PipeLine::rejoin_arms_first_second(joint, a, fork_b, end);
    } else {
      PipeLine::rejoin_arms_second_second(joint, a, fork_b, end);
    }
    EXPECT_EQ(joint.trees.size(), 2u);
    EXPECT_EQ(end->parent, nullptr);
    const auto s = series(end);
    ASSERT_EQ(s.size(), 6u);
    EXPECT_EQ(s[1], c.first ? x : a2);
    // With b = a, the first of the two fork nodes may have no partner; the next one must still
    // have a as its partner.
    EXPECT_EQ(s[2]->partner == a || (c.same && s[2]->partner == nullptr), true);
    EXPECT_EQ(s[3]->partner, fork_b);
    EXPECT_EQ(s[4], c.same ? a2 : b2);
    EXPECT_EQ(s[5], c.same ? a2t : b2t);
    EXPECT_EQ(fork_b->right, nullptr);
    if (c.first && !c.same) {
      EXPECT_EQ(counted_right(a), a2);  // a keeps its second child
    }
    // Taking the first arm leaves a with no counted first child. On one fork the second child is
    // gone as well, by the check of fork_b->right above.
    EXPECT_EQ(counted_left(a), c.first ? nullptr : x);
  }
}

TEST_F(ArmExchanges, BrokenPreconditionsThrowAndTouchNothing) {
  // One dump taken before all five calls is compared after the last, so a link changed by any
  // refused call and left that way shows up.
  const std::string before = link_dump(joint.trees);
  const auto line = [](const char* where, const char* why) {
    std::ostringstream s;
    s << red << where << ": " << why << reset << "\n";
    return s.str();
  };
  // xt hangs below a's first arm, while this call takes the second.
  expect_stage_error([&] { PipeLine::rejoin_arms_second_second(joint, a, b, xt); },
                     line("PipeLine::rejoin_arms_second_second", "the end node does not lie below the first fork's arm"));
  expect_stage_error([&] { PipeLine::rejoin_arms_second_second(joint, x, b, xt); },
                     line("PipeLine::rejoin_arms_second_second", "the first fork lacks the arm taken"));
  expect_stage_error([&] { PipeLine::rejoin_arms_first_second(joint, a, y, xt); },
                     line("PipeLine::rejoin_arms_first_second", "the second fork has no second child"));
  // The end node must be a tip: x lies on the right arm but still leads to xt.
  expect_stage_error([&] { PipeLine::rejoin_arms_first_second(joint, a, b, x); },
                     line("PipeLine::rejoin_arms_first_second", "the end node has a first child"));
  expect_stage_error([&] { PipeLine::rejoin_arms_new_tree(joint, a, y); },
                     line("PipeLine::rejoin_arms_new_tree", "a fork has no second child"));
  EXPECT_EQ(link_dump(joint.trees), before);
  EXPECT_EQ(joint.trees.size(), 2u);
}

class BranchPath : public JointTest {
protected:
  // Trunk (i, 0, 0), i = 0..29; from point 14 a side series of 15 points at
  // (14, 0, 0) + k * step, holding a fork at k = 8 with a sub-side of 8
  // points along +z.
  static Joint side_with_fork(const Eigen::Vector3d& step) {
    std::vector<Eigen::Vector3d> pts;
    std::vector<int> parents;
    for (int i = 0; i < 30; ++i) {
      pts.emplace_back(i, 0, 0);
      parents.push_back(i == 0 ? -1 : i);
    }
    for (int k = 1; k <= 15; ++k) {
      pts.push_back(Eigen::Vector3d(14, 0, 0) + k * step);
      // Parents are 1-based ids. Trunk point 14 has id 15, side point k has id 30 + k and sub-side
      // point j has id 45 + j. So k = 1 hangs from 15, k = 2 from 31, and the sub-side starts at
      // 38, the side point k = 8.
      parents.push_back(k == 1 ? 15 : 30 + k - 1);
    }
    for (int j = 1; j <= 8; ++j) {
      pts.push_back(Eigen::Vector3d(14, 0, 0) + 8 * step + Eigen::Vector3d(0, 0, j));
      parents.push_back(j == 1 ? 38 : 45 + j - 1);
    }
    return build_joint({swc_table(pts, parents)});
  }
  // The trunk's fork at (14, 0, 0).
  static virtual_node* trunk_fork(const Joint& joint) {
    for (virtual_node* n : joint.trees[0].nodes)
      if (n->pos == Eigen::Vector3d(14, 0, 0) && counted_right(n) != nullptr) return n;
    return nullptr;
  }
};

TEST_F(BranchPath, ForksOfOtherTreesAreSkippedAndNewForksMarkedByTheirSeriesAngle) {
  // The side series along (14 + k * dx, k, 0).
  for (const int dx : {1, -1}) {
    SCOPED_TRACE(dx == 1 ? "obtuse" : "acute");
    ArenaReset reset;
    Joint joint = side_with_fork({double(dx), 1, 0});
    ASSERT_EQ(joint.trees.size(), 1u);
    virtual_node* fork = trunk_fork(joint);
    ASSERT_NE(fork, nullptr);
    virtual_node* other = make_node(0, 0);
    other->tree_id = 5;
    // The two foreign entries in front must go before the trunk's fork is used. The list then
    // holds that fork and one newly collected, with the marks kept at the same length.
    std::vector<virtual_node*> forks{other, other, fork};
    std::vector<bool> marks{true, true, true};
    std::vector<virtual_node*> chain{other};
    int steps = 3;
    PipeLine::check_branch_path(joint, forks, steps, chain, marks, 0);
    EXPECT_EQ(steps, 4);
    ASSERT_EQ(forks.size(), 2u);
    EXPECT_EQ(forks[0], fork);
    EXPECT_EQ(chain.front(), fork->right);
    ASSERT_EQ(marks.size(), 2u);
    // By the score -(d0 . d2) of the next test, with d0 pointing along -x to the root, a side step
    // of (1, 1, 0) scores about +0.71 and (-1, 1, 0) about -0.71. Only the first lies above the
    // limit of -0.5.
    EXPECT_EQ(marks[1], dx == 1);
    // Only forks of other trees left: all dropped, nothing collected.
    std::vector<virtual_node*> foreign{other, other, other};
    std::vector<bool> foreign_marks{true, false, true};
    // The chain still holds the series from the call above, so this also shows that it is emptied
    // when no fork is left.
    PipeLine::check_branch_path(joint, foreign, steps, chain, foreign_marks, 0);
    EXPECT_TRUE(foreign.empty());
    EXPECT_TRUE(foreign_marks.empty());
    EXPECT_TRUE(chain.empty());
  }
}

TEST_F(BranchPath, ASeriesLeavingAtExactlyTheMarkLimitIsMarkedTrue) {
  // The side series leaves at 60 degrees back toward the root, so the score
  // -(d0 . d2) is exactly -0.5.
  Joint joint = side_with_fork({-0.5, std::sqrt(3.0) / 2, 0});
  virtual_node* fork = trunk_fork(joint);
  ASSERT_NE(fork, nullptr);
  ASSERT_TRUE(fork->parent != nullptr && counted_left(fork) != nullptr);
  // The score must equal the limit bit for bit, or the mark below would test a value beside the
  // boundary. As d0 runs along x, the square root in the y step adds nothing to the product.
  ASSERT_EQ(-Joint::node_direction(joint, fork, 0).dot(Joint::node_direction(joint, fork, 2)), -0.5);
  std::vector<virtual_node*> forks{fork, fork};
  std::vector<bool> marks{true, true};
  std::vector<virtual_node*> chain;
  int steps = 0;
  PipeLine::check_branch_path(joint, forks, steps, chain, marks, 0);
  ASSERT_EQ(forks.size(), 2u);
  ASSERT_EQ(marks.size(), 2u);
  EXPECT_TRUE(marks[1]);
}
