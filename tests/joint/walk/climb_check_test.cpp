#include <gtest/gtest.h>

#include "joint/walk/climb_check.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"

namespace {

class ClimbCheckTest : public JointTest {};

TEST_F(ClimbCheckTest, AgreesWithTheClimbItForesees) {
  // H - A - B - C; A forks S - T.
  std::vector<virtual_node*> main{make_node(0, 0), make_node(0, 5), make_node(0, 9), make_node(0, 12)};
  link_series(main);
  virtual_node* s = make_node(1, 1);
  virtual_node* t = make_node(1, 4);
  link_right(main[1], s);
  link_left(s, t);

  EXPECT_TRUE(climb_ends_at_head(main[3], main[0]));
  EXPECT_EQ(climb_stop(main[3]), main[0]);
  EXPECT_FALSE(climb_ends_at_head(main[3], main[1]));  // not the head it would reach
  // From a side series the climb stops at the fork entered from its right.
  EXPECT_EQ(climb_stop(t), main[1]);
  EXPECT_FALSE(climb_ends_at_head(t, main[0]));
  EXPECT_FALSE(climb_ends_at_head(t, main[1]));  // stopped there, not flipped
  EXPECT_EQ(climb_stop(main[0]), nullptr);       // no parent: no climb

  // The check reads only: the real climb then does what it foresaw.
  EXPECT_EQ(Merge_Tree::climb_to_head(main[3]), main[0]);
  EXPECT_EQ(main[0]->parent, main[1]);
}

TEST_F(ClimbCheckTest, HeadHangingUnderAnotherNodeFails) {
  std::vector<virtual_node*> main{make_node(0, 0), make_node(0, 5), make_node(0, 9)};
  link_series(main);
  virtual_node* above = make_node(3, 0);
  link_left(above, main[0]);  // the "head" is another node's first child
  EXPECT_FALSE(climb_ends_at_head(main[2], main[0]));
  EXPECT_EQ(climb_stop(main[2]), above);
}

TEST_F(ClimbCheckTest, CycleThrows) {
  virtual_node* a = make_node(0, 0);
  virtual_node* b = make_node(0, 5);
  virtual_node* c = make_node(0, 9);
  link_left(a, b);
  link_left(b, c);
  link_left(c, a);  // a ring of first-child links
  EXPECT_THROW(climb_ends_at_head(c, a), StageError);
}

}  // namespace
