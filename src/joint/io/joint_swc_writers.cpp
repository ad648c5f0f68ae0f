// SWC writers of trees and series. A series is written link by link: for each
// stretch of branch between two linked nodes the points from the first node up
// to (not including) the second, one line each.

#include "joint/merge_tree.h"

#include <chrono>
#include <iostream>
#include <sstream>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/io/swc_result_file.h"
#include "joint/walk/tree_series_walk.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// The branch a link runs on, or none when from or to lies outside its points.
const branch* link_branch(const std::vector<phy_tree>& trees, const seg_id& s) {
  if (s.tree < 0 || static_cast<std::size_t>(s.tree) >= trees.size()) return nullptr;
  const auto& branches = trees[static_cast<std::size_t>(s.tree)].branches;
  if (s.branch < 0 || static_cast<std::size_t>(s.branch) >= branches.size()) return nullptr;
  const branch& br = branches[static_cast<std::size_t>(s.branch)];
  const int last = static_cast<int>(br.pts.cols()) - 1;
  if (s.from < 0 || s.to < 0 || s.from > last || s.to > last) return nullptr;
  return &br;
}

// The points of a link from `from` toward `to` (excluded), the first with
// `first_parent`, each later one hanging from the line before.
void write_link_points(std::ostream& out, const branch& br, const seg_id& s, int& counter, int first_parent) {
  const int step = s.from < s.to ? 1 : -1;
  for (int k = s.from; k != s.to; k += step) {
    const auto p = br.pts.col(k);
    write_swc_line(out, counter, p.x(), p.y(), p.z(), k == s.from ? first_parent : counter - 1);
    ++counter;
  }
}

std::string address_line(const virtual_node* a, const virtual_node* b) {
  std::ostringstream line;
  line << static_cast<const void*>(a) << " " << static_cast<const void*>(b) << "\n";
  return line.str();
}

int table_line(const Merge_Tree::node_line_table& table, const virtual_node* node, int missing) {
  const auto it = table.find(node);
  return it == table.end() ? missing : it->second;
}

// The plain and offset forms: the first written line of a series is a root
// (continue flag clear) or hangs from the line of the series' start node.
void write_plain_series(virtual_node* start, const std::vector<virtual_node*>& series,
                        const skeleton_data& skel, std::ostream& out, int& counter,
                        bool continue_flag, Merge_Tree::node_line_table& table,
                        const Eigen::Vector3d* offset) {
  int first_parent = -1;
  if (continue_flag) first_parent = table_line(table, start, counter > 1 ? counter - 1 : -1);
  int last_line = -1;  // the last line written in this series
  // A node whose own point no link writes takes the last line written before
  // it in the series; before the first, the line the series hangs from, or in
  // a series hanging from nothing its first line: a fork there must not start
  // a root of its own in the middle of its tree.
  std::vector<const virtual_node*> before_first;
  auto unwritten = [&](const virtual_node* n) {
    if (last_line != -1)
      table.emplace(n, last_line);
    else if (first_parent != -1)
      table.emplace(n, first_parent);
    else
      before_first.push_back(n);
  };
  for (std::size_t i = 0; i < series.size(); ++i) {
    virtual_node* a = i == 0 ? start : series[i - 1];
    virtual_node* b = series[i];
    const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(a, b, false);
    if (s.unset()) {
      unwritten(a);
      continue;
    }
    const branch* br = link_branch(skel.phy_trees, s);
    if (br == nullptr) {
      if (offset != nullptr)
        fail_stage(error_in_line(5751, "Merge_Tree::save_serias_nodes"));
      std::cout << address_line(a, b) << error_in_line(5232, "Merge_Tree::save_serias_nodes");
      unwritten(a);
      continue;
    }
    if (s.from == s.to) {
      unwritten(a);
      continue;
    }
    table.emplace(a, counter);
    for (const virtual_node* n : before_first) table.emplace(n, counter);
    before_first.clear();
    const int step = s.from < s.to ? 1 : -1;
    for (int k = s.from; k != s.to; k += step) {
      Eigen::Vector3d p = br->pts.col(k);
      if (offset != nullptr) p += offset->cwiseProduct(offset[1]);
      const int parent = last_line == -1 ? first_parent : counter - 1;
      write_swc_line(out, counter, p.x(), p.y(), p.z(), parent);
      last_line = counter++;
    }
  }
  if (!series.empty()) unwritten(series.back());
  for (const virtual_node* n : before_first) table.emplace(n, -1);
}

}  // namespace

void Merge_Tree::save_serias_nodes(virtual_node* start, std::vector<virtual_node*> series,
                                   const skeleton_data& skel, std::ostream& out, int& counter,
                                   bool continue_flag, node_line_table& table) {
  write_plain_series(start, series, skel, out, counter, continue_flag, table, nullptr);
}

void Merge_Tree::save_serias_nodes(virtual_node* start, std::vector<virtual_node*> series,
                                   const skeleton_data& skel, std::ostream& out, int& counter,
                                   bool continue_flag, node_line_table& table,
                                   const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
  const Eigen::Vector3d offset[2] = {a, b};
  write_plain_series(start, series, skel, out, counter, continue_flag, table, offset);
}

namespace {

bool same_point(const Eigen::Matrix3Xd& run, const Eigen::Vector3d& p) {
  return run.cols() > 0 && run(0, 0) == p.x() && run(1, 0) == p.y() && run(2, 0) == p.z();
}

// Adjustment of the first parent when the first link shares no branch: the
// start's line is lowered by one where the start's own point was written as the
// line before (the start sits where its left stretch begins).
int adjust_unshared_first_parent(const skeleton_data& skel, const virtual_node* start,
                                 const virtual_node* first, int parent) {
  if (parent == -1) return parent;  // a root stays a root
  const double w = Joint::compute_node_distances(start, first, 0, 0);
  const double v = Joint::compute_node_distances(start, first, 1, 0);
  if (w == 1000.0 || v == 1000.0 || Joint::node_left_child(start) == nullptr) return parent;
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(start, 1);
  if (s.unset()) return parent;
  const Eigen::Matrix3Xd run = Merge_Tree::obtain_pts_by_branch(skel, s);
  if (w < v && same_point(run, start->pos2)) return parent - 1;
  if (w > v && same_point(run, start->pos)) return parent - 1;
  return parent;
}

// Adjustment of the first parent of a side series that leaves its start
// along rising point indices: the start's line is lowered by one where its
// side stretch lies nearer its left stretch than its parent stretch.
int adjust_rising_first_parent(const skeleton_data& skel, const virtual_node* start, int parent) {
  if (parent == -1) return parent;
  const seg_id up = Merge_Tree::obtain_seg_id_in_trees2(start, 0);
  const seg_id left = Merge_Tree::obtain_seg_id_in_trees2(start, 1);
  const seg_id right = Merge_Tree::obtain_seg_id_in_trees2(start, 2);
  if (up.unset() || left.unset() || right.unset()) return parent;
  const Eigen::Matrix3Xd pr = Merge_Tree::obtain_pts_by_branch(skel, up);
  const Eigen::Matrix3Xd lr = Merge_Tree::obtain_pts_by_branch(skel, left);
  const Eigen::Matrix3Xd rr = Merge_Tree::obtain_pts_by_branch(skel, right);
  if (pr.cols() == 0 || lr.cols() == 0 || rr.cols() == 0) return parent;
  const Eigen::Vector3d p = pr.col(0), l = lr.col(0), r = rr.col(0);
  if ((r - l).norm() > (r - p).norm()) return parent - 1;
  if (l.x() == p.x()) return parent - 1;
  return parent;
}

}  // namespace

void Merge_Tree::save_serias_nodes_new(virtual_node* start, node_line_table& table,
                                       std::vector<virtual_node*> series, const skeleton_data& skel,
                                       std::ostream& out, int& counter) {
  int first_parent = table_line(table, start, -1);
  for (std::size_t i = 0; i < series.size(); ++i) {
    virtual_node* a = i == 0 ? start : series[i - 1];
    virtual_node* b = series[i];
    const seg_id s = obtain_seg_id_in_trees2(a, b, false);
    const bool entered = i > 0 && table.emplace(a, counter).second;
    if (s.unset()) {
      if (i == 0) first_parent = adjust_unshared_first_parent(skel, start, b, first_parent);
      write_swc_line(out, counter, b->pos.x(), b->pos.y(), b->pos.z(), i == 0 ? first_parent : counter - 1);
      ++counter;
      continue;
    }
    const branch* br = link_branch(skel.phy_trees, s);
    if (br == nullptr) {
      std::cout << address_line(a, b) << error_in_line(5612, "Merge_Tree::save_serias_nodes_new");
      // The line promised to a is never written: it keeps the last one that
      // was (every earlier link of the series wrote one), not a later line.
      if (entered) table[a] = counter - 1;
      return;
    }
    if (s.from == s.to) {
      const auto p = br->pts.col(s.from);
      write_swc_line(out, counter, p.x(), p.y(), p.z(), i == 0 ? first_parent : counter - 1);
      ++counter;
      continue;
    }
    if (i == 0 && s.from < s.to && start->parent != nullptr)
      first_parent = adjust_rising_first_parent(skel, start, first_parent);
    write_link_points(out, *br, s, counter, i == 0 ? first_parent : counter - 1);
  }
}

void write_fork_list_series(virtual_node* start, const std::vector<virtual_node*>& series,
                            const std::unordered_map<const virtual_node*, int>& listed,
                            const skeleton_data& skel, std::ostream& out, int& counter,
                            std::vector<int>& fork_ids, int first_parent) {
  for (std::size_t i = 0; i < series.size(); ++i) {
    virtual_node* a = i == 0 ? start : series[i - 1];
    virtual_node* b = series[i];
    if (i > 0) {
      const auto it = listed.find(a);
      if (it != listed.end() && it->second > 0)
        fork_ids.insert(fork_ids.end(), static_cast<std::size_t>(it->second), counter);
    }
    const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(a, b, false);
    if (s.unset()) continue;
    const branch* br = link_branch(skel.phy_trees, s);
    if (br == nullptr)
      fail_stage(address_line(a, b) + error_in_line(5391, "Merge_Tree::save_serias_nodes_new"));
    if (s.from == s.to) continue;
    write_link_points(out, *br, s, counter, i == 0 ? first_parent : counter - 1);
  }
}

void Merge_Tree::save_serias_nodes_new(virtual_node* start, std::vector<virtual_node*> series,
                                       const std::vector<virtual_node*>& forks,
                                       const skeleton_data& skel, std::ostream& out, int& counter,
                                       std::vector<int>& fork_ids, int first_parent) {
  std::unordered_map<const virtual_node*, int> listed;
  for (const virtual_node* f : forks) ++listed[f];
  write_fork_list_series(start, series, listed, skel, out, counter, fork_ids, first_parent);
}

bool Joint::point_in_box(const Eigen::Vector3d& point, Eigen::Matrix<double, 2, 3> box) {
  for (int i = 0; i < 3; ++i)
    if (point[i] < box(0, i) || point[i] > box(1, i)) return false;
  return true;
}

bool Merge_Tree::save_serias_nodes_with_bound(virtual_node* start, std::vector<virtual_node*> series,
                                              const std::vector<phy_tree>& trees, std::ostream& out,
                                              int& counter, bool continue_flag,
                                              Eigen::Matrix<double, 2, 3> box, const cl_kdtree& kd_tree,
                                              bool& stop, int& stop_index, node_line_table* table) {
  // The first line of a file is a root: no line hangs from id 0.
  int first_parent = counter > 1 ? counter - 1 : -1;
  if (table != nullptr) first_parent = table_line(*table, start, first_parent);
  bool first_line = true;
  for (std::size_t i = 0; i < series.size(); ++i) {
    virtual_node* a = i == 0 ? start : series[i - 1];
    virtual_node* b = series[i];
    const seg_id s = obtain_seg_id_in_trees2(a, b, false);
    if (s.unset()) continue;
    const branch* br = link_branch(trees, s);
    if (br == nullptr) {
      std::cout << address_line(a, b) << error_in_line(5124, "Merge_Tree::save_serias_nodes_with_bound");
      continue;
    }
    bool inside = false;
    const int step = s.from < s.to ? 1 : -1;
    for (int k = s.from; k != s.to; k += step) {
      const Eigen::Vector3d p = br->pts.col(k);
      if (i == 0 && k == s.from && !continue_flag) {
        if (table != nullptr) table->emplace(a, counter);
        write_swc_line(out, counter, p.x(), p.y(), p.z(), -1);
        ++counter;
        first_line = false;
        continue;
      }
      if (!inside) inside = Joint::point_in_box(p, box);
      if (inside) {
        if (stop) return false;
        if (kd_tree.n_points > 0) {
          KnnResult nearest(1);
          kd_tree.search(p, nearest);
          if (nearest.dists[0] < 16.0) {
            stop = true;
            stop_index = static_cast<int>(i);
            return true;
          }
        }
      }
      if (table != nullptr && k == s.from) table->emplace(a, counter);  // a's own point
      write_swc_line(out, counter, p.x(), p.y(), p.z(), first_line ? first_parent : counter - 1);
      first_line = false;
      ++counter;
    }
  }
  return false;
}

namespace {

// Every series of the head's tree in the table form, with a table of its own.
void write_tree_table_form(virtual_node* head, const skeleton_data& skel, std::ostream& out, int& counter) {
  Merge_Tree::node_line_table table;
  for_each_tree_series(head, 1, [&](virtual_node* start, const std::vector<virtual_node*>& series, bool) {
    Merge_Tree::save_serias_nodes_new(start, table, series, skel, out, counter);
  });
}

}  // namespace

bool Merge_Tree::save_tree_new(virtual_tree tree, const skeleton_data& skel, std::string path) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  for (virtual_node* head : tree.heads) write_tree_table_form(head, skel, out, counter);
  return close_swc_file(out, path);
}

bool Merge_Tree::save_trees_to_folder(std::string folder, const Joint& joint, int* files) {
  if (files != nullptr) *files = 0;
  if (!make_result_folder(folder)) return false;
  bool ok = true;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    const virtual_tree& tree = joint.trees[i];
    if (tree.heads.empty() || tree.heads[0] == nullptr || !tree.heads[0]->is_main) continue;
    // A main head left alone (its fibre taken over by another main tree)
    // has no series to write: an empty file would pass for a result.
    if (counted_left(tree.heads[0]) == nullptr && counted_right(tree.heads[0]) == nullptr) continue;
    const bool written = save_tree_new(tree, joint.skel, folder + "/" + std::to_string(i) + ".swc");
    if (written && files != nullptr) ++*files;
    ok = written && ok;
  }
  return ok;
}

bool Merge_Tree::save_all_series(const skeleton_data& skel, const Joint& joint, std::string path,
                                 int min_length, int* trees) {
  if (trees != nullptr) *trees = 0;
  std::cout << "SAVE " << path << std::endl;
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  int written = 0;
  for (const virtual_tree& tree : joint.trees) {
    if (min_length > 0 && compute_tree_length(tree) < min_length) continue;
    const int first_line = counter;
    for (virtual_node* head : tree.heads) {
      node_line_table table;
      for_each_tree_series(head, 1, [&](virtual_node* start, const std::vector<virtual_node*>& series,
                                        bool head_series) {
        save_serias_nodes(start, series, skel, out, counter, !head_series, table);
      });
    }
    if (counter > first_line) ++written;
  }
  const bool ok = close_swc_file(out, path);
  if (ok && trees != nullptr) *trees = written;
  return ok;
}

bool Merge_Tree::save_timed(std::string name, const Joint& joint, int min_length, int* trees) {
  const auto begin = std::chrono::steady_clock::now();
  const bool ok = save_all_series(joint.skel, joint, name + ".swc", min_length, trees);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  std::cout << "SAVE COST TIME " << ms.count() / 1000 << "s." << std::endl;
  return ok;
}

// Every tree by its first head, table form, one table per tree.
static bool save_first_heads(const std::string& path, const skeleton_data& skel,
                             const std::vector<virtual_tree>& trees) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  for (const virtual_tree& tree : trees)
    if (!tree.heads.empty()) write_tree_table_form(tree.heads[0], skel, out, counter);
  return close_swc_file(out, path);
}

bool Merge_Tree::save_whole(std::string name, const Joint& joint) {
  const std::string path = name + joint_param().save_prefix + ".swc";
  if (!save_first_heads(path, joint.skel, joint.trees)) return false;
  std::cout << "Save " << path << " done." << std::endl;
  return true;
}

bool Merge_Tree::save_patch_trees(std::string path, const skeleton_data& skel,
                                  const std::vector<virtual_tree>& trees) {
  return save_first_heads(path, skel, trees);
}

bool Merge_Tree::save_series_list(virtual_node* node, const skeleton_data& skel, std::ofstream& file,
                                  int side) {
  int counter = 1;
  node_line_table table;
  for_each_tree_series(node, side == 1 ? 1 : 2,
                       [&](virtual_node* start, const std::vector<virtual_node*>& series, bool) {
                         save_serias_nodes(start, series, skel, file, counter, false, table);
                       });
  file.flush();
  const bool ok = static_cast<bool>(file);
  file.close();
  return ok;
}
