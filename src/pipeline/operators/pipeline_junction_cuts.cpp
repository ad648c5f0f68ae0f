// The link changes of the junction corrections: an arm handed over to a tip,
// a fibre cut out at a fork and re-rooted at its end, and a tip leading a
// target tree from a new middle node. Each checks everything it needs before
// its first link changes, so a refusal leaves the trees as they were; none of
// them ever links a node below itself.

#include "pipeline/operators/junction_pass.h"
#include "pipeline/chain/tree_heads.h"

#include "joint/merge_tree.h"
#include "joint/model/node_root.h"
#include "joint/model/walk_guard.h"
#include "pipeline/pipe_line.h"

namespace junction {

virtual_node* root_of(virtual_node* n) { return node_root(n, "PipeLine::modify"); }

bool lies_below(const virtual_node* n, const virtual_node* top) { return on_parent_chain(n, top, "PipeLine::modify"); }

bool may_break_side_series(virtual_node* x) {
  if (x == nullptr || x->parent == nullptr) return false;
  virtual_node* h = Merge_Tree::series_head(x);
  if (h == nullptr) return false;
  const virtual_node* top = x;
  WalkGuard guard("PipeLine::modify");
  while (top->parent != h) {
    guard.step();
    top = top->parent;
  }
  if (h->right == top) return true;
  return h->parent == nullptr && h->left == top && h->right == nullptr;
}

void set_piece_tree_id(virtual_node* node, int id) {
  if (node == nullptr) return;
  node->tree_id = id;
  Joint::set_subtree_tree_id(node, id);
}

void keep_as_tree(Joint& joint, virtual_node* root) {
  if (root != nullptr && root->parent == nullptr) joint.trees.emplace_back(root);
}

bool hand_over_arm(virtual_node* K, virtual_node* T, bool swap) {
  if (K == nullptr || T == nullptr) return false;
  virtual_node* X = swap ? counted_left(K) : counted_right(K);
  if (X == nullptr || counted_left(T) != nullptr || lies_below(T, X)) return false;
  if (swap) Merge_Tree::swap_children(K);
  virtual_node* copy = copy_node(K);
  K->right = nullptr;
  X->parent = copy;
  copy->left = X;
  copy->parent = T;
  T->left = copy;
  return true;
}

Cut plan_cut(virtual_node* S, int code, virtual_node* end) {
  Cut cut;
  cut.S = S;
  cut.code = code;
  cut.end = end;
  if (S == nullptr || end == nullptr || code < 1 || code > 3) return cut;
  // end's series must hang on S as its second child, reached through first
  // children only.
  virtual_node* top = end;
  WalkGuard guard("PipeLine::modify");
  while (top->parent != S) {
    guard.step();
    if (top->parent == nullptr || counted_left(top->parent) != top) return cut;
    top = top->parent;
  }
  if (counted_right(S) != top) return cut;
  cut.X = top;
  cut.N = code == 1 ? S->parent.get() : counted_left(S);
  if (cut.N == nullptr) return cut;
  cut.R = code == 3 ? counted_left(cut.N) : counted_right(cut.N);
  cut.valid = cut.R != nullptr && cut.R != cut.X;
  return cut;
}

bool in_piece(const Cut& cut, const virtual_node* n) { return lies_below(n, cut.X) || lies_below(n, cut.R); }

virtual_node* make_cut(Joint& joint, const Cut& cut) {
  // The arm exchange of two forks' second arms, N's arms exchanged first
  // for code 3.
  if (cut.code == 3) Merge_Tree::swap_children(cut.N);
  PipeLine::rejoin_arms_second_second(joint, cut.S, cut.N, cut.end);
  return cut.end;
}

namespace {

// The tree record headed by `root`, or -1.
int record_of(const Joint& joint, const virtual_node* root) {
  for (std::size_t i = 0; i < joint.trees.size(); ++i)
    if (!joint.trees[i].heads.empty() && joint.trees[i].heads[0] == root) return static_cast<int>(i);
  return -1;
}

// Takes the new middle node out again: its two neighbours are linked as before.
void undo_middle_node(Joint& joint, virtual_node* M, int phy) {
  virtual_node* p = M->parent;
  virtual_node* c = M->left;
  if (p->left == M) p->left = c;
  if (p->right == M) p->right = c;
  c->parent = p;
  Merge_Tree::remove_node_from_branch(M, joint.skel.phy_trees[static_cast<std::size_t>(phy)], 0);
}

}  // namespace

bool middle_node(Pass& pass, virtual_node* T, virtual_node* G, const std::vector<double>& row) {
  Joint& joint = pass.joint;
  const int phy = static_cast<int>(row[0]);
  if (phy < 0 || phy >= static_cast<int>(joint.skel.phy_trees.size()) || counted_left(T) != nullptr) return false;
  virtual_node* M =
      Joint::create_middle_node2(joint, static_cast<int>(row[1]), static_cast<int>(row[2]),
                                 joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches, T->pos);
  if (M == nullptr) return false;
  virtual_node* G1 = counted_left(G);
  virtual_node* X = counted_right(G);
  virtual_node* Y = G1 != nullptr ? counted_right(G1) : nullptr;
  // With the new node on one of the crossing's side arms only the crossing
  // fibre comes to hang from T; otherwise the whole target tree does. Either
  // way T must not come to hang below itself.
  const bool on_arms = (X != nullptr && lies_below(M, X)) || (Y != nullptr && lies_below(M, Y));
  if ((X != nullptr && lies_below(T, X)) || (Y != nullptr && lies_below(T, Y)) ||
      (!on_arms && root_of(M) == root_of(T))) {
    undo_middle_node(joint, M, phy);
    return false;
  }
  const int whole_tree = on_arms ? -1 : record_of(joint, root_of(M));
  virtual_node* Z = M->left;
  M->left = nullptr;
  // The crossing's side arms at G and G1 become one fibre through the
  // copies, each copy keeping its fork's arm as its second child.
  virtual_node* g_copy = nullptr;
  if (X != nullptr || Y != nullptr) {
    g_copy = copy_node(G);
    if (X != nullptr) {
      G->right = nullptr;
      g_copy->right = X;
      X->parent = g_copy;
    }
  }
  virtual_node* g1_copy = nullptr;
  if (Y != nullptr) {
    g1_copy = copy_node(G1);
    G1->right = nullptr;
    g1_copy->right = Y;
    Y->parent = g1_copy;
  }
  // Chained before the re-root, so that a new node on either arm turns the
  // whole fibre.
  if (g1_copy != nullptr) {
    g_copy->left = g1_copy;
    g1_copy->parent = g_copy;
  }
  int mode = -1;
  Joint::break_at_node(joint, M, nullptr, mode);
  T->left = M;
  M->parent = T;
  M->right = Z;
  set_piece_tree_id(T, T->tree_id);
  if (whole_tree >= 0) pass.joined.push_back(whole_tree);
  // The crossing fibre when the new node lay elsewhere.
  if (g_copy != nullptr && g_copy->parent == nullptr) {
    lead_by_one_child(g_copy);
    keep_as_tree(joint, g_copy);
  }
  return true;
}

}  // namespace junction
