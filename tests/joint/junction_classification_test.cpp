#include <gtest/gtest.h>

#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"

namespace {

// Trunk of 61 points on x; a 15-point side toward +y at point `p1` and one
// toward -y at point `p2` (none when p2 < 0).
Eigen::MatrixXd two_fork_table(int p1, int p2) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i <= 60; ++i) {
    pts.push_back({double(i), 0, 0});
    parents.push_back(i == 0 ? -1 : i);
  }
  auto side = [&](int at, double dir) {
    for (int k = 1; k <= 15; ++k) {
      pts.push_back({double(at), dir * k, 0});
      parents.push_back(k == 1 ? at + 1 : static_cast<int>(pts.size()) - 1);
    }
  };
  side(p1, 1);
  if (p2 >= 0) side(p2, -1);
  return swc_table(pts, parents);
}

// A rod of 30 points along y ending (its tail) at `end`, arriving from -y.
Eigen::MatrixXd approach_table(const Eigen::Vector3d& end) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.push_back(end - Eigen::Vector3d(0, 29 - i, 0));
    parents.push_back(i == 0 ? -1 : i);
  }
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

}  // namespace
