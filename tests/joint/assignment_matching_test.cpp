#include <gtest/gtest.h>

#include "joint/series_turn_check.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

Eigen::MatrixXd rod(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int n) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < n; ++i) {
    pts.push_back(start + i * step);
    parents.push_back(i == 0 ? -1 : i);
  }
  return swc_table(pts, parents);
}

const std::vector<Eigen::Vector3d> kWide{{-500, -500, -500}, {500, 500, 500}};

Joint searchable(const std::vector<Eigen::MatrixXd>& tables) {
  Joint set = build_joint(tables, kWide);
  for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
  captured_output([&] { Joint::combine_data_new(set); });
  return set;
}

// The count line of a pass: " <candidates>  > <skipped>".
std::string count_line(int candidates, int skipped) {
  return " " + std::to_string(candidates) + "  > " + std::to_string(skipped) + "\n";
}

class AssignmentMatchingTest : public JointTest {};

TEST_F(AssignmentMatchingTest, EmptySet) {
  Joint set;
  bool linked = true;
  const std::string printed = captured_output([&] { linked = Joint::connect_final_matching(set); });
  EXPECT_FALSE(linked);
  EXPECT_EQ(printed, "combine last \nMAT DONE.\nLAP START \nLAP DONE. \n" + count_line(0, 0) +
                         "\x1b[0;1;32m0 / 0/0\x1b[0m\n0\n");
  const std::string first = captured_output([&] { linked = Joint::connect_first_matching(set); });
  EXPECT_FALSE(linked);
  EXPECT_NE(first.find(count_line(0, 0) + "\x1b[0;1;31m0 / 0/0\x1b[0m\n0\nDONE.\n"), std::string::npos);
}

// Two collinear rods 3 apart: the ends facing each other are candidates
// into the other rod. Only one candidate holds the pair; it is applied once,
// and the higher index meets the used pair again as skipped.
TEST_F(AssignmentMatchingTest, FacingRodsLinkOnce) {
  for (bool first_pass : {false, true}) {
    SCOPED_TRACE(first_pass ? "first" : "final");
    ArenaReset arena;
    Joint set = searchable({rod({0, 0, 0}, {1, 0, 0}, 20), rod({22, 0, 0}, {1, 0, 0}, 20)});
    const int nodes = Joint::count_all_nodes(set);
    bool linked = false;
    const std::string printed = captured_output(
        [&] { linked = first_pass ? Joint::connect_first_matching(set) : Joint::connect_final_matching(set); });
    EXPECT_TRUE(linked);
    EXPECT_NE(printed.find(count_line(2, 1)), std::string::npos) << printed;
    ASSERT_EQ(set.trees.size(), 1u);
    EXPECT_GE(Joint::count_all_nodes(set), nodes);
  }
}

// Target A: a rod whose branch runs 15 points past its last node, re-rooted
// there, and large. Source S: a rod on +y whose head lies 3 above A's point
// 44, beyond A's head.
class BigTargetTest : public AssignmentMatchingTest {
protected:
  void SetUp() override {
    set = build_joint({rod({0, 0, 0}, {1, 0, 0}, 30), rod({44, 3, 0}, {0, 1, 0}, 20)}, kWide);
    branch& a = set.skel.phy_trees[0].branches[0];
    Eigen::Matrix3Xd longer(3, 45);
    for (int i = 0; i < 45; ++i) longer.col(i) = Eigen::Vector3d(i, 0, 0);
    a.pts = longer;
    for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
    set.trees[0].heads[0] = turn_series_to_end(set.trees[0].heads[0]);
    Joint::Update_all_nodes(set.trees, "");
    captured_output([&] { Joint::combine_data_new(set); });
    set.trees[0].is_big = true;
    s_head = set.trees[1].heads[0];
  }
  Joint set;
  virtual_node* s_head = nullptr;
};

TEST_F(BigTargetTest, FirstPassMarksTheHeadAndPassesItOverLater) {
  const std::string before = link_dump(set.trees);
  bool linked = true;
  std::string printed = captured_output([&] { linked = Joint::connect_first_matching(set); });
  EXPECT_FALSE(linked);
  // Both indices of the pair try it; neither may link into the large tree.
  EXPECT_NE(printed.find(count_line(2, 2)), std::string::npos) << printed;
  EXPECT_TRUE(s_head->connect_failed);
  EXPECT_EQ(link_dump(set.trees), before);
  printed = captured_output([&] { linked = Joint::connect_first_matching(set); });
  EXPECT_FALSE(linked);
  EXPECT_NE(printed.find(count_line(2, 0)), std::string::npos) << printed;
  EXPECT_EQ(link_dump(set.trees), before);
}

TEST_F(BigTargetTest, FinalPassSkipsTheLargeTree) {
  const std::string before = link_dump(set.trees);
  bool linked = true;
  const std::string printed = captured_output([&] { linked = Joint::connect_final_matching(set); });
  EXPECT_FALSE(linked);
  // The large tree is no candidate; the source's pair is refused twice.
  EXPECT_NE(printed.find(count_line(1, 2)), std::string::npos) << printed;
  EXPECT_FALSE(s_head->connect_failed);
  EXPECT_EQ(link_dump(set.trees), before);
}

TEST_F(AssignmentMatchingTest, HeadPassWithEveryHeadLargeOnlyDropsMergedTrees) {
  Joint set = searchable({rod({0, 0, 0}, {1, 0, 0}, 20), rod({22, 0, 0}, {1, 0, 0}, 20),
                          rod({19, 1, 0}, {0, 1, 0}, 20)});
  for (virtual_tree& t : set.trees) t.is_big = true;
  // Tree 2 already hangs below tree 0's tail.
  virtual_node* tail = Merge_Tree::series_tail(set.trees[0].heads[0]);
  virtual_node* merged = set.trees[2].heads[0];
  tail->left = merged;
  merged->parent = tail;
  virtual_node* kept = set.trees[1].heads[0];
  EXPECT_TRUE(Joint::connect_heads(set));
  ASSERT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(set.trees[1].heads[0], kept);
  EXPECT_EQ(kept->parent, nullptr);
}

}  // namespace
