// Bound ends and tree-id checks: re-rooting a tree at an end that lies at the
// faces of the patch region (so it can be followed from outside in), the tree
// id at a point of a branch, removal of stale branch node entries and the
// count of all nodes.

#include "joint/joint.h"

#include <iostream>
#include <unordered_set>

#include "joint/building/branch_node_slot.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"

namespace {

bool near_faces(const Joint& joint, const virtual_node* node) {
  return Joint::check_node_near_bound(node, joint.ranges, Eigen::Vector3d(10, 10, 10));
}

// The end a side series offers: its far end, or its one node.
virtual_node* side_candidate_end(virtual_node* side) {
  return Joint::node_left_child(side) != nullptr ? Merge_Tree::series_tail(side) : side;
}

// Turns the path above `end` round so that `end` becomes parentless with its
// former parent as first child.
void lead_with(virtual_node* end) {
  virtual_node* former_parent = end->parent;
  Merge_Tree::climb_to_head(end);
  end->left = former_parent;
  end->parent = nullptr;
  if (former_parent != nullptr) former_parent->parent = end;
}

}  // namespace

bool Joint::check_bound_ends(Joint& joint, int tree_index) {
  virtual_tree& tree = joint.trees.at(static_cast<std::size_t>(tree_index));
  if (tree.heads.empty() || tree.heads[0] == nullptr) return false;
  virtual_node* head = tree.heads[0];

  virtual_node* main_end = Merge_Tree::series_tail(head);
  if (main_end != nullptr && near_faces(joint, main_end)) {
    lead_with(main_end);
    tree.heads[0] = main_end;
    return true;
  }

  std::vector<virtual_node*> forks, chain;
  Merge_Tree::collect_chain(head, forks, chain, 1);
  virtual_node* chosen = nullptr;
  int qualifying = 0;
  for (virtual_node* fork : forks) {
    virtual_node* side = node_right_child(fork);
    if (side == nullptr) continue;
    if (!near_faces(joint, side_candidate_end(side))) continue;
    ++qualifying;
    chosen = fork;
  }
  if (qualifying != 1) return false;

  virtual_node* fork = chosen;
  virtual_node* side = fork->right;
  virtual_node* above = fork->parent;
  virtual_node* new_head = side;
  if (node_left_child(side) != nullptr) {
    new_head = Merge_Tree::series_tail(side);
    lead_with(new_head);
  } else {
    side->parent = nullptr;
  }
  // The fork now continues the side series; its upper part hangs from it.
  Merge_Tree::climb_to_head(fork);
  above->parent = fork;
  fork->right = above;
  fork->parent = side;
  side->left = fork;
  tree.heads[0] = new_head;
  return true;
}

bool Joint::check_real_tree_id(int& tree_id, int branch_index, int point,
                               const std::vector<branch>& branches) {
  if (branch_index < 0 || static_cast<std::size_t>(branch_index) >= branches.size()) return false;
  const branch& br = branches[static_cast<std::size_t>(branch_index)];
  const auto& entries = br.branch_nodes;
  const int m = static_cast<int>(entries.size());
  if (m == 0) return false;
  int slot = 0;
  switch (find_branch_slot(entries, point, static_cast<int>(br.pts.cols()) - 1, slot)) {
    case BranchSlot::no_room:
      return false;
    case BranchSlot::too_far:
      std::cout << error_in_line(3011, "Joint::check_real_tree_id");
      return false;
    case BranchSlot::found:
      break;
  }
  if (slot == 0) {
    tree_id = entries.front().first->tree_id;
    return true;
  }
  if (slot == m) {
    tree_id = entries.back().first->tree_id;
    return true;
  }
  const virtual_node* before = entries[static_cast<std::size_t>(slot - 1)].first;
  const virtual_node* after = entries[static_cast<std::size_t>(slot)].first;
  const bool linked = before->parent == after || after->parent == before;
  if (!linked || before->tree_id != after->tree_id) return false;
  tree_id = before->tree_id;
  return true;
}

void Joint::remove_stale_branch_nodes(Joint& joint) {
  Update_all_nodes(joint.trees, "");
  std::vector<virtual_node*> all;
  collect_all_nodes(all, joint.trees);
  if (all.empty()) return;
  const std::unordered_set<const virtual_node*> live(all.begin(), all.end());
  std::vector<virtual_node*> stale;
  for (const phy_tree& tree : joint.skel.phy_trees)
    for (const branch& br : tree.branches)
      for (const auto& entry : br.branch_nodes)
        if (live.count(entry.first) == 0) stale.push_back(entry.first);
  // Collected first: detaching edits the lists being walked. A junction node
  // is listed on two branches but detached once.
  std::unordered_set<const virtual_node*> done;
  for (virtual_node* node : stale)
    if (done.insert(node).second) Merge_Tree::detach_node(node, joint.skel);
}

int Joint::count_all_nodes(const Joint& joint) {
  std::vector<virtual_node*> all;
  collect_all_nodes(all, joint.trees);
  return static_cast<int>(all.size());
}
