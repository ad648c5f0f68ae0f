#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "walk_cycles.h"
#include "joint/joint.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

using Nodes = std::vector<virtual_node*>;

std::string refusal(const char* where, const char* why) {
  std::ostringstream line;
  line << red << where << ": " << why << reset << "\n";
  return line.str();
}

#define EXPECT_LINKS(n, p, l, r)    \
  do {                              \
    EXPECT_EQ((n)->parent, (p));    \
    EXPECT_EQ((n)->left, (l));      \
    EXPECT_EQ((n)->right, (r));     \
  } while (0)

// H - A - B - C main series; A forks S1 - S2.
class CuttingTest : public JointTest {
protected:
  void SetUp() override {
    for (virtual_node** n : {&h, &a, &b, &c}) *n = make_node(0, 10 * static_cast<int>(main.size())), main.push_back(*n);
    link_series(main);
    s1 = make_node(1, 1);
    s2 = make_node(1, 9);
    link_right(a, s1);
    link_left(s1, s2);
  }
  Nodes main;
  virtual_node *h = nullptr, *a = nullptr, *b = nullptr, *c = nullptr, *s1 = nullptr, *s2 = nullptr;
  Joint set;
  int mode = -1;
};

TEST_F(CuttingTest, ReRootAtMainSeriesEnd) {
  Joint::break_at_node(set, c, nullptr, mode);
  EXPECT_LINKS(c, nullptr, b, nullptr);
  EXPECT_LINKS(b, c, a, nullptr);
  EXPECT_LINKS(a, b, h, s1);  // the side series stays on its fork
  EXPECT_LINKS(h, a, nullptr, nullptr);
  EXPECT_EQ(s1->parent, a);
}

TEST_F(CuttingTest, ReRootAtSideSeriesEnd) {
  Joint::break_at_node(set, s2, nullptr, mode);
  EXPECT_LINKS(s2, nullptr, s1, nullptr);
  EXPECT_LINKS(s1, s2, a, nullptr);
  // The fork's old first child becomes its second, its old parent its first.
  EXPECT_LINKS(a, s1, h, b);
  EXPECT_LINKS(h, a, nullptr, nullptr);
  EXPECT_LINKS(b, a, c, nullptr);
}

TEST_F(CuttingTest, ReRootAtAnEndWithAStaleFirstChildLink) {
  // c's first-child pointer still names a node that no longer hangs there
  // (left behind by an earlier turn); it must not become c's parent.
  virtual_node* elsewhere = make_node(7, 0);
  c->left = elsewhere;
  Joint::break_at_node(set, c, nullptr, mode);
  EXPECT_LINKS(c, nullptr, b, nullptr);
  EXPECT_LINKS(b, c, a, nullptr);
}

TEST_F(CuttingTest, CutBelowANode) {
  // Cut at a: the part from s2 up to s1 is led by s2; a keeps a stale link.
  Joint::break_at_node(set, s2, a, mode);
  EXPECT_LINKS(s2, nullptr, s1, nullptr);
  EXPECT_LINKS(s1, s2, a, nullptr);
  EXPECT_LINKS(a, h, s1, b);  // s1 was a's second child: b moved to the second slot
  EXPECT_NE(s1->parent, a);
}

TEST_F(CuttingTest, ContractBreaksChangeNothing) {
  const std::string before = link_dump(Nodes{h});
  expect_stage_error([&] { Joint::break_at_node(set, b, nullptr, mode); },
                     refusal("Joint::break_at_node", "the node has a counted first child"));
  expect_stage_error([&] { Joint::break_at_node(set, s2, b, mode); },
                     refusal("Joint::break_at_node", "the cut node is not above the node"));
  // A hand-made 2-cycle above the node: the climb never reaches the root.
  virtual_node* x = make_node(5, 0);
  virtual_node* y = make_node(5, 5);
  virtual_node* end = make_node(5, 9);
  link_left(x, y);
  link_left(y, end);
  x->parent = y;
  y->right = x;
  expect_stage_error([&] { Joint::break_at_node(set, end, nullptr, mode); }, endless_walk("Joint::break_at_node"));
  EXPECT_EQ(link_dump(Nodes{h}), before);
}

TEST_F(CuttingTest, BreakSideSeriesLeavesPartnerCopyAtCutEnd) {
  Joint::break_side_series(set, s2);
  EXPECT_EQ(a->right, nullptr);
  virtual_node* copy = a->partner;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->partner, a);
  EXPECT_EQ(copy->pt_idx, a->pt_idx);
  EXPECT_LINKS(s2, nullptr, s1, nullptr);
  EXPECT_LINKS(s1, s2, copy, nullptr);
  EXPECT_LINKS(copy, s1, nullptr, nullptr);
  EXPECT_LINKS(a, h, b, nullptr);
}

TEST_F(CuttingTest, BreakSideSeriesOfTheRootsOwnSeries) {
  // A root without a second child gives its first child to the copy.
  Joint::break_side_series(set, c);
  virtual_node* copy = h->partner;
  ASSERT_NE(copy, nullptr);
  EXPECT_LINKS(h, nullptr, nullptr, nullptr);
  EXPECT_LINKS(c, nullptr, b, nullptr);
  EXPECT_LINKS(b, c, a, nullptr);
  EXPECT_LINKS(a, b, copy, s1);
  EXPECT_LINKS(copy, a, nullptr, nullptr);

  // With a second child on the root, its own series cannot be detached.
  virtual_node* r = make_node(2, 1);
  Nodes other{make_node(3, 0), make_node(3, 5)};
  link_series(other);
  link_right(other[0], r);
  const std::string before = link_dump(other);
  expect_stage_error([&] { Joint::break_side_series(set, other[1]); },
                     refusal("Joint::break_side_series",
                             "the root's own series cannot be detached from a root with a second child"));
  EXPECT_EQ(link_dump(other), before);
}

TEST_F(CuttingTest, ReverseToHead) {
  Joint::reverse_to_head(s2);
  EXPECT_LINKS(s2, nullptr, s1, nullptr);
  EXPECT_LINKS(s1, s2, a, nullptr);
  EXPECT_LINKS(a, s1, b, h);  // the side child keeps its slot, the old parent takes the path's
  EXPECT_LINKS(h, a, nullptr, nullptr);

  // Entered through the root's second slot, that link stays but no longer counts.
  Nodes other{make_node(3, 0), make_node(3, 5)};
  link_series(other);
  virtual_node* r = make_node(4, 3);
  link_right(other[0], r);
  Joint::reverse_to_head(r);
  EXPECT_LINKS(r, nullptr, other[0], nullptr);
  EXPECT_LINKS(other[0], r, other[1], r);
  EXPECT_EQ(Joint::node_right_child(other[0]), nullptr);
}

}  // namespace
