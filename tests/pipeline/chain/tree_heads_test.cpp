#include <gtest/gtest.h>

#include "joint_kit/joint_kit.h"
#include "pipeline/chain/tree_heads.h"

class TreeHeads : public JointTest {};

// A head's second arm is never visited by the writers, so it must end up
// under the head's first slot.
TEST_F(TreeHeads, HeadWithASecondArmIsLedByOneChild) {
  {  // Only a second arm: it moves to the first slot.
    virtual_node* head = make_node(0, 5);
    virtual_node* arm = make_node(0, 6);
    link_right(head, arm);
    lead_by_one_child(head);
    EXPECT_EQ(head->left, arm);
    EXPECT_EQ(head->right, nullptr);
    EXPECT_EQ(arm->parent, head);
  }
  {  // Both arms: a copy under the head carries them, the arm on the head's
     // own branch first; the head keeps its partner, the copy takes none.
    virtual_node* head = make_node(0, 5);
    virtual_node* upper = make_node(1, 0);
    virtual_node* arm = make_node(0, 6);
    virtual_node* twin = make_node(2, 0, 1);
    head->partner = twin;
    twin->partner = head;
    link_left(head, upper);
    link_right(head, arm);
    lead_by_one_child(head);
    virtual_node* inner = head->left;
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, upper);
    EXPECT_EQ(head->right, nullptr);
    EXPECT_EQ(inner->parent, head);
    EXPECT_EQ(inner->left, arm);
    EXPECT_EQ(inner->right, upper);
    EXPECT_EQ(arm->parent, inner);
    EXPECT_EQ(upper->parent, inner);
    EXPECT_EQ(inner->pos, head->pos);
    EXPECT_EQ(head->partner, twin);
    EXPECT_EQ(twin->partner, head);
    EXPECT_EQ(inner->partner, nullptr);
  }
  {  // A node with a parent is no head: left as it is.
    virtual_node* top = make_node(0, 1);
    virtual_node* node = make_node(0, 2);
    virtual_node* arm = make_node(3, 0);
    link_left(top, node);
    link_right(node, arm);
    const std::string before = link_dump({top});
    lead_by_one_child(node);
    EXPECT_EQ(link_dump({top}), before);
  }
}
