#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/target_search_scans.h"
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
  int checks = 0;
  std::vector<std::vector<int>> links;  // (t, b, p, mode) of each link

  bool decide(virtual_node* end, int t, int p, int& target, int& flag) {
    ++checks;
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
      node = nullptr;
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

Eigen::MatrixXd rod(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int points) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < points; ++i) {
    pts.push_back(start + i * step);
    parents.push_back(i == 0 ? -1 : i);
  }
  return swc_table(pts, parents);
}

// A: 41 points on x (tree 0); B: a rod on +y whose head lies g above A's
// point 20 and whose fibre leaves the head toward it (tree 1).
Joint t_approach(double g) {
  Joint set = build_joint({rod({0, 0, 0}, {1, 0, 0}, 41), rod({20, g, 0}, {0, 1, 0}, 16)});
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
    Joint set = build_joint({rod({0, 0, 0}, {1, 0, 0}, 41), rod({20, 3, 0}, {0, -1, 0}, 2),
                             rod({20, 2, 0}, {0, 1, 0}, 14)});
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
    Joint set = build_joint({rod({0, 0, 0}, {0, 1, 0}, 12), rod({x1, y1, -1}, {0, 0, 1}, 3),
                             rod({x2, y2, -1}, {0, 0, 1}, 3)});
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
  Joint set = build_joint({rod({0, 0, 0}, {0, 1, 0}, 5), rod({6, 0, 0}, {0, 0, 1}, 2),
                           rod({0, -5, 0}, {0, 0, 1}, 2)});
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
  Joint far = build_joint({rod({0, 0, 0}, {0, 1, 0}, 3), rod({40, 0, 0}, {0, 0, 1}, 2)});
  ASSERT_TRUE(Joint::combine_data_new(far));
  std::vector<double> row2(7, -1.0);
  EXPECT_FALSE(target_search_scans::distance_only(far, fake.probe(), head_of(far, 0), 0, 400, 50, 4, row2));

  // Two trees past it: the line, no exit, no target.
  Joint two = build_joint({rod({0, 0, 0}, {0, 1, 0}, 3), rod({40, 0, 0}, {0, 0, 1}, 2),
                           rod({-40, 0, 0}, {0, 0, 1}, 2)});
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

}  // namespace
