/*
 * Implements the copying, checking and printing of the joining stage's records. A node position is
 * reached in two steps, an ordinal into cross_pos_v and then the column of pts stored there, and
 * both accessors pass through check_ordinal before they touch the matrix. cross_pos_v is derived
 * from cross_pos, so code that edits the map has to call rebuild_cross_pos_v before ordinals are
 * used again. Skeleton sets share their kd-tree on copy and on move, while copy_node takes a fresh
 * node from the arena and ties it to its source as a partner.
 */
#include "joint/model/joint_records.h"

#include <iostream>
#include <sstream>

#include "joint/model/erase_index_list.h"
#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// The ordinal check of the two node-position accessors: prints the branch's ids
// and the ordinal, then the method's error line.
void check_ordinal(const branch& b, int i, int line, const char* where) {
  if (i >= 0 && static_cast<std::size_t>(i) < b.cross_pos_v.size()) {
    // The stored column is tested as well as the ordinal, because cross_pos_v is kept apart from
    // pts: with 10 points, a stored 10 is refused even when its ordinal is in range.
    const int column = b.cross_pos_v[static_cast<std::size_t>(i)];
    if (column >= 0 && column < b.pts.cols()) return;
  }
  std::ostringstream text;
  text << "branch id " << b.branch_id << " tree id " << b.tree_id << "\n"
       << i << " " << b.cross_pos_v.size() << "\n"
       << error_in_line(line, where);
  fail_stage(text.str());
}

}  // namespace

Eigen::Vector3d branch::node_pos(int i) const {
  check_ordinal(*this, i, 44, "branch::node_pos");
  return pts.col(cross_pos_v[static_cast<std::size_t>(i)]);
}

const double* branch::node_pos_pointer(int i) const {
  check_ordinal(*this, i, 57, "branch::node_pos_pointer");
  // Matrix3Xd keeps its columns one after another, three doubles each, so point 4 starts 12
  // doubles in.
  return pts.data() + 3 * static_cast<Eigen::Index>(cross_pos_v[static_cast<std::size_t>(i)]);
}

void branch::rebuild_cross_pos_v() {
  cross_pos_v.clear();
  cross_pos_v.reserve(cross_pos.size());
  // A std::map iterates by ascending key, so no sort is needed: keys 9, 0 and 4 come out as 0, 4,
  // 9, and ordinal 1 then means point 4.
  for (const auto& entry : cross_pos) cross_pos_v.push_back(entry.first);
}

phy_tree::phy_tree(std::vector<branch> branch_list, int id)
    : branches(std::move(branch_list)), tree_id(id) {
  // The loop has to use the member, since branch_list has already been moved from.
  for (branch& b : branches) b.tree_id = id;
}

// The kd-tree pointer is copied, not moved, so the source keeps its share; tree_num and patch_xyz
// stay behind in it too.
skeleton_data::skeleton_data(skeleton_data&& other) noexcept
    : pts(std::move(other.pts)),
      ids(std::move(other.ids)),
      tree_num(other.tree_num),
      patch_xyz(other.patch_xyz),
      phy_trees(std::move(other.phy_trees)),
      kd_tree(other.kd_tree) {}

skeleton_data& skeleton_data::assign(const skeleton_data& other) {
  if (this == &other) return *this;
  pts = other.pts;
  ids = other.ids;
  tree_num = other.tree_num;
  patch_xyz = other.patch_xyz;
  phy_trees = other.phy_trees;
  kd_tree = other.kd_tree;
  return *this;
}

skeleton_data& skeleton_data::move_assign(skeleton_data& other) noexcept {
  if (this == &other) return *this;
  // Swapping needs no allocation, which suits noexcept, and leaves this object's old points and
  // ids in the source until that is destroyed or reused.
  pts.swap(other.pts);
  ids.swap(other.ids);
  phy_trees = std::move(other.phy_trees);
  tree_num = other.tree_num;
  patch_xyz = other.patch_xyz;
  kd_tree = other.kd_tree;
  return *this;
}

virtual_node* copy_node(virtual_node* source) {
  virtual_node* copy = node_arena().make();
  copy->tree_idx = source->tree_idx;
  copy->branch_idx = source->branch_idx;
  copy->pos_idx = source->pos_idx;
  copy->pt_idx = source->pt_idx;
  copy->tree_idx2 = source->tree_idx2;
  copy->branch_idx2 = source->branch_idx2;
  copy->pos_idx2 = source->pos_idx2;
  copy->pt_idx2 = source->pt_idx2;
  copy->pos = source->pos;
  copy->pos2 = source->pos2;
  // Only the addresses are copied, so both nodes refer to the same doubles and neither owns them.
  copy->pt_ptr = source->pt_ptr;
  copy->pt_ptr2 = source->pt_ptr2;
  copy->ranges = source->ranges;
  // A former partner would otherwise still name the source while the source
  // names the copy: twin walks would then pair three nodes.
  if (source->partner != nullptr && source->partner->partner == source)
    source->partner->partner = nullptr;
  // If A was paired with B, copying A into C ends with B unpaired and A and C naming each other.
  source->partner = copy;
  copy->partner = source;
  return copy;
}

void erase_items_by_index(std::vector<int>& items, std::vector<int> indices) {
  erase_at_index_list(items, std::move(indices), "erase_items_by_index");
}

std::ostream& print_branch(std::ostream& os, branch b) {
  os << "branch infos: {" << std::endl;
  os << "tree id " << b.tree_id << std::endl;
  os << "branch id " << b.branch_id << std::endl;
  os << "pt num : " << b.pts.cols() << std::endl;
  os << "head info " << b.head_tail_info[0].first << " " << b.head_tail_info[0].second << std::endl;
  os << "tail info " << b.head_tail_info[1].first << " " << b.head_tail_info[1].second << std::endl;
  os << "}" << std::endl;
  return os;
}
