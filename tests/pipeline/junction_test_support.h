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
