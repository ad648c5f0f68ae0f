// Reading a patch file into phy_trees: the number table, its cut into one
// table per tree (each checked and renumbered 1..m), the pieces kept inside
// the patch region, the move to global coordinates and the node trees.

#include "pipeline/patch/process.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline/run/snapshot_writers.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

bool read_swc_matrix(std::string path, Eigen::MatrixXd& table, std::vector<int>* lines, bool* read_whole) {
  if (read_whole != nullptr) *read_whole = false;
  std::ifstream in(path);
  if (!in) return false;
  std::vector<double> numbers;
  std::vector<int> number_lines;
  std::string text;
  int line_no = 0;
  bool stopped = false;
  while (!stopped && std::getline(in, text)) {
    ++line_no;
    std::istringstream tokens(text);
    std::string token;
    while (tokens >> token) {
      const char* begin = token.c_str();
      char* end = nullptr;
      errno = 0;
      const double v = std::strtod(begin, &end);
      // A token counts only when it is one finite number as a whole.
      if (end == begin || *end != '\0' || !std::isfinite(v) || errno == ERANGE) {
        std::cout << yellow << path << " line " << line_no << ": \"" << token
                  << "\" is not a number; reading stops there." << reset << std::endl;
        stopped = true;
        break;
      }
      numbers.push_back(v);
      number_lines.push_back(line_no);
    }
  }
  if (numbers.size() % 7 != 0) {
    std::cout << "swc load error : " << path << std::endl;
    return false;
  }
  if (read_whole != nullptr) *read_whole = !stopped;
  const Eigen::Index cols = static_cast<Eigen::Index>(numbers.size() / 7);
  table.resize(7, cols);
  if (lines != nullptr) lines->clear();
  for (Eigen::Index c = 0; c < cols; ++c) {
    for (Eigen::Index r = 0; r < 7; ++r) table(r, c) = numbers[static_cast<std::size_t>(7 * c + r)];
    if (lines != nullptr) lines->push_back(number_lines[static_cast<std::size_t>(7 * c)]);
  }
  return true;
}

namespace {

// Renumbers the tree table columns s..e-1 to ids 1..m in file order and checks
// that it is one tree: unique ids, every parent inside it, no cycle. On a fault
// returns false with `why` naming the file line.
bool renumber_tree_table(Eigen::MatrixXd& tree, const std::vector<int>& lines, Eigen::Index s,
                         const std::string& path, std::string& why) {
  const Eigen::Index m = tree.cols();
  auto fault = [&](Eigen::Index c, const std::string& what) {
    std::ostringstream text;
    text << path << " line " << lines[static_cast<std::size_t>(s + c)] << ": " << what;
    why = text.str();
    std::cout << yellow << why << "; the patch is skipped." << reset << std::endl;
    return false;
  };
  std::unordered_map<double, Eigen::Index> column_of;
  for (Eigen::Index c = 0; c < m; ++c)
    if (!column_of.emplace(tree(0, c), c).second) return fault(c, "id repeated");
  std::vector<Eigen::Index> parent(static_cast<std::size_t>(m), -1);
  for (Eigen::Index c = 1; c < m; ++c) {
    const auto found = column_of.find(tree(6, c));
    if (found == column_of.end()) return fault(c, "parent outside its tree");
    if (found->second == c) return fault(c, "point is its own parent");
    parent[static_cast<std::size_t>(c)] = found->second;
  }
  // Every column must climb to column 0; a climb longer than m is a cycle.
  std::vector<char> reaches(static_cast<std::size_t>(m), 0);
  reaches[0] = 1;
  for (Eigen::Index c = 1; c < m; ++c) {
    std::vector<Eigen::Index> path_up;
    Eigen::Index p = c;
    while (!reaches[static_cast<std::size_t>(p)] && static_cast<Eigen::Index>(path_up.size()) <= m) {
      path_up.push_back(p);
      p = parent[static_cast<std::size_t>(p)];
    }
    if (!reaches[static_cast<std::size_t>(p)]) return fault(c, "parents form a cycle");
    for (Eigen::Index q : path_up) reaches[static_cast<std::size_t>(q)] = 1;
  }
  // Depth-first preorder with the children of a point in ascending id order:
  // the file order of a well-formed table, whatever order the lines came in.
  std::vector<std::vector<Eigen::Index>> children(static_cast<std::size_t>(m));
  for (Eigen::Index c = 1; c < m; ++c) children[static_cast<std::size_t>(parent[static_cast<std::size_t>(c)])].push_back(c);
  for (auto& list : children)
    std::sort(list.begin(), list.end(), [&](Eigen::Index a, Eigen::Index b) { return tree(0, a) < tree(0, b); });
  Eigen::MatrixXd ordered(7, m);
  std::vector<Eigen::Index> new_id(static_cast<std::size_t>(m), 0);
  std::vector<Eigen::Index> stack{0};
  Eigen::Index next = 0;
  while (!stack.empty()) {
    const Eigen::Index c = stack.back();
    stack.pop_back();
    new_id[static_cast<std::size_t>(c)] = next + 1;
    ordered.col(next) = tree.col(c);
    ordered(0, next) = static_cast<double>(next + 1);
    ordered(6, next) = c == 0 ? -1.0 : static_cast<double>(new_id[static_cast<std::size_t>(parent[static_cast<std::size_t>(c)])]);
    ++next;
    const auto& list = children[static_cast<std::size_t>(c)];
    for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(*it);
  }
  tree = std::move(ordered);
  return true;
}

// Appends the branch list as a phy_tree, then the branches split off a
// crowded short parent, each as a tree of its own (checked the same way).
void append_phy_tree(std::vector<phy_tree>& trees, std::vector<branch> piece) {
  std::vector<std::vector<branch>> queue;
  queue.push_back(std::move(piece));
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].empty()) continue;
    std::vector<std::vector<branch>> split = Merge_Tree::split_crowded_branches(queue[i]);
    if (queue[i].size() == 1 && queue[i][0].pts.cols() == 1)
      std::cout << error_in_line(817, "PROCESS::load_in_tree");
    const int id = static_cast<int>(trees.size());
    trees.emplace_back(std::move(queue[i]), id);
    for (std::vector<branch>& s : split) queue.push_back(std::move(s));
  }
}

}  // namespace

bool PROCESS::load_patch_trees(std::string patch_dir, std::string patch_name, std::vector<Eigen::Vector3d> region,
                               std::vector<phy_tree>& trees, bool with_region) {
  trees.clear();
  skip_reason.clear();
  patch_empty = false;
  const std::string stem = patch_name.empty() ? patch_name : patch_name.substr(0, patch_name.size() - 1);
  const std::string path = patch_dir + stem + ".swc";
  Eigen::MatrixXd table;
  std::vector<int> lines;
  {
    std::ifstream probe(path);
    if (!probe) {
      skip_reason = "no file";
      return false;
    }
  }
  bool read_whole = false;
  if (!read_swc_matrix(path, table, &lines, &read_whole)) {
    skip_reason = "swc load error";
    return false;
  }
  std::vector<Eigen::Index> starts;
  for (Eigen::Index c = 0; c < table.cols(); ++c)
    if (table(6, c) == -1.0) starts.push_back(c);
  starts.push_back(table.cols());

  // Every table is checked before any is turned into branches, so a refused
  // patch leaves nothing behind.
  std::vector<Eigen::MatrixXd> tables;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const Eigen::Index s = starts[k];
    Eigen::MatrixXd tree = table.middleCols(s, starts[k + 1] - s);
    if (!renumber_tree_table(tree, lines, s, path, skip_reason)) return false;
    tables.push_back(std::move(tree));
  }
  try {
    for (Eigen::MatrixXd& tree : tables) {
      if (with_region)
        load_in_tree(tree, trees, region);
      else
        load_in_tree(tree, trees);
    }
  } catch (const StageError& e) {
    trees.clear();
    skip_reason = path + ": " + e.what();
    return false;
  }
  Eigen::Index kept = 0;
  for (const phy_tree& t : trees)
    for (const branch& b : t.branches) kept += b.pts.cols();
  if (kept > 9) return true;
  trees.clear();
  skip_reason = "9 points or fewer inside the region";
  if (!read_whole) {
    skip_reason += " (reading stopped at a word that is not a number)";
    return false;
  }
  // Read whole: a cell that holds only what its neighbours keep.
  patch_empty = true;
  skip_reason = table.cols() == 0 ? std::string("empty: the file holds no point")
                                  : "empty: " + std::to_string(kept) + " of " + std::to_string(table.cols()) +
                                        " points lie inside its region (10 are needed)";
  std::cout << yellow << "patch " << stem << " is " << skip_reason << reset << std::endl;
  return false;
}

bool PROCESS::load_in_tree(Eigen::MatrixXd table, std::vector<phy_tree>& trees, std::vector<Eigen::Vector3d> region) {
  if (table.cols() < 2) {
    std::cout << yellow << "error in 826 PROCESS::load_in_tree" << reset << "\n";
    return true;
  }
  std::vector<std::vector<branch>> pieces;
  Merge_Tree::build_tree_structure2(table, pieces, region);
  for (std::vector<branch>& piece : pieces)
    if (!piece.empty()) append_phy_tree(trees, std::move(piece));
  return true;
}

bool PROCESS::load_in_tree(Eigen::MatrixXd table, std::vector<phy_tree>& trees) {
  if (table.cols() < 2) {
    std::cout << error_in_line(795, "PROCESS::load_in_tree");
    return false;
  }
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(table, branches);
  if (branches.empty()) {
    std::cout << error_in_line(784, "PROCESS::load_in_tree");
    return false;
  }
  append_phy_tree(trees, std::move(branches));
  return true;
}

void PROCESS::shift_branches(std::vector<phy_tree>& trees, const Eigen::Vector3d& offset) {
  for (phy_tree& t : trees)
    for (branch& b : t.branches) b.pts.colwise() += offset;
}

void PROCESS::build_trees(std::vector<virtual_tree>& trees, skeleton_data& skel, std::vector<Eigen::Vector3d> box,
                          bool snapshot, std::string patch_res_path) {
  trees.clear();
  const bool fork_resolution = joint_param().full_route;
  for (phy_tree& pt : skel.phy_trees) {
    const bool multi = pt.branches.size() > 1;
    virtual_node* root = Merge_Tree::build_binary_tree_structure(pt.branches, multi, box);
    if (root == nullptr) continue;
    if (!fork_resolution) {
      trees.emplace_back(root);
      continue;
    }
    // Each parentless node of the resolved tree heads a tree of its own.
    const virtual_tree resolved = Merge_Tree::modify_skeletons(skel, root, multi ? 1 : 0);
    for (virtual_node* head : resolved.heads)
      if (head != nullptr && head->parent == nullptr) trees.emplace_back(head);
  }
  for (std::size_t i = 0; i < trees.size(); ++i) {
    Merge_Tree::Update_nodes(trees[i], static_cast<int>(i), std::string());
    Merge_Tree::insert_tree_nodes(skel, trees[i]);
    Merge_Tree::set_parent2(trees[i]);
    if (snapshot) save_tree_swc(trees[i], skel, patch_res_path + "/trees_iter/" + std::to_string(i) + ".swc", false);
  }
  Merge_Tree::check_structures(trees);
  Update_all_nodes(trees);
}
