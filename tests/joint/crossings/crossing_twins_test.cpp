/*
 * Checks how two neighbouring forks that form an X are scored, split into separate series and
 * joined as twins. Most cases start from one trunk with two side arms, whose spacing and
 * directions decide whether the pair qualifies; refusals are proved by comparing link dumps before
 * and after. Further cases cover the progress output, the erasing of a record whose series was
 * hung elsewhere, and the grid search for close nodes, which is held against a plain comparison of
 * every two nodes.
 */
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/crossings/close_node_pairs.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class CrossingTwinsTest : public JointTest {};

// Trunk of 60 points spaced `step` along +x; fork p at trunk point 20 with a
// side arm along p_arm, fork c at point 30 with a side arm along c_arm (12
// points each, unit spacing).
Eigen::MatrixXd x_pair_table(double step, const Eigen::Vector3d& p_arm, const Eigen::Vector3d& c_arm) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 60; ++i) {
    pts.emplace_back(step * i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (const auto& [at, dir] : {std::pair<int, Eigen::Vector3d>{20, p_arm}, {30, c_arm}}) {
    for (int k = 1; k <= 12; ++k) {
      pts.push_back(Eigen::Vector3d(step * at, 0, 0) + k * dir.normalized());
      // Parents count from 1. The first arm point names trunk point at + 1; a later one names the
      // point before it: the second arm point is number 62, so its parent is 61.
      parents.push_back(k == 1 ? at + 1 : static_cast<int>(pts.size()) - 1);
    }
  }
  return swc_table(pts, parents);
}

struct XPair {
  Joint set;
  virtual_node* p = nullptr;
  virtual_node* c = nullptr;
};

// The default arms point in opposite directions, so one continues the other in a straight line.
XPair x_pair(double step, const Eigen::Vector3d& p_arm = {-1, 1, 0}, const Eigen::Vector3d& c_arm = {1, -1, 0}) {
  XPair x;
  x.set = build_joint({x_pair_table(step, p_arm, c_arm)}, wide_region());
  for (virtual_node* n : x.set.trees[0].nodes)
    if (Joint::node_right_child(n) != nullptr && n->parent != nullptr) {
      // The head is passed over for having no parent. The first fork listed becomes p, and the
      // check below confirms that c is next along its first-child series.
      if (x.p == nullptr) x.p = n;
      else x.c = n;
    }
  EXPECT_NE(x.c, nullptr);
  EXPECT_EQ(Joint::node_left_child(x.p), x.c);
  return x;
}

std::set<virtual_node*> reachable_nodes(const std::vector<virtual_tree>& trees) {
  std::set<virtual_node*> all;
  for (const virtual_tree& tree : trees)
    for (virtual_node* head : tree.heads) {
      // A head with a parent would belong to another series as well, so each one is checked on the
      // way.
      EXPECT_EQ(head->parent, nullptr);
      for (virtual_node* n : Merge_Tree::obtain_nodes(head)) all.insert(n);
    }
  return all;
}

TEST_F(CrossingTwinsTest, PairScoresOfAStraightCrossing) {
  XPair x = x_pair(1.0);
  double s1 = 0, s2 = 0, s3 = 0, s4 = 0;
  ASSERT_TRUE(Joint::check_cross_pair(x.p, x.c, x.set.skel.phy_trees, s1, s2, s3, s4, true));
  // Trunk with trunk and arm with arm run straight, which scores 1; the crosswise pairings meet at
  // 45 degrees and score its cosine, about 0.707.
  EXPECT_NEAR(s1, 1, 1e-9);
  EXPECT_NEAR(s4, 1, 1e-9);
  EXPECT_NEAR(s2, std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(s3, std::sqrt(0.5), 1e-9);
}

TEST_F(CrossingTwinsTest, PatchPassPairsBelowTen) {
  struct Case {
    double step;  // the forks lie 10 * step apart
    bool split;
  };
  for (const Case& k : {Case{0.99, true}, Case{1.0, false}}) {
    ArenaReset reset;
    XPair x = x_pair(k.step);
    virtual_tree& tree = x.set.trees[0];
    const std::string before = link_dump(x.set.trees);
    Joint::modify_x_cross_nodes(tree, tree.nodes, x.set.skel);
    if (!k.split) {
      EXPECT_EQ(link_dump(x.set.trees), before) << k.step;
      continue;
    }
    // This pass adds the split-off series as a second head of the same tree, while the pass over
    // the whole set ends with two trees.
    EXPECT_EQ(tree.heads.size(), 2u) << k.step;
    EXPECT_TRUE(x.p->cross_twin || x.c->cross_twin) << k.step;
  }
}

TEST_F(CrossingTwinsTest, RefusedPairsStayAsTheyAre) {
  // Side arms that do not continue each other.
  XPair bent = x_pair(1.0, {1, 1, 0});
  // At step 1.0 the forks are 10 apart, a distance the set pass does split, so the refusal comes
  // from the arms: they stand at right angles.
  std::string before = link_dump(bent.set.trees);
  EXPECT_FALSE(Joint::connect_cross_nodes2(bent.set, bent.p, bent.c, true));
  Joint::modify_x_cross_in_tree(bent.set, 0);
  EXPECT_EQ(link_dump(bent.set.trees), before);

  // The lower fork hanging as the upper one's second child.
  ArenaReset reset;
  XPair side = x_pair(1.0);
  Merge_Tree::swap_children(side.p);
  before = link_dump(side.set.trees);
  Joint::modify_x_cross_in_tree(side.set, 0);
  EXPECT_EQ(link_dump(side.set.trees), before);
}

TEST_F(CrossingTwinsTest, SetPassSplitsAtTenAndKeepsEveryNode) {
  XPair x = x_pair(1.0);
  const std::set<virtual_node*> before = reachable_nodes(x.set.trees);
  captured_output([&] { EXPECT_TRUE(Joint::process_x_cross(x.set)); });
  ASSERT_EQ(x.set.trees.size(), 2u);
  std::set<virtual_node*> after = reachable_nodes(x.set.trees);
  // Only the old nodes are looked up, since the pass may add nodes of its own; none of the old
  // ones may drop out of reach.
  for (virtual_node* n : before) EXPECT_EQ(after.count(n), 1u);
  EXPECT_NE(x.p->partner, nullptr);
  EXPECT_NE(x.c->partner, nullptr);
  for (std::size_t i = 0; i < x.set.trees.size(); ++i)
    for (virtual_node* n : x.set.trees[i].nodes) EXPECT_EQ(n->tree_id, static_cast<int>(i));
}

TEST_F(CrossingTwinsTest, ProgressEveryTenthTree) {
  std::vector<Eigen::MatrixXd> tables(25, line_table());
  Joint set = build_joint(tables, wide_region());
  const std::string out = captured_output([&] { Joint::process_x_cross(set); });
  std::istringstream lines(out);
  std::string line, progress;
  // Other output is filtered out, so just the progress lines have to match.
  while (std::getline(lines, line))
    if (line.rfind("modify x ", 0) == 0) progress += line + "\n";
  EXPECT_EQ(progress, "modify x 0/25\nmodify x 10/25\nmodify x 20/25\n");
  EXPECT_EQ(set.trees.size(), 25u);
}

TEST_F(CrossingTwinsTest, TreeReHungByTheRootRepairIsErased) {
  // h1 - x1 where x1's first link names g of another tree one-sidedly: the
  // root repair hangs h1's series under g, so the record must go.
  virtual_node* h1 = make_node(0, 0);
  virtual_node* x1 = make_node(0, 9);
  link_left(h1, x1);
  virtual_node* g_parent = make_node(1, 0);
  virtual_node* g = make_node(1, 9);
  link_left(g_parent, g);
  // The parent of g stays g_parent, which makes the link one-sided.
  x1->left = g;
  virtual_node* h2 = make_node(2, 0);
  link_left(h2, make_node(2, 9));
  Joint set;
  set.trees = {virtual_tree(h1), virtual_tree(g_parent), virtual_tree(h2)};
  Joint::Update_all_nodes(set.trees, "");
  const std::string out = captured_output([&] { Joint::process_x_cross(set); });
  EXPECT_EQ(out, "modify x 0/3\n" + error_in_line(9027, "Joint::modify_potential_roots_in_trees"));
  ASSERT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(set.trees[0].heads, std::vector<virtual_node*>{g_parent});
  // The surviving record holds its own two nodes and the two of h1's series.
  EXPECT_EQ(set.trees[0].nodes.size(), 4u);
  EXPECT_EQ(set.trees[1].heads, std::vector<virtual_node*>{h2});
}

TEST_F(CrossingTwinsTest, GridPairsEqualComparingEveryTwoNodes) {
  // Nodes with one or two positions (some unset, some on cell borders and
  // at negative coordinates), for both limits of the passes.
  std::mt19937 gen(7);
  // Halved below, these give coordinates from -30 to 30 in steps of 0.5, so values fall exactly on
  // whole numbers too. The fixed seed repeats the same nodes on each run.
  std::uniform_int_distribution<int> coord(-60, 60);
  std::vector<virtual_node*> nodes;
  for (int i = 0; i < 400; ++i) {
    virtual_node* n = make_node(0, i);
    n->pos = Eigen::Vector3d(coord(gen), coord(gen), coord(gen)) * 0.5;
    if (i % 3 == 0) n->pos2 = n->pos + Eigen::Vector3d(coord(gen), 0, 0);
    // Done after pos2 is derived, or the unset value would spread into it. Node 21, divisible by 3
    // and 7, thus has a second position but no usable first one.
    if (i % 7 == 0) n->pos.x() = kUnsetCoordinate;
    nodes.push_back(n);
  }
  for (double limit : {10.0, 30.0}) {
    std::vector<std::pair<std::size_t, std::size_t>> every;
    // Pairs come out with i below j, ordered by i and then j. The comparison is of whole vectors,
    // so the grid search must return this same order, not just the same pairs.
    for (std::size_t i = 0; i < nodes.size(); ++i)
      for (std::size_t j = i + 1; j < nodes.size(); ++j)
        if (Joint::node_distance(nodes[i], nodes[j]) < limit) every.emplace_back(i, j);
    // Guards against two empty lists agreeing.
    EXPECT_FALSE(every.empty());
    EXPECT_EQ(close_node_pairs(nodes, limit), every) << limit;
  }
}

}  // namespace
