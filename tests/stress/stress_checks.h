#pragma once
// What the stress driver checks after a run and after each edit step. Each
// check returns the faults it found as text lines (empty: clean).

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
// trees, first heads roots, partners mutual), plus the links themselves:
// walking each tree from its heads meets no node twice, each child names
// its parent, and reaches no node another tree listed.
inline std::vector<std::string> check_set(const Joint& joint, const std::string& step) {
  std::vector<std::string> faults;
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
    expect_set_invariants(joint, all_tree_nodes(joint));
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
      for (const virtual_node* child : {n->left, n->right}) {
        if (child == nullptr) continue;
        if (child->parent != n)
          faults.push_back(step + ": tree " + std::to_string(t) + ": a child does not name its parent");
        stack.push_back(child);
      }
    }
  }
  return faults;
}

}  // namespace stress
