/*
 * Finds the slot of a point in a branch's ordered node list, works out which bounding node is the
 * parent side, and enters a new node at a slot. A found place feeds the pair functions, whose two
 * nodes then pass the refusal tests before they are oriented. All these steps only read the nodes
 * and the branch. The branch changes in the entering step alone, which trusts the slot it is
 * given, so the list must not change between placing and entering.
 */
#include "joint/edit/insertion_place.h"

#include <iostream>

#include "joint/building/branch_node_slot.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"

insertion_place place_on_branch(const std::vector<branch>& branches, int branch_index, int point,
                                int min_entries, int line, const char* where) {
  insertion_place place;
  if (branch_index < 0 || static_cast<std::size_t>(branch_index) >= branches.size()) return place;
  const branch& br = branches[static_cast<std::size_t>(branch_index)];
  const int last_point = static_cast<int>(br.pts.cols()) - 1;
  if (point < 0 || point > last_point) return place;
  const auto& entries = br.branch_nodes;
  if (static_cast<int>(entries.size()) < min_entries) return place;
  int slot = -1;
  switch (find_branch_slot(entries, point, last_point, slot)) {
    case BranchSlot::no_room:
      return place;
    case BranchSlot::too_far:
      std::cout << error_in_line(line, where);
      return place;
    case BranchSlot::found:
      break;
  }
  place.found = true;
  place.slot = slot;
  place.count = static_cast<int>(entries.size());
  // The place points into the caller's branches, so it is valid only while that vector is neither
  // resized nor destroyed.
  place.br = &br;
  // A point on a node (other than the branch's last point) is judged one on.
  place.point = point;
  // With a node at point 12 on a branch ending at 40, point 12 becomes 13. The last point stays as
  // it is, since one further would lie off the branch.
  if (slot > 0 && entries[static_cast<std::size_t>(slot - 1)].second == point && point != last_point)
    place.point = point + 1;
  return place;
}

std::pair<virtual_node*, virtual_node*> segment_pair(const insertion_place& place) {
  const auto& entries = place.br->branch_nodes;
  virtual_node* before = entries[static_cast<std::size_t>(place.slot - 1)].first;
  virtual_node* after = entries[static_cast<std::size_t>(place.slot)].first;
  // At most one of the two is replaced and the ids are not compared again, so the pair returned
  // may still span two trees.
  if (before->tree_id != after->tree_id) {
    if (before->partner != nullptr)
      before = before->partner;
    else if (after->partner != nullptr)
      after = after->partner;
  }
  return {before, after};
}

// Needs at least two entries, as count - 2 would otherwise fall before the list.
std::pair<virtual_node*, virtual_node*> last_pair(const insertion_place& place) {
  const auto& entries = place.br->branch_nodes;
  return {entries[static_cast<std::size_t>(place.count - 2)].first,
          entries[static_cast<std::size_t>(place.count - 1)].first};
}

namespace {

bool lists(const virtual_node* parent, const virtual_node* child) {
  return parent->left == child || parent->right == child;
}

// Rules 1 and 2: the after node is the parent side when the before node
// hangs on it, and the other way round.
bool orient_linked(virtual_node* before, virtual_node* after, pair_orientation& out) {
  // A link recorded on one side only is enough here, and out stays untouched when neither order is
  // linked.
  if (before->parent == after || lists(after, before)) {
    out.p = after;
    out.c = before;
    return true;
  }
  if (after->parent == before || lists(before, after)) {
    out.p = before;
    out.c = after;
    return true;
  }
  return false;
}

bool is_twin(const virtual_node* n) { return n->cross_twin || n->copy_twin; }

}  // namespace

pair_orientation orient_pair(virtual_node* before, virtual_node* after, bool any_partner) {
  pair_orientation out;
  bool linked = orient_linked(before, after, out);
  if (!linked) {
    const bool before_stands_in = any_partner ? before->partner != nullptr : is_twin(before);
    const bool after_stands_in = any_partner ? after->partner != nullptr : is_twin(after);
    // The after node's partner is tried only when the before node offers none; a failed try
    // through the before node ends the search. On success p or c is the partner, not the node
    // passed in.
    if (before_stands_in && before->partner != nullptr)
      linked = orient_linked(before->partner, after, out);
    else if (after_stands_in && after->partner != nullptr)
      linked = orient_linked(before, after->partner, out);
  }
  if (!linked) {
    out.status = pair_orientation::not_linked;
    return out;
  }
  // A pair linked through the child's parent pointer alone ends up not_listed, because neither
  // slot of the parent names the child.
  out.status = lists(out.p, out.c) ? pair_orientation::ok : pair_orientation::not_listed;
  return out;
}

void print_unlinked_pair(const virtual_node* before, const virtual_node* after) {
  for (const virtual_node* n : {before, after})
    std::cout << "{ " << n->tree_id << " " << n->tree_idx << " " << n->branch_idx << " " << n->pt_idx << "}\n";
}

int segment_refusal_code(const virtual_node* head, const virtual_node* before, const virtual_node* after) {
  // Both the tree id and the head index must match, so a node with the same tree id under another
  // head is not the head's own.
  auto own = [&](const virtual_node* n) {
    return n->tree_id == head->tree_id && n->head_index == head->head_index;
  };
  // One own node is enough for -6, and this test comes first, so it wins over -9. A single twin
  // among the two nodes is no refusal.
  if (own(before) || own(after)) return -6;
  if (head->cross_twin || (before->cross_twin && after->cross_twin)) return -9;
  return 0;
}

bool first_node_open(const virtual_node* f, const virtual_node* head, int& target_code) {
  if (f->tree_id == head->tree_id) {
    // The code is f's tree id here too, although the answer is no, so the code alone does not tell
    // whether the node is open.
    target_code = f->tree_id;
    return false;
  }
  if (f->parent == nullptr || (f->left != nullptr && f->right != nullptr)) {
    target_code = -2;
    return false;
  }
  target_code = f->tree_id;
  return true;
}

bool judge_segment(const virtual_node* head, std::pair<virtual_node*, virtual_node*> pair, bool any_partner,
                   int unlinked_line, int unlisted_line, const char* where, int& target_code, pair_orientation& o) {
  // A refusal leaves o unset, while an orientation failure or a success leaves target_code as the
  // caller had it.
  const int refusal = segment_refusal_code(head, pair.first, pair.second);
  if (refusal != 0) {
    target_code = refusal;
    return false;
  }
  o = orient_pair(pair.first, pair.second, any_partner);
  if (o.status == pair_orientation::not_linked) {
    if (unlinked_line != 0) {
      print_unlinked_pair(pair.first, pair.second);
      std::cout << error_in_line(unlinked_line, where);
    }
    return false;
  }
  if (o.status == pair_orientation::not_listed) {
    if (unlisted_line != 0) std::cout << error_in_line(unlisted_line, where);
    return false;
  }
  return true;
}

void enter_placed_node(branch& br, int tree_index, int branch_index, int slot, int point, virtual_node* node) {
  auto& entries = br.branch_nodes;
  entries.insert(entries.begin() + slot, {node, point});
  // Starts past the new node, whose own ordinal is not set here. Entering at slot 2 of a four-node
  // list raises the ordinals of the old nodes 2 and 3 to 3 and 4.
  for (std::size_t j = static_cast<std::size_t>(slot) + 1; j < entries.size(); ++j) {
    virtual_node* later = entries[j].first;
    // A node can lie on two branches with an ordinal for each, so the branch decides which one
    // moves; if both name this branch, only the first does.
    if (later->tree_idx == tree_index && later->branch_idx == branch_index)
      ++later->pos_idx;
    else if (later->tree_idx2 == tree_index && later->branch_idx2 == branch_index)
      ++later->pos_idx2;
  }
  // The position list can be shorter than the node list, so the slot is capped: slot 3 with two
  // positions appends at index 2.
  const std::size_t at = std::min(static_cast<std::size_t>(slot), br.cross_pos_v.size());
  br.cross_pos_v.insert(br.cross_pos_v.begin() + static_cast<std::ptrdiff_t>(at), point);
  // cross_pos_v lists the keys of cross_pos; keep the two in step.
  br.cross_pos.emplace(point, -1);
}

int point_on_shared_branch(const virtual_node* node, const virtual_node* other) {
  // The order of the arguments matters, since from is taken as the end at the first node.
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(node, other, false);
  return s.tree == -1 ? -1 : s.from;
}
