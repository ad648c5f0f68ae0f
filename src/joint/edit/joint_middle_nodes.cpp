// Nodes made in the middle of a branch for the pipeline's own edits: one
// placed between two linked nodes, and one that becomes its tree's head.

#include "joint/joint.h"

#include "joint/edit/insertion_place.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint/model/node_root.h"
#include "joint/model/walk_guard.h"

namespace {

// The parent side and child side of a segment whose two nodes are directly
// linked within one tree; the parent side must still list the child, or the
// new node would take the place of another child.
bool directly_linked(virtual_node* b, virtual_node* a, virtual_node*& p, virtual_node*& c) {
  if (b->tree_id != a->tree_id) return false;
  if (b->parent == a) {
    p = a;
    c = b;
  } else if (a->parent == b) {
    p = b;
    c = a;
  } else {
    return false;
  }
  return p->left == c || p->right == c;
}

// The new node between p and c at point `point` of the branch.
virtual_node* make_middle_node(const insertion_place& place, virtual_node* p, virtual_node* c, int branch_index,
                               const Eigen::Vector3d& position) {
  virtual_node* m = node_arena().make(branch_index, place.slot, place.point, nullptr, position);
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(p, c, false);
  if (s.tree != -1) {
    m->tree_idx = s.tree;
    m->branch_idx = s.branch;
  }
  m->pt_ptr = place.br->pts.data() + 3 * place.point;
  return m;
}

virtual_node* root_of(virtual_node* n) { return node_root(n, "Joint::create_middle_node"); }

// The tree record whose head list names `old_root` now names `new_root`.
void rename_head(Joint& joint, virtual_node* old_root, virtual_node* new_root) {
  for (virtual_tree& tree : joint.trees)
    for (virtual_node*& h : tree.heads)
      if (h == old_root) {
        h = new_root;
        return;
      }
}

// Turns the tree so that it hangs from x: each node above takes the node
// below as parent's place, a side link on the way swapping into first place.
void reroot_walk(virtual_node* x, virtual_node* y) {
  WalkGuard guard("Joint::create_middle_node");
  bool stepped = false;
  while (y != nullptr) {
    guard.step();
    virtual_node* above = y->parent;
    if (y->right == x) {
      x->parent = x->left;
      x->left = y;
      y->right = y->left;
      y->left = x;
    } else if (y->left == x) {
      x->parent = x->left;
      x->left = y;
    } else {
      return;
    }
    stepped = true;
    x = y;
    y = above;
  }
  if (stepped) {
    x->parent = x->left;
    x->left = nullptr;
  }
}

}  // namespace

virtual_node* Joint::create_middle_node2(Joint& /*joint*/, int branch_index, int point, std::vector<branch>& branches,
                                         const Eigen::Vector3d& position) {
  const insertion_place place =
      place_on_branch(branches, branch_index, point, 1, 7389, "Joint::create_middle_node2");
  if (!place.found || place.slot == 0 || place.slot == place.count) return nullptr;
  const auto& entries = place.br->branch_nodes;
  virtual_node* p = nullptr;
  virtual_node* c = nullptr;
  if (!directly_linked(entries[static_cast<std::size_t>(place.slot - 1)].first,
                       entries[static_cast<std::size_t>(place.slot)].first, p, c))
    return nullptr;
  virtual_node* m = make_middle_node(place, p, c, branch_index, position);
  if (p->right == c)
    p->right = m;
  else
    p->left = m;
  m->parent = p;
  m->left = c;
  c->parent = m;
  branch& br = branches[static_cast<std::size_t>(branch_index)];
  enter_placed_node(br, m->tree_idx, m->branch_idx, place.slot, place.point, m);
  return m;
}

virtual_node* Joint::create_middle_node(Joint& joint, int branch_index, int point, std::vector<branch>& branches,
                                        const Eigen::Vector3d& position) {
  const insertion_place place =
      place_on_branch(branches, branch_index, point, 1, 7556, "Joint::create_middle_node");
  if (!place.found) return nullptr;
  const auto& entries = place.br->branch_nodes;
  if (place.slot == 0 || place.slot == place.count) {
    virtual_node* n = place.slot == 0 ? entries.front().first : entries.back().first;
    if (place.slot == place.count && n->parent == nullptr) return n;
    if (node_left_child(n) != nullptr && node_right_child(n) != nullptr) return nullptr;
    if (node_left_child(n) == nullptr && node_right_child(n) != nullptr) {
      n->left = n->right;
      n->right = nullptr;
    }
    virtual_node* old_root = root_of(n);
    virtual_node* x = n;
    virtual_node* y = n->parent;
    if (node_left_child(n) != nullptr) {
      // A node with a series below it cannot lead both ways: its partner copy
      // hangs on its side slot and heads the tree instead.
      x = copy_node(n);
      x->parent = n;
      n->right = x;
      y = n;
    }
    reroot_walk(x, y);
    rename_head(joint, old_root, x);
    return x;
  }
  virtual_node* p = nullptr;
  virtual_node* c = nullptr;
  if (!directly_linked(entries[static_cast<std::size_t>(place.slot - 1)].first,
                       entries[static_cast<std::size_t>(place.slot)].first, p, c))
    return nullptr;
  virtual_node* old_root = root_of(p);
  virtual_node* m = make_middle_node(place, p, c, branch_index, position);
  c->parent = m;
  m->left = c;
  if (p->right == c) p->right = node_left_child(p);
  p->left = nullptr;
  int mode = -1;
  break_at_node(joint, p, nullptr, mode);
  p->parent = m;
  m->right = p;
  branch& br = branches[static_cast<std::size_t>(branch_index)];
  enter_placed_node(br, m->tree_idx, m->branch_idx, place.slot, place.point, m);
  rename_head(joint, old_root, m);
  return m;
}
