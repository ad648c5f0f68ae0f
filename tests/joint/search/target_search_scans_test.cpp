#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/search/target_search_scans.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

// An insertion stand-in: every point of another tree accepts with that
// tree's index as target code; the end's own tree refuses with -6 first (as
// the insertion test does for the head's own tree). Calls are recorded.
struct FakeInsertion {
  std::vector<int> refused_trees;       // further trees that refuse (-2)
  std::vector<int> head_flag_points;    // point indices reported past a tree head
  Eigen::Vector3d strict_direction{0, 1, 0};
  bool link_result = true;
  bool own_tree_accepts = false;            // own points accept with the own id
  const std::vector<virtual_tree>* trees = nullptr;  // node form answers a tree's head
  int checks = 0;
  std::vector<std::vector<int>> links;  // (t, b, p, mode) of each link

  bool decide(virtual_node* end, int t, int p, int& target, int& flag) {
    ++checks;
    if (t == end->tree_id && own_tree_accepts) {
      target = t;
      return true;
    }
    if (t == end->tree_id) {
      target = -6;
      return false;
    }
    for (int r : refused_trees)
      if (r == t) {
        target = -2;
        return false;
      }
    for (int q : head_flag_points)
      if (q == p) flag = 1;
    target = t;
    return true;
  }

  insertion_probe probe() {
    insertion_probe pr;
    pr.check = [this](virtual_node* e, int t, int, int p, int& target, int& flag) {
      return decide(e, t, p, target, flag);
    };
    pr.check_node = [this](virtual_node* e, int t, int, int p, int& target, int& flag, virtual_node*& node) {
      node = trees != nullptr ? (*trees)[static_cast<std::size_t>(t)].heads[0] : nullptr;
      return decide(e, t, p, target, flag);
    };
    pr.check_strict = [this](virtual_node* e, int t, int, int p, int& target, Eigen::Vector3d& dir) {
      int flag = -1;
      dir = strict_direction;
      return decide(e, t, p, target, flag);
    };
    pr.link = [this](virtual_node*, int t, int b, int p, int mode, int& out) {
      links.push_back({t, b, p, mode});
      out = t;
      return link_result;
    };
    return pr;
  }
};

// A: 41 points on x (tree 0); B: a rod on +y whose head lies g above A's
// point 20 and whose fibre leaves the head toward it (tree 1).
Joint t_approach(double g) {
  Joint set = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, g, 0}, {0, 1, 0}, 16)});
  EXPECT_TRUE(Joint::combine_data_new(set));
  return set;
}

virtual_node* head_of(Joint& set, int tree) { return set.trees[static_cast<std::size_t>(tree)].heads[0]; }

class TargetScanTest : public JointTest {};

TEST_F(TargetScanTest, NodeTargetBandsAlongTheApproach) {
  struct Case {
    double g, R, r;
    bool found;
    double score;   // row [3]
    double direct;  // row [6] (-1: untouched)
  } cases[] = {
      {3, 8, 4, true, 0, 1},   // immediate hit
      {5, 8, 4, true, 0, -1},  // outer band, straight ahead
      {10, 8, 4, true, 0, -1}, // near band: on the end's line, 4 short
      {12, 8, 4, false, 0, -1},
  };
  for (const Case& c : cases) {
    Joint set = t_approach(c.g);
    FakeInsertion fake;
    std::vector<double> row(7, -1.0);
    const bool found = target_search_scans::scored(set, fake.probe(), head_of(set, 1), 1, 400, c.R, c.r, row, 1,
                                                   scored_scan_variant{});
    ASSERT_EQ(found, c.found) << "g " << c.g;
    if (!found) {
      EXPECT_EQ(row, std::vector<double>(7, -1.0)) << "a miss leaves the row alone";
      continue;
    }
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[1], 0);
    EXPECT_EQ(row[2], 20) << "g " << c.g;
    EXPECT_NEAR(row[3], c.score, 1e-12);
    EXPECT_EQ(row[4], -1);
    EXPECT_EQ(row[5], 0);
    EXPECT_EQ(row[6], c.direct) << "g " << c.g;
  }
}

TEST_F(TargetScanTest, NodeTargetImmediateBandRules) {
  // The excluded tree inside r goes on to the outer band and is chosen there.
  {
    Joint set = t_approach(3);
    FakeInsertion fake;
    std::vector<double> row(7, -1.0);
    ASSERT_TRUE(target_search_scans::scored(set, fake.probe(), head_of(set, 1), 0, 400, 8, 4, row, 1,
                                            scored_scan_variant{}));
    EXPECT_EQ(row[2], 20);
    EXPECT_EQ(row[6], -1) << "selected, not a direct hit";
  }
  // A point inside r behind the end is skipped for both bands: A's rod lies
  // behind a head whose fibre leaves away from it.
  {
    Joint set = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 41), rod_table({20, 3, 0}, {0, -1, 0}, 2),
                             rod_table({20, 2, 0}, {0, 1, 0}, 14)});
    ASSERT_TRUE(Joint::combine_data_new(set));
    FakeInsertion fake;
    std::vector<double> row(7, -1.0);
    EXPECT_FALSE(target_search_scans::scored(set, fake.probe(), head_of(set, 2), 2, 400, 8, 4, row, 0,
                                             scored_scan_variant{}));
  }
}

TEST_F(TargetScanTest, NodeTargetChoosesBetweenTwoTreesWithTheTieRule) {
  // The head at (0, 0, 0) leaves along -y. Trees 1 and 2 are short rods along
  // z crossing the line at lateral offsets.
  auto search = [](double x1, double y1, double x2, double y2, std::vector<double>& row) {
    Joint set = build_joint({rod_table({0, 0, 0}, {0, 1, 0}, 12), rod_table({x1, y1, -1}, {0, 0, 1}, 3),
                             rod_table({x2, y2, -1}, {0, 0, 1}, 3)});
    EXPECT_TRUE(Joint::combine_data_new(set));
    FakeInsertion fake;
    return target_search_scans::scored(set, fake.probe(), head_of(set, 0), 0, 400, 8, 4, row, 1,
                                       scored_scan_variant{});
  };
  // Score of a point (x, y, 0) seen from the head with base C = (0, 2, 0).
  auto score = [](double x, double y) {
    const Eigen::Vector3d u = Eigen::Vector3d(x, y - 2, 0).normalized();
    const double c = Eigen::Vector3d(0, -1, 0).dot(u);
    return std::sqrt(1 - c * c) * std::hypot(x, y);
  };
  std::vector<double> row(7, -1.0);
  // 0.5 off at 6 ahead vs 3 off at 5 ahead: best clearly ahead.
  ASSERT_TRUE(search(0.5, -6, 3, -5, row));
  EXPECT_EQ(row[5], 1);
  EXPECT_NEAR(row[3], score(0.5, -6), 1e-12);
  // 1.5 off at 5 ahead vs 1.6 off at 7.5 ahead: close scores, the second (tree 2)
  // has the larger cosine and wins; [3] keeps the best's score.
  std::vector<double> row2(7, -1.0);
  ASSERT_TRUE(search(1.5, -5, 1.6, -7.5, row2));
  ASSERT_LT(score(1.5, -5), score(1.6, -7.5));
  ASSERT_GT(score(1.5, -5), 0.5 * score(1.6, -7.5));
  EXPECT_EQ(row2[5], 2);
  EXPECT_NEAR(row2[3], score(1.5, -5), 1e-12);
  // Mirror images: equal scores and cosines; tree 1 is best, the second wins.
  std::vector<double> row3(7, -1.0);
  ASSERT_TRUE(search(2, -5, -2, -5, row3));
  EXPECT_EQ(row3[5], 2);
}

TEST_F(TargetScanTest, DistanceOnlyTakesTheNearestTreeAndCapsK) {
  Joint set = build_joint({rod_table({0, 0, 0}, {0, 1, 0}, 5), rod_table({6, 0, 0}, {0, 0, 1}, 2),
                           rod_table({0, -5, 0}, {0, 0, 1}, 2)});
  ASSERT_TRUE(Joint::combine_data_new(set));
  FakeInsertion fake;
  std::vector<double> row(7, -1.0);
  // k far above the nine indexed points; tree 1 (d² 36) vs tree 2 (d² 25):
  // best always, whatever direction.
  ASSERT_TRUE(target_search_scans::distance_only(set, fake.probe(), head_of(set, 0), 0, 400, 8, 4, row));
  EXPECT_EQ(row[5], 2);
  EXPECT_EQ(row[3], 25);
  EXPECT_EQ(row[6], -1);

  // Past the square root of 1000 a lone candidate never becomes best.
  Joint far = build_joint({rod_table({0, 0, 0}, {0, 1, 0}, 3), rod_table({40, 0, 0}, {0, 0, 1}, 2)});
  ASSERT_TRUE(Joint::combine_data_new(far));
  std::vector<double> row2(7, -1.0);
  EXPECT_FALSE(target_search_scans::distance_only(far, fake.probe(), head_of(far, 0), 0, 400, 50, 4, row2));

  // Two trees past it: the line, no exit, no target.
  Joint two = build_joint({rod_table({0, 0, 0}, {0, 1, 0}, 3), rod_table({40, 0, 0}, {0, 0, 1}, 2),
                           rod_table({-40, 0, 0}, {0, 0, 1}, 2)});
  ASSERT_TRUE(Joint::combine_data_new(two));
  bool got = true;
  const std::string out = captured_output([&] {
    got = target_search_scans::distance_only(two, fake.probe(), head_of(two, 0), 0, 400, 50, 4, row2);
  });
  EXPECT_FALSE(got);
  EXPECT_EQ(out, error_in_line(13603, "Joint::search_for_node_target2"));
}

TEST_F(TargetScanTest, UnsetEndPrintsItsLineOnlyWhereThePartSaysSo) {
  Joint set = t_approach(5);
  virtual_node* head = head_of(set, 1);
  head->pos(0) = kUnsetCoordinate;
  FakeInsertion fake;
  std::vector<double> row(7, -1.0);
  bool got = true;
  EXPECT_EQ(captured_output([&] {
              got = target_search_scans::scored(set, fake.probe(), head, 1, 400, 8, 4, row, 1,
                                                scored_scan_variant{});
            }),
            error_in_line(12227, "Joint::search_for_node_target"));
  EXPECT_FALSE(got);
  EXPECT_EQ(captured_output([&] {
              got = target_search_scans::distance_only(set, fake.probe(), head, 1, 400, 8, 4, row);
            }),
            "");
  EXPECT_FALSE(got);
}

Joint indexed(const std::vector<Eigen::MatrixXd>& tables) {
  Joint set = build_joint(tables);
  EXPECT_TRUE(Joint::combine_data_new(set));
  return set;
}

// Trunk 0..20 on x with a 5-point side series at trunk point `fork_at`.
Eigen::MatrixXd trunk_with_side(int fork_at) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i <= 20; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= 5; ++k) {
    pts.emplace_back(fork_at, k, 0);
    parents.push_back(k == 1 ? fork_at + 1 : 21 + k - 1);
  }
  return swc_table(pts, parents);
}

virtual_node* tail_of(Joint& set, int tree) { return Merge_Tree::series_tail(head_of(set, tree)); }

TEST_F(TargetScanTest, Connect4RefusesShortRunsUnlessTheParentIsAPlainSeriesNode) {
  scored_scan_variant connect4;
  connect4.name = "Joint::search_for_node_target_connect4";
  connect4.short_run_refusal = true;
  connect4.near_band = false;
  FakeInsertion fake;
  std::vector<double> row(7, -1.0);
  // Tail at (20, 0, 0), 6 steps below the fork at 14; a target 5 ahead.
  Joint set = indexed({trunk_with_side(14), rod_table({25, 0, -1}, {0, 0, 1}, 3)});
  virtual_node* tail = tail_of(set, 0);
  ASSERT_NE(tail, nullptr);
  EXPECT_FALSE(target_search_scans::scored(set, fake.probe(), tail, 0, 100, 8, 4, row, 0, connect4))
      << "parent is a fork";
  virtual_node* fork = tail->parent;
  ASSERT_NE(Joint::node_right_child(fork), nullptr);
  virtual_node* side = fork->right;
  side->parent = nullptr;  // the side series no longer counts: a plain parent
  EXPECT_TRUE(target_search_scans::scored(set, fake.probe(), tail, 0, 100, 8, 4, row, 0, connect4));
  EXPECT_EQ(row[5], 1);
  side->parent = fork;
  // A head whose first stretch spans 6 steps: refused whatever lies ahead.
  Joint short_head = indexed({trunk_with_side(6), rod_table({-5, 0, -1}, {0, 0, 1}, 3)});
  EXPECT_FALSE(target_search_scans::scored(short_head, fake.probe(), head_of(short_head, 0), 0, 100, 8, 4, row,
                                           1, connect4));
}

TEST_F(TargetScanTest, PotentialsListBehindAndSidewaysAcceptances) {
  scored_scan_variant potentials;
  potentials.name = "Joint::search_for_node_target_with_potentials";
  potentials.base = scored_scan_variant::base_kind::end_position;
  potentials.behind = scored_scan_variant::behind_kind::potentials_near;
  potentials.list_outer_potentials = true;
  struct Case {
    Eigen::Vector3d at;  // middle point of tree 1's 3-point rod along z
    bool found;
    bool listed;
  } cases[] = {
      {{2.5, 0, 0}, true, false},   // behind, within 3: an immediate hit
      {{3.5, 0, 0}, false, true},   // behind, farther: only listed
      {{5.879, -1.2, 0}, false, true},  // sideways, c = 0.2: listed, no candidate
      {{3.6, -4.8, 0}, true, true},     // c = 0.8: both
  };
  for (const Case& c : cases) {
    Joint set = indexed({rod_table({0, 0, 0}, {0, 1, 0}, 12), rod_table(c.at - Eigen::Vector3d(0, 0, 1), {0, 0, 1}, 3)});
    FakeInsertion fake;
    std::vector<int> listed;
    potentials.potentials = &listed;
    std::vector<double> row(7, -1.0);
    EXPECT_EQ(target_search_scans::scored(set, fake.probe(), head_of(set, 0), 0, 400, 8, 4, row, 1, potentials),
              c.found)
        << c.at.transpose();
    EXPECT_EQ(!listed.empty(), c.listed) << c.at.transpose();
    for (int id : listed) EXPECT_EQ(id, 1);
  }
}

TEST_F(TargetScanTest, Target1DirectionTestOnAndOff) {
  struct Case {
    double x;  // tree 1 crosses (x, 0, 0) sideways of a tail leaving along -y
    bool test;
    bool found;
  } cases[] = {{2.0, true, false}, {3.5, true, true}, {2.0, false, true}, {3.5, false, true}};
  for (const Case& c : cases) {
    Joint set = indexed({rod_table({0, 11, 0}, {0, -1, 0}, 12), rod_table({c.x, 0, -1}, {0, 0, 1}, 3)});
    scored_scan_variant t1;
    t1.name = "Joint::search_for_node_target1";
    t1.run = scored_scan_variant::run_kind::parent_pair;
    t1.base = scored_scan_variant::base_kind::first_point;
    t1.k_below_count = true;
    t1.behind = c.test ? scored_scan_variant::behind_kind::near_skipped : scored_scan_variant::behind_kind::no_test;
    t1.outer = c.test ? scored_scan_variant::outer_kind::at_least_half : scored_scan_variant::outer_kind::none;
    t1.near_band = false;
    FakeInsertion fake;
    std::vector<double> row(7, -1.0);
    EXPECT_EQ(target_search_scans::scored(set, fake.probe(), tail_of(set, 0), 0, 400, 8, 4, row, 0, t1), c.found)
        << c.x << " test " << c.test;
    if (c.found) {
      EXPECT_EQ(row[6], 1);
    }
    // A head has no parent: nothing to search from.
    EXPECT_FALSE(target_search_scans::scored(set, fake.probe(), head_of(set, 0), 0, 400, 8, 4, row, 0, t1));
  }
}

TEST_F(TargetScanTest, StrictProbesAheadAlongTheEndDirection) {
  // Tail at (0, 0, 0) leaving along -y; tree 1 crosses 6 ahead.
  Joint set = indexed({rod_table({0, 11, 0}, {0, -1, 0}, 12), rod_table({0, -6, -1}, {0, 0, 1}, 3)});
  virtual_node* tail = tail_of(set, 0);
  FakeInsertion fake;
  std::vector<double> row(7, -1.0);
  EXPECT_FALSE(target_search_scans::strict(set, fake.probe(), tail, 0, 40, 4.0, row, true, 0.0, 0, false))
      << "B = 0 looks at the end's own point only";
  ASSERT_TRUE(target_search_scans::strict(set, fake.probe(), tail, 0, 40, 4.0, row, true, 4.0, 0, false));
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[4], -1);
  EXPECT_EQ(row[5], 1);
  EXPECT_DOUBLE_EQ(row[6], 2.0) << "distance from the second probe";
  EXPECT_DOUBLE_EQ(row[3], -Joint::node_direction(set, tail, 0).dot(fake.strict_direction));
  // Direction test: a target branch across the end passes only the weak limit.
  fake.strict_direction = {1, 0, 0};
  EXPECT_FALSE(target_search_scans::strict(set, fake.probe(), tail, 0, 40, 4.0, row, true, 4.0, 0, true));
  EXPECT_TRUE(target_search_scans::strict(set, fake.probe(), tail, 0, 40, 4.0, row, false, 4.0, 0, true));
  // The excluded tree is passed over.
  EXPECT_FALSE(target_search_scans::strict(set, fake.probe(), tail, 1, 40, 4.0, row, false, 4.0, 0, false));
}

TEST_F(TargetScanTest, ToConnectLinksTheFirstOtherTreeAndHonoursMainOnly) {
  // Head at (0, 0, 0) of tree 0; tree 1 crosses 3 away (within r = 4).
  Joint set = indexed({rod_table({0, 0, 0}, {0, 1, 0}, 10), rod_table({3, 0, -1}, {0, 0, 1}, 3)});
  FakeInsertion fake;
  fake.own_tree_accepts = true;  // the nearest accepted points are the end's own
  EXPECT_TRUE(target_search_scans::to_connect(set, fake.probe(), head_of(set, 0), false));
  ASSERT_EQ(fake.links.size(), 1u);
  EXPECT_EQ(fake.links[0][0], 1);
  EXPECT_EQ(fake.links[0][3], 1) << "hangs a head";
  fake.links.clear();
  EXPECT_FALSE(target_search_scans::to_connect(set, fake.probe(), head_of(set, 0), true));
  EXPECT_TRUE(fake.links.empty());
  head_of(set, 1)->is_main = true;
  EXPECT_TRUE(target_search_scans::to_connect(set, fake.probe(), head_of(set, 0), true));
  // The scan stops at the first neighbour with a target: the nearer tree.
  Joint two = indexed({rod_table({0, 0, 0}, {0, 1, 0}, 10), rod_table({3, 0, -1}, {0, 0, 1}, 3), rod_table({-2, 0, -1}, {0, 0, 1}, 3)});
  fake.links.clear();
  EXPECT_TRUE(target_search_scans::to_connect(two, fake.probe(), head_of(two, 0), false));
  ASSERT_EQ(fake.links.size(), 1u);
  EXPECT_EQ(fake.links[0][0], 2);
  // Nothing within R: false, nothing linked.
  Joint far = indexed({rod_table({0, 0, 0}, {0, 1, 0}, 10), rod_table({9, 0, -1}, {0, 0, 1}, 3)});
  fake.links.clear();
  EXPECT_FALSE(target_search_scans::to_connect(far, fake.probe(), head_of(far, 0), false));
  EXPECT_TRUE(fake.links.empty());
}

TEST_F(TargetScanTest, NearestNodeConeAndChoice) {
  // Tail at (0, 0, 0) leaving along -y; outer 8, inner 2.
  struct Case {
    Eigen::Vector3d at;
    bool found;
  } cases[] = {
      {{5.2, -3, 0}, false},   // cosine 0.4997: outside the cone
      {{5.19, -3, 0}, true},   // cosine 0.5004: inside
      {{1.5, 0.5, 0}, true},   // inner band: no cone at all
  };
  for (const Case& c : cases) {
    Joint set = indexed({rod_table({0, 11, 0}, {0, -1, 0}, 12), rod_table(c.at - Eigen::Vector3d(0, 0, 0.25), {0, 0, 0.5}, 2)});
    FakeInsertion fake;
    fake.trees = &set.trees;
    std::vector<double> row(7, -1.0);
    virtual_node* tail = tail_of(set, 0);
    virtual_node* got = target_search_scans::nearest_node(set, fake.probe(), tail, tail->tree_id, 50, 8, 2, &row);
    EXPECT_EQ(got != nullptr, c.found) << c.at.transpose();
    if (got != nullptr) {
      EXPECT_EQ(got, head_of(set, 1));
      EXPECT_EQ(row[5], 1);
      EXPECT_EQ(row[6], 1);
    }
  }
  // An inner neighbour the check refuses is not tried by the outer test.
  Joint set = indexed({rod_table({0, 11, 0}, {0, -1, 0}, 12), rod_table({0, -1.5, -0.25}, {0, 0, 0.5}, 2)});
  FakeInsertion refusing;
  refusing.refused_trees = {1};
  std::vector<double> row(7, -1.0);
  virtual_node* tail = tail_of(set, 0);
  EXPECT_EQ(target_search_scans::nearest_node(set, refusing.probe(), tail, tail->tree_id, 50, 8, 2, nullptr),
            nullptr);
  // A failed final link reports its line and gives none.
  FakeInsertion failing;
  failing.trees = &set.trees;
  insertion_probe pr = failing.probe();
  pr.check_node = [](virtual_node*, int, int, int, int&, int&, virtual_node*&) { return false; };
  Joint ahead = indexed({rod_table({0, 11, 0}, {0, -1, 0}, 12), rod_table({0, -5, -0.25}, {0, 0, 0.5}, 2)});
  virtual_node* t2 = tail_of(ahead, 0);
  EXPECT_EQ(captured_output([&] {
              EXPECT_EQ(target_search_scans::nearest_node(ahead, pr, t2, t2->tree_id, 50, 8, 2, &row), nullptr);
            }),
            error_in_line(10014, "Joint::search_for_neareast_node"));
}

}  // namespace
