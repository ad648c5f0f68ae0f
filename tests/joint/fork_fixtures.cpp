/*
 * Builds point tables with known fork geometry and turns them into linked trees. A trunk along +x
 * is laid first, the arms are appended behind it, and both lists go to swc_table. Parent ids count
 * from 1 in the order the points were added, so the order of the arms decides every id after the
 * trunk. build_fork_tree then passes the table through build_joint and picks out the nodes around
 * the fork.
 */
#include "fork_fixtures.h"

#include <gtest/gtest.h>

#include "joint_kit/joint_kit.h"

std::vector<Eigen::Vector3d> ray(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int n) {
  std::vector<Eigen::Vector3d> points;
  for (int k = 1; k <= n; ++k) points.push_back(start + k * step);
  return points;
}

namespace {

// Appends an arm whose first point hangs on id `on`.
void append_arm(std::vector<Eigen::Vector3d>& points, std::vector<int>& parents,
                const std::vector<Eigen::Vector3d>& arm, int on) {
  // After the push the size is the new point's own id, so size - 1 is the point before it: behind
  // a 15-point trunk the arm gets ids 16, 17, ... and parents 15, 16, ...
  for (std::size_t k = 0; k < arm.size(); ++k) {
    points.push_back(arm[k]);
    parents.push_back(k == 0 ? on : static_cast<int>(points.size()) - 1);
  }
}

void trunk(int trunk_points, std::vector<Eigen::Vector3d>& points, std::vector<int>& parents) {
  for (int i = 0; i < trunk_points; ++i) {
    points.emplace_back(i, 0, 0);
    // Point i has id i + 1, so the id of the point before it is i; -1 marks the root.
    parents.push_back(i == 0 ? -1 : i);
  }
}

}  // namespace

Eigen::MatrixXd trunk_table(int trunk_points, const std::vector<side_arm>& arms) {
  std::vector<Eigen::Vector3d> points;
  std::vector<int> parents;
  trunk(trunk_points, points, parents);
  for (const side_arm& arm : arms)
    append_arm(points, parents, ray(Eigen::Vector3d(arm.at, 0, 0), arm.step, arm.points), arm.at + 1);
  return swc_table(points, parents);
}

Eigen::MatrixXd fork_table(int parent_points, const std::vector<Eigen::Vector3d>& first_arm,
                           const std::vector<Eigen::Vector3d>& side_arm) {
  std::vector<Eigen::Vector3d> points;
  std::vector<int> parents;
  trunk(parent_points, points, parents);
  append_arm(points, parents, first_arm, parent_points);
  append_arm(points, parents, side_arm, parent_points);
  return swc_table(points, parents);
}

Eigen::MatrixXd fork_table(int parent_points, const Eigen::Vector3d& first_step, int first_points,
                           const Eigen::Vector3d& side_step, int side_points) {
  // The fork's x is one less than its id, since x starts at 0 and ids at 1.
  const Eigen::Vector3d fork(parent_points - 1, 0, 0);
  return fork_table(parent_points, ray(fork, first_step, first_points), ray(fork, side_step, side_points));
}

std::vector<Eigen::Vector3d> wide_region() {
  return {Eigen::Vector3d(-1000, -1000, -1000), Eigen::Vector3d(1000, 1000, 1000)};
}

ForkTree build_fork_tree(const Eigen::MatrixXd& table) {
  ForkTree t;
  t.set = build_joint({table}, wide_region());
  t.head = t.set.trees.at(0).heads.at(0);
  t.fork = Joint::node_left_child(t.head);
  EXPECT_NE(t.fork, nullptr);
  // EXPECT does not stop the function, so without this return a missing fork would be passed on as
  // a null node; first and side stay null.
  if (t.fork == nullptr) return t;
  t.first = Joint::node_left_child(t.fork);
  t.side = Joint::node_right_child(t.fork);
  EXPECT_NE(t.first, nullptr);
  EXPECT_NE(t.side, nullptr);
  return t;
}
