#pragma once
// Shared pieces of the junction-correction tests: polyline tables, indexed
// sets with main trees marked, and the invariants every pass keeps.

#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

// An SWC table built from straight runs of unit steps.
class Table {
public:
  // n points from `start` along `step`; the first hangs on id `parent`
  // (0: a root), the others each on the one before.
  void run(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int n, int parent) {
    for (int i = 0; i < n; ++i) {
      m_points.push_back(start + i * step);
      m_parents.push_back(i == 0 ? (parent == 0 ? -1 : parent) : static_cast<int>(m_points.size()) - 1);
    }
  }
  Eigen::MatrixXd table() const { return swc_table(m_points, m_parents); }

private:
  std::vector<Eigen::Vector3d> m_points;
  std::vector<int> m_parents;
};

// The trees of the tables, indexed for searches, the listed ones main.
inline Joint make_set(const std::vector<Eigen::MatrixXd>& tables, const std::vector<int>& main_trees) {
  Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(100)});
  index_joint(joint);
  for (int t : main_trees) joint.trees[static_cast<std::size_t>(t)].heads[0]->is_main = true;
  return joint;
}

// The T-touch: tree 0 a trunk along x with a fork at (20, 0, 0) whose side
// arm runs -y; tree 1 a rod coming down -y to its tip at (20, 3, 0). Both
// main; further tables (main when listed) follow as trees 2, ...
inline Joint t_touch(const std::vector<Eigen::MatrixXd>& more = {}, std::vector<int> main_trees = {0, 1}) {
  Table t0;
  t0.run({0, 0, 0}, {1, 0, 0}, 41, 0);
  t0.run({20, -1, 0}, {0, -1, 0}, 15, 21);
  std::vector<Eigen::MatrixXd> tables{t0.table(), rod_table({20, 30, 0}, {0, -1, 0}, 28)};
  tables.insert(tables.end(), more.begin(), more.end());
  return make_set(tables, main_trees);
}

// On a T-touch set, the fork's side arm handed over to tree 1's tip by hand
// and the trees renumbered, except that the arm's end still names tree 0: the
// state a hand-over leaves when tree ids are not updated. Searches accept the
// arm through the fork's partner; insertions, which take only twins for
// partners, refuse it.
inline void hand_over_without_renumbering(Joint& joint) {
  virtual_node* fork = joint.trees[0].nodes[1];
  virtual_node* end = counted_right(fork);
  virtual_node* copy = copy_node(fork);
  fork->right = nullptr;
  link_left(copy, end);
  link_left(joint.trees[1].nodes.back(), copy);
  Joint::Update_all_nodes(joint.trees, "");
  end->tree_id = 0;
}

inline std::vector<std::string> lines_of(const std::string& console) {
  std::vector<std::string> out;
  std::istringstream in(console);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// An error line as lines_of gives it (without its line end).
inline std::string error_text(int line, const std::string& where) {
  std::string text = error_in_line(line, where);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}
