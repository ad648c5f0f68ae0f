#include <sstream>

#include <gtest/gtest.h>

#include "connection_fixtures.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

// Trunk of 30 points on x from `start` with two side branches of 10 on +y
// (at trunk points 10 and 20): three series.
Eigen::MatrixXd three_series(const Eigen::Vector3d& start) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.push_back(start + Eigen::Vector3d(i, 0, 0));
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int fork : {10, 20})
    for (int k = 1; k <= 10; ++k) {
      pts.push_back(start + Eigen::Vector3d(fork, k, 0));
      parents.push_back(k == 1 ? fork + 1 : static_cast<int>(pts.size()) - 1);
    }
  return swc_table(pts, parents);
}

std::vector<virtual_node*> all_nodes(const Joint& set) {
  std::vector<virtual_node*> nodes;
  Joint::collect_all_nodes(nodes, set.trees);
  return nodes;
}

class StraightSearchTest : public JointTest {};

// Source: a rod on x with its head at the origin (the search looks along +x,
// into the rod). Targets: rods on z crossing the line ahead at x = 5 (or as
// given) and lateral offset y, their nearest point at z = 0.
TEST_F(StraightSearchTest, BestAndSecondByOffsetAndCosine) {
  struct Case {
    const char* name;
    Eigen::Vector2d first;   // (x, y) of target tree 1
    Eigen::Vector2d second;  // of target tree 2
    int chosen;              // 1 or 2
    double cost_head;
    double cost_tail;
  };
  const std::vector<Case> cases = {
      {"offset 2 against 5", {5, 2}, {5, -5}, 1, 2.0, 2.0},
      {"offset 3 against 5, second straighter", {3, 3}, {6, -5}, 2, 2.5, 3.0},
      {"equal cosines give the second", {5, 3}, {5, -3}, 2, 1.5, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset arena;
    Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({c.first.x(), c.first.y(), -10}, {0, 0, 1}, 21),
                            rod_table({c.second.x(), c.second.y(), -10}, {0, 0, 1}, 21)});
    const std::vector<int> done(3, -1);
    std::vector<double> row(7, -1.0);
    ASSERT_TRUE(Joint::search_for_straight_branch0(set, set.trees[0].heads[0], 0, done, 400, {8.0, 4.0}, row));
    EXPECT_EQ(row[5], c.chosen);
    EXPECT_EQ(row[0], c.chosen);  // phy_tree of the chosen rod
    EXPECT_EQ(row[2], 10);        // its point at z = 0
    EXPECT_NEAR(row[3], c.cost_head, 1e-9);
    EXPECT_EQ(row[6], -1);
    // The same geometry from a tail: a rod coming from +x ends at the origin.
    ArenaReset tail_arena;
    Joint tail_set = searchable_set({rod_table({19, 0, 0}, {-1, 0, 0}, 20),
                                 rod_table({c.first.x(), c.first.y(), -10}, {0, 0, 1}, 21),
                                 rod_table({c.second.x(), c.second.y(), -10}, {0, 0, 1}, 21)});
    virtual_node* tail = Merge_Tree::series_tail(tail_set.trees[0].heads[0]);
    row.assign(7, -1.0);
    ASSERT_TRUE(Joint::search_for_straight_branch1(tail_set, tail, 0, done, 400, {8.0, 4.0}, row));
    EXPECT_EQ(row[5], c.chosen);
    EXPECT_NEAR(row[3], c.cost_tail, 1e-9);
  }
}

TEST_F(StraightSearchTest, DirectHitIntoADoneTreeIsOnlyScored) {
  Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({2, 1, -10}, {0, 0, 1}, 21),
                          rod_table({5, -5, -10}, {0, 0, 1}, 21)});
  virtual_node* h = set.trees[0].heads[0];
  std::vector<double> row(7, -1.0);
  // Free: the point 2.2 away is a direct hit.
  ASSERT_TRUE(Joint::search_for_straight_branch0(set, h, 0, {-1, -1, -1}, 400, {8.0, 4.0}, row));
  EXPECT_EQ(row, (std::vector<double>{1, 0, 10, 0, -1, 1, 1}));
  // Done: scored among two target trees, and still the nearer line.
  row.assign(7, -1.0);
  ASSERT_TRUE(Joint::search_for_straight_branch0(set, h, 0, {-1, 1, -1}, 400, {8.0, 4.0}, row));
  EXPECT_EQ(row[5], 1);
  EXPECT_EQ(row[6], -1);
  EXPECT_NEAR(row[3], 1.0, 1e-9);
  // With it the only target tree, a done tree is no target.
  Joint alone = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({2, 1, -10}, {0, 0, 1}, 21)});
  row.assign(7, -1.0);
  EXPECT_FALSE(
      Joint::search_for_straight_branch0(alone, alone.trees[0].heads[0], 0, {-1, 1}, 400, {8.0, 4.0}, row));
  EXPECT_EQ(row, std::vector<double>(7, -1.0));
}

TEST_F(StraightSearchTest, TailWithoutPositionReports) {
  Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({25, 0, 0}, {1, 0, 0}, 20)});
  virtual_node* tail = Merge_Tree::series_tail(set.trees[0].heads[0]);
  tail->pos.x() = kUnsetCoordinate;
  std::vector<double> row(7, -1.0);
  bool found = true;
  const std::string printed = captured_output(
      [&] { found = Joint::search_for_straight_branch1(set, tail, 0, {-1, -1}, 400, {8.0, 4.0}, row); });
  EXPECT_FALSE(found);
  EXPECT_EQ(printed, error_in_line(14172, "Joint::search_for_straight_branch1"));
}

class ForwardStructureTest : public JointTest {
protected:
  bool run(Joint& set, std::string* printed = nullptr) {
    bool result = false;
    const std::string text = captured_output([&] { result = Joint::connect_forward_structure(set); });
    if (printed != nullptr) *printed = text;
    return result;
  }
  static std::string counts(int few_series, int links) {
    return "\x1b[0;1;34mtotal no branch num " + std::to_string(few_series) +
           "\x1b[0m\n\x1b[0;1;34mConnect time " + std::to_string(links) + "\x1b[0m\n";
  }
};

// A rod whose tail lies 3 before a three-series tree: the rod links by its
// tail once its head run is 15 steps; the three-series tree is not counted.
TEST_F(ForwardStructureTest, StraightRunOf15AndThreeSeriesUncounted) {
  for (int points : {15, 16}) {
    SCOPED_TRACE(points);
    ArenaReset arena;
    Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, points),
                            three_series({static_cast<double>(points - 1 + 3), 0, 0})});
    const std::string before = link_dump(set.trees);
    std::string printed;
    const bool none = run(set, &printed);
    if (points == 15) {
      EXPECT_TRUE(none);
      EXPECT_EQ(printed, counts(1, 0));
      EXPECT_EQ(link_dump(set.trees), before);
    } else {
      EXPECT_FALSE(none);
      EXPECT_EQ(printed, counts(1, 1));
      ASSERT_EQ(set.trees.size(), 1u);
    }
  }
}

TEST_F(ForwardStructureTest, BothEndsNearTheBoundAreNotSearched) {
  Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), three_series({22, 0, 0})},
                         {{-5, -5, -5}, {60, 20, 5}});
  const std::string before = link_dump(set.trees);
  std::string printed;
  EXPECT_TRUE(run(set, &printed));
  EXPECT_EQ(printed, counts(1, 0));
  EXPECT_EQ(link_dump(set.trees), before);
}

TEST_F(ForwardStructureTest, EqualCostsLinkTheTail) {
  // A parallel rod 5 beside the source covers both of its ends: head and
  // tail candidates both cost 5.
  Joint set = searchable_set({rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({-2, 5, 0}, {1, 0, 0}, 24)});
  virtual_node* h = set.trees[0].heads[0];
  virtual_node* q = Merge_Tree::series_tail(h);
  EXPECT_FALSE(run(set));
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(q->parent->tree_id, 0);
  EXPECT_EQ(q->tree_idx2, 1);  // now also on the parallel rod's branch
  EXPECT_EQ(h->parent, q);
}

TEST_F(ForwardStructureTest, CollinearRodsJoinOverRepeatedCalls) {
  Joint set = searchable_set(
      {rod_table({0, 0, 0}, {1, 0, 0}, 20), rod_table({22, 0, 0}, {1, 0, 0}, 20), rod_table({44, 0, 0}, {1, 0, 0}, 20)});
  const std::vector<virtual_node*> nodes = all_nodes(set);
  int calls = 0;
  while (!run(set) && calls < 10) ++calls;
  EXPECT_EQ(calls, 2);
  ASSERT_EQ(set.trees.size(), 1u);
  std::vector<virtual_node*> final_nodes = all_nodes(set);
  for (virtual_node* n : nodes)
    EXPECT_NE(std::find(final_nodes.begin(), final_nodes.end(), n), final_nodes.end());
}

// Target A (head_flag_target_set); source S comes down -y so that its tail
// stops 3 from A's point 36: a direct tail hit with the head flag.
class ForwardMendsTest : public ForwardStructureTest {
protected:
  void SetUp() override {
    set = head_flag_target_set({36, 22, 0}, {0, -1, 0});
    a_head = set.trees[0].heads[0];
    s_head = set.trees[1].heads[0];
    s_tail = Merge_Tree::series_tail(s_head);
  }
  Joint set;
  virtual_node* a_head = nullptr;
  virtual_node* s_head = nullptr;
  virtual_node* s_tail = nullptr;
};

TEST_F(ForwardMendsTest, HeadFlagTargetIsTurnedAndLinked) {
  std::string printed;
  EXPECT_FALSE(run(set, &printed));
  EXPECT_EQ(printed, counts(2, 1));
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(set.trees[0].heads[0]->pt_idx, 0);
  EXPECT_EQ(s_tail->parent, a_head);
}

TEST_F(ForwardMendsTest, RefusalsBeforeAnyTurnChangeNothing) {
  struct Case {
    const char* name;
    int line;
  };
  for (const Case& c : {Case{"target without series end", 5751}, Case{"source reversal misses its tail", 5760}}) {
    SCOPED_TRACE(c.name);
    ArenaReset arena;
    SetUp();
    if (c.line == 5751)
      a_head->left->parent = nullptr;  // A's head's first child no longer points back
    else
      s_tail->left = a_head->left;     // a left pointer past the tail that does not point back
    Joint::Update_all_nodes(set.trees, "");  // the pass renumbers at its end
    const std::string before = link_dump(set.trees);
    std::string printed;
    EXPECT_TRUE(run(set, &printed));
    EXPECT_EQ(printed, error_in_line(c.line, "Joint::connect_forward_structure") + counts(2, 0));
    EXPECT_EQ(link_dump(set.trees), before);
  }
}

// A scored head candidate beyond the head of a target that has no series end
// to turn to: the pass reports it, leaves the target as it is and tries the
// link, which the unturned head refuses; nothing changes.
TEST_F(ForwardStructureTest, ScoredHeadFlagTargetWithoutSeriesEnd) {
  // S runs on x 5 beside A's branch past A's head; its tail lies near the
  // region's upper x bound, so only its head is searched.
  Joint set = head_flag_target_set({30, 5, 0}, {1, 0, 0});
  set.ranges = {{-100, -100, -100}, {60, 100, 100}};
  virtual_node* a_head = set.trees[0].heads[0];
  a_head->left->parent = nullptr;
  Joint::Update_all_nodes(set.trees, "");
  const std::string before = link_dump(set.trees);
  std::string printed;
  EXPECT_TRUE(run(set, &printed));
  EXPECT_EQ(link_dump(set.trees), before);
  const std::string reported = error_in_line(5674, "Joint::connect_forward_structure");
  const std::string refused = error_in_line(5684, "Joint::connect_forward_structure");
  ASSERT_EQ(printed.find(reported), 0u) << printed;
  const std::size_t refusal = printed.find(refused);
  ASSERT_NE(refusal, std::string::npos) << printed;
  // The candidate's seven values stand on the line before the refusal.
  const std::size_t row_start = printed.rfind('\n', refusal - 2) + 1;
  std::istringstream row_line(printed.substr(row_start, refusal - row_start));
  std::vector<double> row;
  for (double v; row_line >> v;) row.push_back(v);
  // Every point past the head at 33..36 lies 5 off the line; rounding picks one.
  ASSERT_EQ(row.size(), 7u);
  EXPECT_EQ(row[0], 0);
  EXPECT_GE(row[2], 33);
  EXPECT_LE(row[2], 36);
  EXPECT_NEAR(row[3], 5.0, 1e-4);
  EXPECT_EQ(row[4], 1);  // head flag
  EXPECT_EQ(row[5], 0);
  EXPECT_EQ(row[6], -1);
  EXPECT_EQ(printed.substr(refusal + refused.size()), counts(2, 0));
}

}  // namespace
