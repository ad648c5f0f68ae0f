// Debug dumps: two-point SWC markers at nodes, per-tree dumps (head marker,
// far-end marker, branch lines, structured tree) and the whole-patch SWC whose
// side series hang from their forks' lines.

#include "joint/merge_tree.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "joint/joint.h"
#include "joint/io/swc_result_file.h"
#include "joint/walk/tree_series_walk.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

bool Merge_Tree::save_marker(const virtual_node* node, std::string path) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  const Eigen::Vector3d& p = node->pos;
  out << "1 0 " << p.x() << " " << p.y() << " " << p.z() << " 0 -1\n";
  out << "2 0 " << p.x() + 0.01 << " " << p.y() + 0.01 << " " << p.z() + 0.01 << " 0 1 \n";
  return close_swc_file(out, path);
}

// The counter runs on across the heads, so line numbers stay unique in the file, while each head
// gets its own line table. The `false` differs from the main-branch files, which pass `!first` to
// hang a later series from its fork's line.
bool Merge_Tree::save_branch_lines(virtual_tree tree, const skeleton_data& skel, std::string path) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  for (virtual_node* head : tree.heads) {
    node_line_table table;
    for_each_tree_series(head, 1, [&](virtual_node* start, const std::vector<virtual_node*>& series, bool) {
      save_serias_nodes(start, series, skel, out, counter, false, table);
    });
  }
  return close_swc_file(out, path);
}

// Corners (10.7, -3.2, 5) and (20, 30, 40.9) give "10_-3_5T20_30_40", since fractions are cut
// towards zero. With fewer than two corners the tag is empty and the caller's base name stands
// alone.
std::string Merge_Tree::region_tag(const std::vector<Eigen::Vector3d>& ranges) {
  std::ostringstream tag;
  // A region read back from a state file may hold any double: a corner beyond
  // the 64-bit range, or not finite, is written as its own truncated value
  // instead of being cast.
  const auto whole = [](double v) {
    const double t = std::trunc(v);
    // The lower bound is inclusive because -2^63 fits a long long, the upper one strict because
    // 2^63 does not. NaN fails both comparisons and so takes the text route below.
    if (t >= -9223372036854775808.0 && t < 9223372036854775808.0)
      return std::to_string(static_cast<long long>(t));
    std::ostringstream text;
    text << std::fixed << std::setprecision(0) << t;
    return text.str();
  };
  if (ranges.size() < 2) return "";
  tag << whole(ranges[0].x()) << "_" << whole(ranges[0].y()) << "_" << whole(ranges[0].z()) << "T"
      << whole(ranges[1].x()) << "_" << whole(ranges[1].y()) << "_" << whole(ranges[1].z());
  return tag.str();
}

namespace {

// The per-tree files of both dump forms; `with_line` adds the structured tree.
bool dump_trees(const std::string& folder, const std::vector<virtual_tree>& trees,
                const skeleton_data& skel, int min_length, bool big_only, bool with_line) {
  if (!make_result_folder(folder)) return false;
  bool ok = true;
  // `j` numbers the trees actually written and `w` is the position in the list. If trees 0 and 2
  // pass the filters and 1 does not, the files include 0_0.swc and 1_2.swc.
  int j = 0;
  for (std::size_t w = 0; w < trees.size(); ++w) {
    const virtual_tree& tree = trees[w];
    // A `min_length` of zero or less turns this filter off, and the tree length is then not
    // computed at all.
    if (min_length > 0 && Merge_Tree::compute_tree_length(tree) < min_length) continue;
    if (big_only && !tree.is_big) continue;
    if (tree.heads.empty() || tree.heads[0] == nullptr) continue;
    virtual_node* head = tree.heads[0];
    const std::string stem = folder + "/" + std::to_string(j);
    // The save stands left of `&& ok`, so an earlier failure doesn't stop later files from being
    // tried; one failure still makes the whole result false.
    ok = Merge_Tree::save_marker(head, stem + "_head.swc") && ok;
    if (Joint::node_left_child(head) != nullptr)
      ok = Merge_Tree::save_marker(Merge_Tree::series_tail(head), stem + "_op_head.swc") && ok;
    ok = Merge_Tree::save_branch_lines(tree, skel, stem + "_" + std::to_string(w) + ".swc") && ok;
    if (with_line) ok = Merge_Tree::save_tree_new(tree, skel, stem + "_line.swc") && ok;
    ++j;
  }
  return ok;
}

}  // namespace

bool Merge_Tree::save_debug_dump(std::string base, const Joint& joint, int min_length, bool big_only) {
  // The tag is joined to `base` without a separator, so `base` must bring its own slash if the
  // region is to be a subfolder.
  return dump_trees(base + region_tag(joint.ranges), joint.trees, joint.skel, min_length, big_only, true);
}

bool Merge_Tree::save_debug_dump(std::string folder, const std::vector<virtual_tree>& trees,
                                 const skeleton_data& skel, int min_length, bool big_only) {
  return dump_trees(folder, trees, skel, min_length, big_only, false);
}

bool Joint::save_whole_patch_data_with_structure0(const skeleton_data& skel,
                                                  const std::vector<virtual_tree>& trees,
                                                  std::string path) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;
  for (const virtual_tree& tree : trees) {
    for (virtual_node* head : tree.heads) {
      if (head == nullptr) continue;
      // The fork queue and the parent-line list are served from `front`; the
      // counts say how often each node is still queued.
      std::vector<virtual_node*> queue{head};
      std::vector<int> parents{-1};
      std::unordered_map<const virtual_node*, int> queued{{head, 1}};
      std::size_t front = 0;
      WalkGuard guard("Joint::save_whole_patch_data_with_structure0");
      while (front < queue.size()) {
        guard.step();
        virtual_node* start = queue[front];
        std::vector<virtual_node*> chain;
        std::vector<virtual_node*> forks;
        Merge_Tree::collect_chain_inclusive(start, forks, chain, front == 0 ? 1 : 2);
        // Counted before the series is written, so the writer already sees these forks as queued.
        // A node new to the map starts from zero.
        for (virtual_node* f : forks) ++queued[f];
        queue.insert(queue.end(), forks.begin(), forks.end());
        const int first_parent = front < parents.size() ? parents[front] : -1;
        write_fork_list_series(start, chain, queued, skel, out, counter, parents, first_parent);
        // Lowered only after the write, so `start` still counts as queued while its own series is
        // written.
        --queued[start];
        const int line = front == 0 ? 6704 : 6718;
        ++front;
        // The `min` keeps the unsigned subtraction from wrapping when fewer parent lines than
        // served nodes exist.
        const std::size_t parents_left = parents.size() - std::min(front, parents.size());
        // Each waiting fork needs one waiting parent line: a head with two forks leaves two queue
        // entries, so two parent lines must remain. A mismatch is only printed; the walk goes on
        // and the return value is unaffected.
        if (queue.size() - front != parents_left)
          std::cout << error_in_line(line, "Joint::save_whole_patch_data_with_structure0");
      }
    }
  }
  return close_swc_file(out, path);
}
