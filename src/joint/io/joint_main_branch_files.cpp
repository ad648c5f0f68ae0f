// Result files of the big trees: all of them in one SWC file, or one file
// per tree.

#include "joint/joint.h"

#include <fstream>
#include <string>

#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "joint/walk/tree_series_walk.h"

namespace {

// Every head of the tree, each series hanging from its fork's line; the line
// counter runs on over the calls.
void write_big_tree(const virtual_tree& tree, const skeleton_data& skel, std::ostream& out, int& counter) {
  for (virtual_node* head : tree.heads) {
    Merge_Tree::node_line_table table;
    for_each_tree_series(head, 1, [&](virtual_node* start, const std::vector<virtual_node*>& series, bool first) {
      Merge_Tree::save_serias_nodes(start, series, skel, out, counter, !first, table);
    });
  }
}

}  // namespace

bool Joint::save_main_branch(std::string path, const Joint& joint) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  for (const virtual_tree& tree : joint.trees)
    if (tree.is_big) write_big_tree(tree, joint.skel, out, counter);
  return close_swc_file(out, path);
}

bool Joint::save_main_branches(std::string folder, const Joint& joint) {
  if (!make_result_folder(folder)) return false;
  bool ok = true;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (!joint.trees[i].is_big) continue;
    // The number follows the folder name directly, as the result layout has it.
    const std::string path = folder + std::to_string(i) + "_main.swc";
    std::ofstream out;
    if (!open_swc_file(path, out)) {
      ok = false;
      continue;
    }
    int counter = 1;
    write_big_tree(joint.trees[i], joint.skel, out, counter);
    ok = close_swc_file(out, path) && ok;
  }
  return ok;
}
