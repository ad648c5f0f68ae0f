#pragma once
// What the stress driver checks after a run and after each edit step. Each
// check returns the faults it found as text lines (empty: clean).

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint_kit/joint_kit.h"
#include "pipeline/patch_grid_generator.h"

namespace stress {

namespace fs = std::filesystem;

// A result SWC file read strictly: every line that is not empty or "#" has
// seven numbers, ids are unique, coordinates finite and inside `box` (with a
// margin), and every parent is -1 or a line written earlier in the same tree
// (after the last root). `roots` gets the number of roots.
inline std::vector<std::string> check_swc_file(const fs::path& path, const Eigen::Vector3d& box_hi, int* roots = nullptr,
                                               std::size_t* line_count = nullptr) {
  std::vector<std::string> faults;
  std::ifstream in(path);
  if (!in) return {path.string() + ": cannot be opened"};
  std::string text;
  std::set<long> ids_in_tree;
  std::set<long> all_ids;
  int root_count = 0;
  std::size_t lines = 0, number = 0;
  while (std::getline(in, text)) {
    ++number;
    if (text.empty() || text[0] == '#') continue;
    std::istringstream line(text);
    long id = 0, parent = 0;
    double type = 0, x = 0, y = 0, z = 0, r = 0;
    std::ostringstream where;
    where << path.string() << ":" << number << ": ";
    if (!(line >> id >> type >> x >> y >> z >> r >> parent)) {
      faults.push_back(where.str() + "not seven numbers: " + text);
      continue;
    }
    ++lines;
    if (!all_ids.insert(id).second) faults.push_back(where.str() + "id used twice");
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || x < -30 || y < -30 || z < -30 ||
        x > box_hi.x() + 30 || y > box_hi.y() + 30 || z > box_hi.z() + 30)
      faults.push_back(where.str() + "point outside the grid: " + text);
    if (parent == -1) {
      ++root_count;
      ids_in_tree.clear();
    } else if (ids_in_tree.count(parent) == 0) {
      faults.push_back(where.str() + "parent not earlier in its tree: " + text);
    }
    ids_in_tree.insert(id);
    if (faults.size() > 20) break;
  }
  if (roots != nullptr) *roots = root_count;
  if (line_count != nullptr) *line_count = lines;
  return faults;
}

// The kit's set invariants over every node the set lists (no node in two
// trees, first heads roots, partners mutual) and its written-node check (no
// first head has a second child, the writers' walk reaches every listed node
// once), plus the links themselves: walking each tree from its heads meets
// no node twice, each child names its parent, reaches no node another tree
// listed and reaches every node its own list holds.
inline std::vector<std::string> check_set(const Joint& joint, const std::string& step) {
  std::vector<std::string> faults;
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    expect_set_invariants(joint, all_tree_nodes(joint));
    expect_every_node_written(joint);
  }
  for (int i = 0; i < results.size() && i < 10; ++i)
    faults.push_back(step + ": " + results.GetTestPartResult(i).message());

  std::map<const virtual_node*, std::size_t> owner;
  for (std::size_t t = 0; t < joint.trees.size(); ++t)
    for (const virtual_node* n : joint.trees[t].nodes) owner.emplace(n, t);
  for (std::size_t t = 0; t < joint.trees.size() && faults.size() < 20; ++t) {
    std::set<const virtual_node*> seen;
    std::vector<const virtual_node*> stack;
    for (const virtual_node* h : joint.trees[t].heads)
      if (h != nullptr && h->parent == nullptr) stack.push_back(h);
    while (!stack.empty() && faults.size() < 20) {
      const virtual_node* n = stack.back();
      stack.pop_back();
      if (!seen.insert(n).second) {
        faults.push_back(step + ": tree " + std::to_string(t) + " reaches a node twice (a cycle or a shared child)");
        break;
      }
      const auto it = owner.find(n);
      if (it != owner.end() && it->second != t)
        faults.push_back(step + ": tree " + std::to_string(t) + " reaches a node listed in tree " +
                         std::to_string(it->second));
      for (const virtual_node* child : {n->left.get(), n->right.get()}) {
        if (child == nullptr) continue;
        if (child->parent != n)
          faults.push_back(step + ": tree " + std::to_string(t) + ": a child does not name its parent");
        stack.push_back(child);
      }
    }
    std::size_t unreached = 0;
    for (const virtual_node* n : joint.trees[t].nodes) unreached += seen.count(n) == 0 ? 1 : 0;
    if (unreached > 0)
      faults.push_back(step + ": tree " + std::to_string(t) + " lists " + std::to_string(unreached) +
                       " nodes its heads do not reach");
  }
  return faults;
}

}  // namespace stress

namespace stress {

// Points hashed by voxel cell for near-point queries.
class PointGrid {
public:
  explicit PointGrid(double cell) : m_cell(cell) {}
  void add(const Eigen::Vector3d& p) { m_cells[key(p)].push_back(p); }
  bool near(const Eigen::Vector3d& p, double dist) const {
    const auto k = key(p);
    const int reach = static_cast<int>(std::ceil(dist / m_cell));
    for (int dx = -reach; dx <= reach; ++dx)
      for (int dy = -reach; dy <= reach; ++dy)
        for (int dz = -reach; dz <= reach; ++dz) {
          const auto it = m_cells.find({k[0] + dx, k[1] + dy, k[2] + dz});
          if (it == m_cells.end()) continue;
          for (const Eigen::Vector3d& q : it->second)
            if ((q - p).norm() <= dist) return true;
        }
    return false;
  }

private:
  std::array<long, 3> key(const Eigen::Vector3d& p) const {
    return {static_cast<long>(std::floor(p.x() / m_cell)), static_cast<long>(std::floor(p.y() / m_cell)),
            static_cast<long>(std::floor(p.z() / m_cell))};
  }
  double m_cell;
  std::map<std::array<long, 3>, std::vector<Eigen::Vector3d>> m_cells;
};

// Points of an SWC file (no checks: check_swc_file has made them).
inline std::vector<Eigen::Vector3d> swc_points(const fs::path& path) {
  std::vector<Eigen::Vector3d> points;
  std::ifstream in(path);
  for (std::string text; std::getline(in, text);) {
    std::istringstream line(text);
    double id, type, x, y, z;
    if (line >> id >> type >> x >> y >> z) points.emplace_back(x, y, z);
  }
  return points;
}

// Data the run invented or lost: result points far (over 6) from every
// input point, and long input fibres (over 150 points, at least 30 inside
// the traced region) of which under 60 in 100 points lie within 6
// of a result point.
inline std::vector<std::string> check_coverage(const std::vector<patch_gen::Fibre>& fibres,
                                               const std::vector<Eigen::Vector3d>& result,
                                               const Eigen::Vector3d& region_hi) {
  std::vector<std::string> faults;
  PointGrid input(8), output(8);
  for (const auto& f : fibres)
    for (const Eigen::Vector3d& p : f.points) input.add(p);
  for (const Eigen::Vector3d& p : result) output.add(p);
  int invented = 0;
  for (const Eigen::Vector3d& p : result) {
    if (!input.near(p, 6) && ++invented <= 3) {
      std::ostringstream s;
      s << "result point (" << p.transpose() << ") lies far from every input point";
      faults.push_back(s.str());
    }
  }
  for (std::size_t i = 0; i < fibres.size(); ++i) {
    const auto& pts = fibres[i].points;
    if (pts.size() <= 150) continue;
    int inside = 0, covered = 0;
    for (const Eigen::Vector3d& p : pts) {
      if ((p.array() < 20).any() || (p.array() > region_hi.array() - 20).any()) continue;
      ++inside;
      covered += output.near(p, 6) ? 1 : 0;
    }
    if (inside >= 30 && covered * 10 < inside * 6)
      faults.push_back("fibre " + std::to_string(i) + " is lost in part: " + std::to_string(covered) + " of " +
                       std::to_string(inside) + " points near the result");
  }
  return faults;
}

}  // namespace stress
