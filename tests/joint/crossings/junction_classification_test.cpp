#include <gtest/gtest.h>

#include "joint/merge_tree.h"
#include "fork_fixtures.h"
#include "joint_kit/joint_kit.h"

namespace {

// Trunk of 61 points on x; a 15-point arm toward +y at point `p1` and one
// toward -y at point `p2`, or none for p2 < 0.
Eigen::MatrixXd two_fork_table(int p1, int p2) {
  std::vector<side_arm> arms{{p1, Eigen::Vector3d(0, 1, 0), 15}};
  if (p2 >= 0) arms.push_back({p2, Eigen::Vector3d(0, -1, 0), 15});
  return trunk_table(61, arms);
}

// A rod of 30 points running along `step` whose tail is `end`.
Eigen::MatrixXd approach_table(const Eigen::Vector3d& end, const Eigen::Vector3d& step = Eigen::Vector3d(0, 1, 0)) {
  const Eigen::Vector3d start = end - 29 * step;
  std::vector<Eigen::Vector3d> pts{start};
  for (const Eigen::Vector3d& p : ray(start, step, 29)) pts.push_back(p);
  std::vector<int> parents{-1};
  for (int i = 1; i < 30; ++i) parents.push_back(i);
  return swc_table(pts, parents);
}

class JunctionTest : public JointTest {
protected:
  // The fork of the trunk's main series at point `at`.
  static virtual_node* fork_at(virtual_node* head, int at) {
    for (virtual_node* n = head; n != nullptr; n = Joint::node_left_child(n))
      if (n->pt_idx == at && Joint::node_right_child(n) != nullptr) return n;
    return nullptr;
  }
};

TEST_F(JunctionTest, ParentForkDistance) {
  Joint set = build_joint({two_fork_table(20, 30)});
  virtual_node* n = fork_at(set.trees[0].heads[0], 30);
  ASSERT_NE(n, nullptr);
  ASSERT_EQ(n->parent, fork_at(set.trees[0].heads[0], 20));
  int code = 0;
  EXPECT_FALSE(Joint::check_if_junction_node(set, n, Eigen::Matrix3Xd(), code));  // exactly 10 away
  n->pos.x() -= 0.1;  // 9.9 away
  code = 0;
  EXPECT_TRUE(Joint::check_if_junction_node(set, n, Eigen::Matrix3Xd(), code));
  EXPECT_EQ(code, 1);
}

TEST_F(JunctionTest, ChildForkDistance) {
  struct Case {
    int p1, p2;
    bool junction;
  };
  // 14 apart: near; exactly 15: refused; 56: beyond the proximity of 55.
  for (const Case c : {Case{20, 34, true}, Case{20, 35, false}, Case{2, 58, false}}) {
    Joint set = build_joint({two_fork_table(c.p1, c.p2)});
    virtual_node* n = fork_at(set.trees[0].heads[0], c.p1);
    ASSERT_NE(n, nullptr);
    int code = 0;
    EXPECT_EQ(Joint::check_if_junction_node(set, n, Eigen::Matrix3Xd(), code), c.junction) << c.p2;
    if (c.junction) {
      EXPECT_EQ(code, 2) << c.p2;  // side arm with side arm, parent arm with first arm
    }
  }
}

TEST_F(JunctionTest, InsertTargetFork) {
  // A fork at 20 whose side continues the approaching tip's direction: code 0.
  Joint set = build_joint({two_fork_table(20, -1), approach_table({22, -3, 0})});
  for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
  virtual_node* tip = Merge_Tree::series_tail(set.trees[1].heads[0]);
  int code = -7;
  virtual_node* fork = Joint::check_if_insert_target(set, tip, {0, 0, 22, 0, -1, 0, 1}, code);
  EXPECT_EQ(fork, fork_at(set.trees[0].heads[0], 20));
  EXPECT_EQ(code, 0);

  // The tip's own tree cannot take it: none, and the code is not written.
  code = -7;
  EXPECT_EQ(Joint::check_if_insert_target(set, tip, {1, 0, 10, 0, -1, 1, 1}, code), nullptr);
  EXPECT_EQ(code, -7);
}

TEST_F(JunctionTest, InsertTargetCodes) {
  // Trunk of 61 points; the tip of a 30-point rod approaches it. Upward forks
  // score against the tip's arm (0), or with the fork below them (4); the
  // fork past the row's point pairs its arms with the tip's arm and the
  // branch (1, 2).
  struct Case {
    const char* name;
    std::vector<side_arm> arms;
    Eigen::Vector3d tip, step;
    int point;
    int fork_at, code;
  };
  const Case cases[] = {
      {"crosswise pairing", {{30, Eigen::Vector3d(1, -1, 0), 15}}, {22, -3, 0}, {1, 1, 0}, 20, 30, 1},
      {"side arm pairing", {{30, Eigen::Vector3d(0, 1, 0), 15}}, {28, -3, 0}, {0, 1, 0}, 20, 30, 2},
      {"forks facing each other",
       {{20, Eigen::Vector3d(0, 1, 0), 15}, {26, Eigen::Vector3d(0, -1, 0), 15}},
       {-15, 0, 0},
       {0, 0, 1},
       40,
       20,
       4},
  };
  for (const Case& c : cases) {
    Joint set = build_joint({trunk_table(61, c.arms), approach_table(c.tip, c.step)});
    for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
    virtual_node* tip = Merge_Tree::series_tail(set.trees[1].heads[0]);
    int code = -7;
    virtual_node* fork = Joint::check_if_insert_target(set, tip, {0, 0, double(c.point), 0, -1, 0, 1}, code);
    EXPECT_EQ(fork, fork_at(set.trees[0].heads[0], c.fork_at)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
}

}  // namespace
