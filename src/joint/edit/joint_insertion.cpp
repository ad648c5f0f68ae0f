// Hanging a tree's head into another tree's branch: the check and node forms
// that judge a place, and the link that performs it.

#include "joint/joint.h"

#include <iostream>
#include <sstream>

#include "joint/edit/insertion_place.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// The shared decision of the check and node forms. `node` (when given) gets
// the bounding node nearer to the point; the node form prints its lines.
bool judge_place(const std::vector<branch>& branches, virtual_node* head, int branch_index, int point, int& target_code,
                 int& head_flag, virtual_node** node) {
  // Passing node selects the node form, which changes the line numbers given to the helpers and
  // whether a bounding node is reported. A refusal writes neither *node nor head_flag here, though
  // target_code may already hold a tree id.
  const bool node_form = node != nullptr;
  const char* where = "Joint::insert_new_node_0";
  const insertion_place place = place_on_branch(branches, branch_index, point, 2, node_form ? 7237 : 8153, where);
  if (!place.found) return false;
  const auto& entries = place.br->branch_nodes;
  std::pair<virtual_node*, virtual_node*> pair;
  // The slot is the index of the first entry after the point: 0 means before the first node and
  // count means past the last. With entries at points 10, 30 and 60, point 40 gives slot 2,
  // between entries 1 and 2.
  if (place.slot == 0) {
    virtual_node* f = entries.front().first;
    if (!first_node_open(f, head, target_code)) return false;
    head_flag = -1;
    if (node_form) *node = f;
    return true;
  }
  if (place.slot == place.count) {
    virtual_node* l = entries.back().first;
    if (l->tree_id == head->tree_id) {
      target_code = l->tree_id;
      return false;
    }
    // A root, or a node with a free counted child slot, is accepted as it is. head_flag becomes 1
    // only for the root; the other accepted places give -1. A node with a parent and two counted
    // children falls through to the last pair.
    if (l->parent == nullptr || Joint::node_left_child(l) == nullptr || Joint::node_right_child(l) == nullptr) {
      target_code = l->tree_id;
      head_flag = l->parent == nullptr ? 1 : -1;
      if (node_form) *node = l;
      return true;
    }
    pair = last_pair(place);
  } else {
    pair = segment_pair(place);
  }
  pair_orientation o;
  if (!judge_segment(head, pair, false, node_form ? 7450 : 0, node_form ? 7487 : 0, where, target_code, o))
    return false;
  target_code = o.p->tree_id;
  head_flag = -1;
  if (node_form) {
    // The node with the smaller distance along the branch is reported, and a tie goes to the
    // child. With p = 10 and c = 30, point 18 gives the parent (8 < 12) and point 20 gives the
    // child.
    const int p = point_on_shared_branch(o.p, o.c);
    const int c = point_on_shared_branch(o.c, o.p);
    *node = std::abs(p - place.point) < std::abs(c - place.point) ? o.p : o.c;
  }
  return true;
}

Eigen::Vector3d branch_point(const branch& br, int point) { return br.pts.col(point); }

// Points are stored as consecutive columns of three doubles, so point 4 starts at double 12. The
// address stays usable only while br.pts keeps its storage.
const double* branch_point_address(const branch& br, int point) { return br.pts.data() + 3 * point; }

// old_child must be one of the two children, because anything not found on the left is taken to be
// on the right. The caller has already returned on a not_listed pair.
void replace_child(virtual_node* parent, virtual_node* old_child, virtual_node* new_child) {
  if (parent->left == old_child)
    parent->left = new_child;
  else
    parent->right = new_child;
}

}  // namespace

bool Joint::insert_new_node_0(const std::vector<branch>& branches, virtual_node* head, int /*tree_index*/,
                              int branch_index, int point, virtual_node* /*extra*/, int /*mode*/, int& target_code,
                              int& head_flag) {
  return judge_place(branches, head, branch_index, point, target_code, head_flag, nullptr);
}

bool Joint::insert_new_node_0(const std::vector<branch>& branches, virtual_node* head, int /*tree_index*/,
                              int branch_index, int point, virtual_node* /*extra*/, int /*mode*/, int& target_code,
                              int& head_flag, virtual_node*& node) {
  virtual_node* found = nullptr;
  const bool ok = judge_place(branches, head, branch_index, point, target_code, head_flag, &found);
  // On a refusal the caller's node keeps its old value.
  if (ok) node = found;
  return ok;
}

// Links h below a node of the branch, directly, by splicing h between two nodes, or through a new
// node. Only links and place records are set here; the joined tree is reported in tree_id, and
// this function does not itself renumber h's nodes.
bool Joint::insert_new_node_1(std::vector<branch>& branches, virtual_node* h, int tree_index, int branch_index,
                              int point, virtual_node* /*extra*/, int mode, int& tree_id) {
  const char* where = "Joint::insert_new_node_1";
  const insertion_place place = place_on_branch(branches, branch_index, point, 2, 7541, where);
  if (!place.found) return false;
  branch& br = branches[static_cast<std::size_t>(branch_index)];
  const auto& entries = br.branch_nodes;
  std::pair<virtual_node*, virtual_node*> pair;
  if (place.slot == 0) {
    virtual_node* f = entries.front().first;
    if (f->tree_id == h->tree_id || f->parent == nullptr) return false;
    // The raw slots are tested, so even a link that does not count keeps its slot occupied.
    if (f->left == nullptr)
      f->left = h;
    else if (f->right == nullptr)
      f->right = h;
    else
      return false;
    h->parent = f;
    tree_id = f->tree_id;
    return true;
  }
  if (place.slot == place.count) {
    virtual_node* l = entries.back().first;
    if (l->tree_id == h->tree_id) return false;
    // The judging forms accept a root past the end with head_flag 1, but this call does not link
    // to it.
    if (l->parent == nullptr) {
      std::cout << error_in_line(7634, where);
      return false;
    }
    // Past the last node only mode 1 may link. Its tests use counted children, so a first-child
    // pointer that does not count is overwritten by h.
    if (mode != 1) return false;
    if (node_left_child(l) == nullptr) {
      l->left = h;
      h->parent = l;
      tree_id = l->tree_id;
      return true;
    }
    if (node_right_child(l) == nullptr) {
      l->right = h;
      h->parent = l;
      tree_id = l->tree_id;
      return true;
    }
    pair = last_pair(place);
  } else {
    pair = segment_pair(place);
  }
  virtual_node* b = pair.first;
  virtual_node* a = pair.second;
  if (segment_refusal_code(h, b, a) != 0) return false;
  // If a bounding node already lists h, only the parent link is set. No node is made and tree_id
  // keeps the caller's value.
  for (virtual_node* n : {b, a}) {
    if (n->left == h || n->right == h) {
      h->parent = n;
      return true;
    }
  }
  // Every refusal is decided here, before the tail is turned and before a
  // node is made, so a refused call changes nothing.
  const pair_orientation o = orient_pair(b, a, false);
  if (o.status == pair_orientation::not_linked) {
    print_unlinked_pair(b, a);
    std::cout << error_in_line(7861, where);
    return false;
  }
  if (o.status == pair_orientation::not_listed) {
    // Turning a tail leaves its second child alone, so a fork now is a fork
    // after the turn.
    if (node_right_child(h) != nullptr) std::cout << error_in_line(7951, where);
    return false;
  }
  virtual_node* p = o.p;
  virtual_node* c = o.c;
  if (mode == 0) {
    // The tail leads its former series: the path above it is turned, then
    // its own parent and first links change places.
    Merge_Tree::climb_to_head(h);
    virtual_node* old_parent = h->parent;
    // This parent is provisional: both endings below overwrite it with p or m. What matters is
    // that h->left now leads to the former parent, which becomes the series hanging from h.
    h->parent = h->left;
    h->left = old_parent;
  }
  const int a_point = place.point;
  // A head already shared with a second branch place cannot take this one
  // too: spliced in without it, the branch's stretch around the place would
  // no longer be reachable, so it hangs on a new node instead.
  const bool second_place_free = h->tree_idx2 == -1 || (h->tree_idx2 == tree_index && h->branch_idx2 == branch_index &&
                                                       h->pt_idx2 == a_point);
  if (node_right_child(h) == nullptr && second_place_free) {
    replace_child(p, c, h);
    h->parent = p;
    // h's series must move to the right slot before c takes the left one, or it would be lost. The
    // order p, c becomes p, h, c, with h's former first child as the side series.
    h->right = h->left;
    h->left = c;
    c->parent = h;
    tree_id = p->tree_id;
    // A head already recorded at this very place is relinked but not entered in the branch a
    // second time.
    if (h->tree_idx2 != -1) return true;
    h->tree_idx2 = tree_index;
    h->branch_idx2 = branch_index;
    h->pos_idx2 = place.slot;
    h->pt_idx2 = a_point;
    h->pos2 = branch_point(br, a_point);
    h->pt_ptr2 = branch_point_address(br, a_point);
    enter_placed_node(br, tree_index, branch_index, place.slot, a_point, h);
    return true;
  }
  // The stretch is looked up while p and c are still linked directly. Without one, the new node
  // takes the caller's tree and branch numbers.
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(p, c, false);
  virtual_node* m = node_arena().make(branch_index, place.slot, a_point, nullptr, branch_point(br, a_point));
  m->tree_idx = s.tree != -1 ? s.tree : tree_index;
  m->branch_idx = s.tree != -1 ? s.branch : branch_index;
  m->pt_ptr = branch_point_address(br, a_point);
  replace_child(p, c, m);
  m->parent = p;
  // The branch's own series continues through the first slot and h hangs as the side series, so h
  // may keep both of its children.
  m->left = c;
  m->right = h;
  c->parent = m;
  h->parent = m;
  tree_id = p->tree_id;
  enter_placed_node(br, tree_index, branch_index, place.slot, a_point, m);
  return true;
}

bool Joint::insert_new_node_1_by_row(Joint& joint, virtual_node* head, const std::vector<double>& row, int mode) {
  // A leading -1 means no candidate and is a quiet refusal, whatever the row's length. The cast
  // drops the fraction, so -1.5 also counts as -1 while -0.5 becomes tree 0.
  if (!row.empty() && static_cast<int>(row[0]) == -1) return false;
  const int t = row.size() >= 3 ? static_cast<int>(row[0]) : -1;
  const int b = row.size() >= 3 ? static_cast<int>(row[1]) : -1;
  const int p = row.size() >= 3 ? static_cast<int>(row[2]) : -1;
  auto& trees = joint.skel.phy_trees;
  const bool tree_ok = t >= 0 && static_cast<std::size_t>(t) < trees.size();
  // Each check relies on the one before it through short-circuiting, so no tree or branch is
  // indexed before its number is known to be in range.
  const bool branch_ok =
      tree_ok && b >= 0 && static_cast<std::size_t>(b) < trees[static_cast<std::size_t>(t)].branches.size();
  const bool point_ok = branch_ok && p >= 0 &&
                        p < trees[static_cast<std::size_t>(t)].branches[static_cast<std::size_t>(b)].pts.cols();
  // An empty or short row ends here too, since its indices stay -1. fail_stage does not return,
  // which is what lets the last line index with t.
  if (!point_ok) {
    std::ostringstream line;
    line << red << "Joint::insert_new_node_1_by_row: candidate row (";
    for (std::size_t j = 0; j < row.size() && j < 3; ++j) line << (j > 0 ? ", " : "") << row[j];
    line << ") names no point of the set" << reset << "\n";
    fail_stage(line.str());
  }
  int tree_id = -1;
  return insert_new_node_1(trees[static_cast<std::size_t>(t)].branches, head, t, b, p, nullptr, mode, tree_id);
}
