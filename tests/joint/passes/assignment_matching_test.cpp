#include <gtest/gtest.h>

#include "connection_fixtures.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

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
    Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({22, 0, 0}, {1, 0, 0}, 20)});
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

// Target A (head_flag_target_set), made large; source S: a rod on +y whose
// head lies 3 above A's point 44, beyond A's head.
class BigTargetTest : public AssignmentMatchingTest {
protected:
  void SetUp() override {
    set = head_flag_target_set({44, 3, 0}, {0, 1, 0});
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
  Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({22, 0, 0}, {1, 0, 0}, 20),
                          rod_table({19, 1, 0}, {0, 1, 0}, 20)});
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
