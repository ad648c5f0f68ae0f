// Branch node lists and tree consistency: every branch keeps the nodes lying on
// it (branch::branch_nodes, sorted by point index); these operations keep that
// view in step with the node trees and check the trees for states the joining
// operations must not leave behind.

#include "joint/joint.h"
#include "joint/merge_tree.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <unordered_map>

#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

// Keeps the list sorted by point and free of duplicates. With entries at 3 and 8, point 5 stops
// the walk at 8 and goes in before it; a second node at 8 is refused through fail_stage. The
// ordinals stored in the nodes are not adjusted here.
void Merge_Tree::insert_node(phy_tree& tree, virtual_node* node, int branch_index, int point) {
  auto& entries = tree.branches.at(static_cast<std::size_t>(branch_index)).branch_nodes;
  auto it = entries.begin();
  for (; it != entries.end(); ++it) {
    if (it->second == point) fail_stage(error_in_line(2009, "Merge_Tree::insert_node"));
    if (it->second > point) break;
  }
  entries.insert(it, {node, point});
}

// A node is entered once for its first attachment and again for its second, unless branch_idx2 is
// -1. Calling this twice for the same tree would meet its own entries and fail on the repeated
// point.
void Merge_Tree::insert_tree_nodes(skeleton_data& skel, const virtual_tree& tree) {
  for (virtual_node* node : tree.nodes) {
    insert_node(skel.phy_trees.at(static_cast<std::size_t>(node->tree_idx)), node, node->branch_idx,
                node->pt_idx);
    if (node->branch_idx2 != -1)
      insert_node(skel.phy_trees.at(static_cast<std::size_t>(node->tree_idx2)), node,
                  node->branch_idx2, node->pt_idx2);
  }
}

namespace {

// The text is put together first and written in one go. The coordinates are left out when the node
// has no ranges.
void print_not_in_branch(const virtual_node* node, int line) {
  std::ostringstream out;
  if (!node->ranges.empty())
    for (int i = 0; i < 3; ++i) out << node->ranges[0][i] << "\n";
  out << red << "node not in branch." << reset << "\n";
  out << error_in_line(line, "Merge_Tree::remove_node_from_branch");
  std::cout << out.str();
}

}  // namespace

// The attachment argument selects which set of indices is used, 0 for the first and anything else
// for the second; tree has to be the tree that set refers to. A node that cannot be found is
// reported on the console and nothing is changed.
void Merge_Tree::remove_node_from_branch(virtual_node* node, phy_tree& tree, int attachment) {
  const int tree_index = attachment == 0 ? node->tree_idx : node->tree_idx2;
  const int branch_index = attachment == 0 ? node->branch_idx : node->branch_idx2;
  if (branch_index < 0 || static_cast<std::size_t>(branch_index) >= tree.branches.size()) {
    print_not_in_branch(node, 4770);
    return;
  }
  branch& br = tree.branches[static_cast<std::size_t>(branch_index)];
  auto& entries = br.branch_nodes;
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [node](const auto& e) { return e.first == node; });
  if (found == entries.end()) {
    print_not_in_branch(node, 4788);
    return;
  }
  // The position is kept as a number because erasing invalidates the iterator, and the same
  // position is needed for cross_pos_v afterwards.
  const std::size_t i = static_cast<std::size_t>(found - entries.begin());
  // Nodes behind the removed one move up a place, so their ordinals drop by one: after removing A
  // from A, B, C, those of B and C are each one lower. A later node may lie on this branch by
  // either attachment, so both tree and branch are compared before choosing pos_idx or pos_idx2.
  for (std::size_t k = i + 1; k < entries.size(); ++k) {
    virtual_node* later = entries[k].first;
    if (later->tree_idx == tree_index && later->branch_idx == branch_index)
      --later->pos_idx;
    else if (later->tree_idx2 == tree_index && later->branch_idx2 == branch_index)
      --later->pos_idx2;
  }
  entries.erase(found);
  // The list of positions may be shorter than the list of nodes, hence the size test. The entry in
  // cross_pos is looked up by the value in cross_pos_v, so it must go before that value is erased.
  if (br.cross_pos_v.size() > i) {
    // The node position goes from both views of the branch's positions.
    br.cross_pos.erase(br.cross_pos_v[i]);
    br.cross_pos_v.erase(br.cross_pos_v.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Takes the node out of the branch lists only. Its own tree and branch indices stay as they were,
// so a second call would report it as not in the branch.
void Merge_Tree::detach_node(virtual_node* node, skeleton_data& skel) {
  if (node->tree_idx != -1)
    remove_node_from_branch(node, skel.phy_trees.at(static_cast<std::size_t>(node->tree_idx)), 0);
  if (node->tree_idx2 != -1)
    remove_node_from_branch(node, skel.phy_trees.at(static_cast<std::size_t>(node->tree_idx2)), 1);
}

// Trees without nodes are kept; only those with exactly one go. counter is increased, not reset,
// so it can total several calls.
void Merge_Tree::remove_single_node_trees(std::vector<virtual_tree>& trees, skeleton_data& skel,
                                          int& counter) {
  std::vector<int> single;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    Update_nodes(trees[i], static_cast<int>(i), "");
    if (trees[i].nodes.size() != 1) continue;
    single.push_back(static_cast<int>(i));
    detach_node(trees[i].nodes[0], skel);
    ++counter;
  }
  // Erasing waits until the loop is over, as the collected indices refer to the list as it was.
  Joint::erase_trees(trees, single);
}

// Drops trees that no longer stand alone: those without a head, and those whose head has become
// the left or right child of another node. A head without a parent keeps its tree. More than one
// head, or a parent that does not link back to the head, is an inconsistency and ends in
// fail_stage before anything is erased.
void Merge_Tree::update_tree_headers(std::vector<virtual_tree>& trees) {
  std::vector<int> absorbed;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const virtual_tree& tree = trees[i];
    if (tree.heads.size() > 1) fail_stage(error_in_line(6261, "Merge_Tree::update_tree_headers"));
    if (tree.heads.empty() || tree.heads[0] == nullptr) {
      absorbed.push_back(static_cast<int>(i));
      continue;
    }
    const virtual_node* head = tree.heads[0];
    if (head->parent == nullptr) continue;
    if (head->parent->left == head || head->parent->right == head) {
      absorbed.push_back(static_cast<int>(i));
      continue;
    }
    fail_stage(error_in_line(6279, "Merge_Tree::update_tree_headers"));
  }
  Joint::erase_trees(trees, absorbed);
}

// A child reached from a node that is not its parent gets that node as parent2. All links are
// cleared in a first pass, since clearing inside the second would wipe out links just set. If
// several such nodes share a child, the last one in tree.nodes remains.
void Merge_Tree::set_parent2(virtual_tree& tree) {
  for (virtual_node* node : tree.nodes) node->parent2 = nullptr;
  for (virtual_node* node : tree.nodes) {
    if (node->left != nullptr && node->left->parent != node) node->left->parent2 = node;
    if (node->right != nullptr && node->right->parent != node) node->right->parent2 = node;
  }
}

// The new element may make the vector reallocate, so references to trees already in it must not be
// used afterwards.
void Joint::push_tree(std::vector<virtual_tree>& trees, virtual_tree&& tree) {
  trees.push_back(std::move(tree));
}

// Returns the first node within 4 points, which need not be the nearest: with nodes at 10 and 16,
// point 14 gives the one at 10. Between nodes, a point further off gives null. Past the last node
// the reach is longer, up to 19 points: with the last at 30, point 38 still gives it, while 50
// prints an error and gives null.
virtual_node* Joint::check_if_node(const phy_tree& tree, int branch_index, int point) {
  if (branch_index < 0 || static_cast<std::size_t>(branch_index) >= tree.branches.size()) return nullptr;
  const auto& entries = tree.branches[static_cast<std::size_t>(branch_index)].branch_nodes;
  if (entries.empty()) return nullptr;
  for (const auto& entry : entries) {
    if (std::abs(point - entry.second) <= 4) return entry.first;
    if (entry.second > point) return nullptr;
  }
  if (point - entries.back().second >= 20) {
    std::cout << error_in_line(7342, "Joint::check_if_node");
    return nullptr;
  }
  return entries.back().first;
}

// Partners must point at each other. The result is true or the call ends in fail_stage, so there
// is no false to handle.
bool Merge_Tree::check_pair_node(const std::vector<virtual_tree>& trees) {
  for (const virtual_tree& tree : trees)
    for (const virtual_node* node : tree.nodes)
      if (node != nullptr && node->partner != nullptr && node->partner->partner != node)
        fail_stage(error_in_line(639, "Merge_Tree::check_pair_node"));
  return true;
}

// Reports nodes that occur more than once, within a tree or across trees, and carries on without
// stopping the stage.
void Merge_Tree::check_structures(const std::vector<virtual_tree>& trees) {
  std::unordered_map<const virtual_node*, std::pair<int, int>> seen;
  for (std::size_t t = 0; t < trees.size(); ++t) {
    const auto& nodes = trees[t].nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      // emplace leaves an existing entry alone, so a third occurrence is again reported against
      // the first place.
      const auto inserted = seen.emplace(nodes[k], std::pair<int, int>(static_cast<int>(t), static_cast<int>(k)));
      if (inserted.second) continue;
      const std::pair<int, int> first = inserted.first->second;
      // The earlier place as a right-aligned column, the new one beside it.
      const int width = static_cast<int>(std::max(std::to_string(first.first).size(),
                                                  std::to_string(first.second).size()));
      std::ostringstream out;
      out << std::setw(width) << first.first << "\n"
          << std::setw(width) << first.second << " " << t << " " << k << "\n";
      out << error_in_line(614, "Merge_Tree::check_structures");
      std::cout << out.str();
    }
  }
}

namespace {

// The new twin of `source` at an x crossing: made from its branch and ordinal
// with `parent`, it takes the source's attachments, positions and region. A
// partner the source had before is released, so partners stay mutual.
virtual_node* make_cross_twin(virtual_node* source, virtual_node* parent, int partner_line,
                              const char* where) {
  // The twin starts with the given parent, while its left and right links are not copied from the
  // source; re_pair_x_cross sets them.
  virtual_node* twin = node_arena().make(source->branch_idx, source->pos_idx, parent);
  if (source->partner != nullptr) {
    std::cout << error_in_line(partner_line, where);
    // The old partner is released only if it still points back, so a pairing it has since made
    // with another node is not broken.
    if (source->partner->partner == source) source->partner->partner = nullptr;
  }
  twin->cross_twin = true;
  source->cross_twin = true;
  twin->partner = source;
  source->partner = twin;
  twin->branch_idx2 = source->branch_idx2;
  twin->pos_idx2 = source->pos_idx2;
  twin->pos = source->pos;
  twin->pos2 = source->pos2;
  twin->pt_idx = source->pt_idx;
  twin->pt_idx2 = source->pt_idx2;
  twin->ranges = source->ranges;
  twin->tree_idx = source->tree_idx;
  twin->tree_idx2 = source->tree_idx2;
  twin->tree_id = source->tree_id;
  twin->pt_ptr = source->pt_ptr;
  twin->pt_ptr2 = source->pt_ptr2;
  return twin;
}

// Steps 1 to 7 shared by both re-pairings; returns false (nothing changed) when
// a has no side series or its reversal is refused. `detached` receives the old
// far end of a's side series when it became a new head.
bool re_pair_x_cross(virtual_node* a, virtual_node* b, int mode, int line_a, int line_b,
                     const char* where, virtual_node*& detached) {
  // Cleared first so that the caller has a defined value on the early returns as well.
  detached = nullptr;
  // Read before the reversal, after which r is treated as the node above a: the twin gets r as its
  // parent and takes over a's place among r's children.
  virtual_node* r = a->right;
  if (r == nullptr) return false;
  bool refused = false;
  detached = Merge_Tree::reverse_down(a, &refused);
  // The callers also return at once on false, so a value left in detached is not used.
  if (refused) return false;

  virtual_node* ta = make_cross_twin(a, r, line_a, where);
  if (r->left == a)
    r->left = ta;
  else
    r->right = ta;
  a->right = nullptr;

  virtual_node* tb = make_cross_twin(b, ta, line_b, where);
  ta->left = tb;
  // Splits b's two series between b and its twin. With L on the left and R on the right, mode 1
  // leaves L with b and gives R to the twin; any other mode gives L to the twin and moves R to b's
  // left. Either way b ends with nothing on its right.
  if (mode == 1) {
    tb->left = b->right;
    // A child whose parent is some other node keeps it; only a child that hung on b is moved to
    // the twin.
    if (tb->left != nullptr && tb->left->parent == b) tb->left->parent = tb;
  } else {
    tb->left = b->left;
    if (tb->left != nullptr && tb->left->parent == b) tb->left->parent = tb;
    b->left = b->right;
  }
  b->right = nullptr;
  return true;
}

}  // namespace

// The detached far end becomes a tree of its own in joint.trees, so references to elements of that
// vector may be invalid after a true result. False means no re-pairing took place. a and b must
// not be null.
bool Merge_Tree::process_x_cross_nodes2(virtual_node* a, virtual_node* b, Joint& joint, int mode) {
  virtual_node* detached = nullptr;
  if (!re_pair_x_cross(a, b, mode, 4580, 4613, "Merge_Tree::process_x_cross_nodes2", detached))
    return false;
  if (detached != nullptr) Joint::push_tree(joint.trees, virtual_tree(detached));
  return true;
}

// Here the detached end stays in the same tree as an additional head. update_tree_headers fails on
// a tree with more than one head, so the heads have to be separated before it runs.
bool Merge_Tree::process_x_cross_nodes(virtual_node* a, virtual_node* b, virtual_tree& tree, int mode) {
  virtual_node* detached = nullptr;
  if (!re_pair_x_cross(a, b, mode, 4666, 4699, "Merge_Tree::process_x_cross_nodes", detached))
    return false;
  if (detached != nullptr) tree.heads.push_back(detached);
  return true;
}
