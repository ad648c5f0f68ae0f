/*
 * Writes one tree or a list of trees into a single swc file: open it, walk the heads of each tree,
 * close it and return whether that worked. Both public functions go through write_heads and hand
 * it the same counter by reference, so ids run on across heads and trees and never restart within
 * a file.
 */
#include "pipeline/run/snapshot_writers.h"

#include <fstream>
#include <iostream>

#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "joint/walk/tree_series_walk.h"

namespace {

void write_heads(const virtual_tree& tree, const skeleton_data& skel, std::ofstream& out, int& counter,
                 const Eigen::Vector3d* offset) {
  for (virtual_node* head : tree.heads) {
    if (head == nullptr) continue;
    // Shared by all series of one head and new for the next, so no entry carries over between
    // heads.
    Merge_Tree::node_line_table table;
    for_each_tree_series(head, 1, [&](virtual_node* start, const std::vector<virtual_node*>& series, bool first) {
      if (offset == nullptr)
        Merge_Tree::save_serias_nodes(start, series, skel, out, counter, !first, table);
      else
        Merge_Tree::save_serias_nodes(start, series, skel, out, counter, !first, table,
                                      Eigen::Vector3d::Ones(), *offset);
    });
  }
}

}  // namespace

bool save_tree_swc(const virtual_tree& tree, const skeleton_data& skel, std::string path, bool verbose) {
  if (verbose) {
    std::cout << "line " << 1315 << " " << tree.heads.size();
    for (std::size_t i = 0; i < tree.heads.size(); ++i) std::cout << " " << i;
    std::cout << std::endl;
  }
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  write_heads(tree, skel, out, counter, nullptr);
  return close_swc_file(out, path);
}

bool save_trees_swc(const skeleton_data& skel, const std::vector<virtual_tree>& trees, std::string path,
                    const std::vector<Eigen::Vector3d>& /*region*/, const Eigen::Vector3d& offset) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  // A zero offset is passed on as null, which selects the call without scale and shift. Eigen's
  // isZero has a small tolerance, so a tiny offset counts as zero too.
  const bool shifted = !offset.isZero();
  for (const virtual_tree& tree : trees) write_heads(tree, skel, out, counter, shifted ? &offset : nullptr);
  return close_swc_file(out, path);
}
