// Pruning of short stubs: end links that fold back onto a neighbouring arm at
// their fork, and heads that are a short stub on a straight fibre, plus the
// search for the worst fork along a series.

#include "joint/joint.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

#include "joint/walk/fork_segments.h"
#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

// Links shorter than this many point steps count as stubs.
constexpr int kStubSpan = 15;
// Cosine above which two arms run along each other.
constexpr double kFoldCosine = 0.86;
// A head link longer than this is not a stub.
constexpr int kHeadStubSpan = 30;

// Point steps between the two ends of a link, whichever way it runs: from 52 to 40 gives 12. A
// link on no shared branch (tree -1) counts as 0, so it adds nothing to the sums in
// remove_short_head.
int span_of(const seg_id& s) { return s.tree == -1 ? 0 : std::abs(s.from - s.to); }

bool share_branch(const virtual_node* a, const virtual_node* b) {
  return Merge_Tree::obtain_seg_id_in_trees2(a, b, false).tree != -1;
}

// Trees without a usable head count as marked too, so both passes skip them. The order of the
// tests matters: the flags are read only once heads[0] is known to exist.
bool is_marked_head(const virtual_tree& tree) {
  return tree.heads.empty() || tree.heads[0] == nullptr || tree.heads[0]->is_main || tree.heads[0]->fixed_root;
}

// `child` takes q's slot under h; a q that h does not list prints the line
// and the child goes into the first slot.
void replace_under(virtual_node* h, virtual_node* q, virtual_node* child, int error_line) {
  if (h->left == q) {
    h->left = child;
  } else if (h->right == q) {
    h->right = child;
  } else {
    std::cout << error_in_line(error_line, "Joint::remove_short_branches");
    h->left = child;
  }
  child->parent = h;
}

// x is q's first child and r its counted second child.
void prune_first_child(skeleton_data& skel, virtual_node* q, virtual_node* x, virtual_node* r, int& counter) {
  const fork_segments s = segments_of_fork(q);
  if (q->parent == nullptr || !s.complete()) {
    // With no parent arm or an incomplete fork there is nothing to compare, so x stays and r takes
    // over the first slot.
    Merge_Tree::swap_children(q);
    return;
  }
  const Eigen::Matrix3Xd parent_run = Merge_Tree::obtain_pts_by_branch(skel, s.to_parent);
  const Eigen::Matrix3Xd x_run = Merge_Tree::obtain_pts_by_branch(skel, s.to_first);
  const Eigen::Matrix3Xd r_run = Merge_Tree::obtain_pts_by_branch(skel, s.to_second);
  const double c1 = Joint::direction_cosine(parent_run, x_run);
  const double c2 = Joint::direction_cosine(x_run, r_run);
  // One match is enough to prune: c1 = 0.90 with c2 = 0.10 removes x, while 0.50 and 0.70 keep it.
  if (c1 <= kFoldCosine && c2 <= kFoldCosine) {
    // x runs along neither arm: it stays, but the side arm continues.
    Merge_Tree::swap_children(q);
    return;
  }
  q->left = r;
  q->right = nullptr;
  virtual_node* h = q->parent;
  // With x gone, q is needed only where h and r lie on different branches. If they share one, q
  // goes as well and counter rises by 2 in all.
  if (share_branch(h, r)) {
    q->left = nullptr;
    Merge_Tree::detach_node(q, skel);
    ++counter;
    replace_under(h, q, r, 11096);
  }
  Merge_Tree::detach_node(x, skel);
  ++counter;
}

// x is q's second child.
void prune_second_child(skeleton_data& skel, virtual_node* q, virtual_node* x, int& counter) {
  virtual_node* c = Joint::node_left_child(q);
  // Without a counted first child to carry the series on, x stays however short it is.
  if (q->parent == nullptr || c == nullptr) return;
  const fork_segments s = segments_of_fork(q);
  if (!s.complete()) return;
  const Eigen::Matrix3Xd x_run = Merge_Tree::obtain_pts_by_branch(skel, s.to_second);
  const double c1 = Joint::direction_cosine(Merge_Tree::obtain_pts_by_branch(skel, s.to_parent), x_run);
  const double c2 = Joint::direction_cosine(Merge_Tree::obtain_pts_by_branch(skel, s.to_first), x_run);
  if (c1 <= kFoldCosine && c2 <= kFoldCosine) return;
  q->right = nullptr;
  virtual_node* h = q->parent;
  if (share_branch(h, c)) {
    q->left = nullptr;
    q->parent = nullptr;
    Merge_Tree::detach_node(q, skel);
    ++counter;
    replace_under(h, q, c, 11184);
  }
  Merge_Tree::detach_node(x, skel);
  ++counter;
}

}  // namespace

// Handles only leaves that have neither a second parent nor a partner. Links are read live, so a
// leaf that an earlier step moved up to h is measured from h.
void Joint::remove_short_branches(virtual_tree& tree, skeleton_data& skel, std::vector<Eigen::Vector3d> /*region*/,
                                  int& counter) {
  // The list is a snapshot: nodes the pruning unlinks are met later with a
  // parent that no longer lists them, and are passed over.
  const std::vector<virtual_node*> nodes = tree.nodes;
  for (virtual_node* x : nodes) {
    if (node_left_child(x) != nullptr || node_right_child(x) != nullptr) continue;
    if (x->parent2 != nullptr || x->partner != nullptr) continue;
    virtual_node* q = x->parent;
    if (q == nullptr || (q->left != x && q->right != x)) continue;
    const seg_id link = Merge_Tree::obtain_seg_id_in_trees2(q, x, false);
    // Without a shared branch there are no points to measure, so x is just unlinked and counter
    // stays as it is. If x led, the second child moves up, so the first slot is not left empty
    // beside a filled second one.
    if (link.tree == -1) {
      if (q->left == x) {
        q->left = q->right;
        q->right = nullptr;
      } else {
        q->right = nullptr;
      }
      x->parent = nullptr;
      continue;
    }
    if (span_of(link) >= kStubSpan) continue;
    if (q->left == x) {
      // A first child without a counted sibling is q's only continuation and is left alone.
      if (virtual_node* r = node_right_child(q)) prune_first_child(skel, q, x, r, counter);
    } else {
      prune_second_child(skel, q, x, counter);
    }
  }
}

void Joint::REMOVE_SHORT_BRANCHES(Joint& joint) {
  int counter = 0;
  std::vector<int> rehung;
  const std::vector<Eigen::Vector3d> no_region{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    virtual_tree& tree = joint.trees[i];
    if (is_marked_head(tree)) continue;
    remove_short_branches(tree, joint.skel, joint.ranges, counter);
    // Pruning takes away forks that the root rule scores, so the rule runs again. False means the
    // series was re-hung under another node; only the index is noted here, because erasing inside
    // the loop would shift the trees still to come.
    if (!modify_potential_roots_in_trees(joint.skel, tree, false, no_region, 0)) rehung.push_back(static_cast<int>(i));
  }
  erase_trees(joint.trees, rehung);
  Update_all_nodes(joint.trees, "");
  std::cout << blue << "remove short branch removed num " << counter << reset << std::endl;
}

// Returns false when the caller should drop the tree. Where a short head link meets a straight
// fibre, q's second arm is reversed to lead into q, the first arm continues it, and h becomes q's
// side child.
bool Joint::remove_short_head(Joint& joint, virtual_tree& tree, skeleton_data& skel,
                              std::vector<Eigen::Vector3d> /*region*/, int& counter) {
  if (tree.heads.empty() || tree.heads[0] == nullptr) return true;
  virtual_node* h = tree.heads[0];
  virtual_node* q = node_left_child(h);
  if (q == nullptr) {
    Merge_Tree::detach_node(h, skel);
    ++counter;
    return false;
  }
  virtual_node* first = node_left_child(q);
  virtual_node* second = node_right_child(q);
  if (first == nullptr || second == nullptr) return true;

  int a = 0;
  if (virtual_node* up = q->parent) {
    seg_id s = Merge_Tree::obtain_seg_id_in_trees2(up, q, false);
    // A zero-length or unshared link says nothing about the stub's length, so the link one node
    // higher is measured instead.
    if ((s.tree == -1 || s.from == s.to) && up->parent != nullptr)
      s = Merge_Tree::obtain_seg_id_in_trees2(up->parent, up, false);
    a = span_of(s);
  }
  if (a > kHeadStubSpan) return true;

  const int l1 = span_of(Merge_Tree::obtain_seg_id_in_trees2(q, first, false)) + calc_series_length(first);
  const int l2 = span_of(Merge_Tree::obtain_seg_id_in_trees2(q, second, false)) + calc_series_length(second);
  // A positive product means the two child arms leave q less than 90 degrees apart, so they do not
  // form one straight fibre.
  if (node_direction(joint, q, 1).dot(node_direction(joint, q, 2)) > 0) return true;

  // The stub must also be shorter than the arm: with a = 12, l1 = 80 and l2 = 9, only the test
  // against l1 can cause a turn.
  const bool turn = (check_collinear_segments(q, skel, 2, kFoldCosine) && a < l2) ||
                    (check_collinear_segments(q, skel, 1, kFoldCosine) && a < l1);
  if (!turn) return true;
  bool refused = false;
  virtual_node* m = Merge_Tree::reverse_down(q, &refused);
  if (refused) return true;
  // The second arm now runs towards q, so second becomes q's parent and h takes the slot it
  // leaves. h must give up q as its child, or the two would name each other as children.
  q->parent = second;
  q->right = h;
  h->parent = q;
  h->left = nullptr;
  if (m == nullptr) return false;
  tree.heads[0] = m;
  return true;
}

void Joint::REMOVE_SHORT_HEADS(Joint& joint) {
  int counter = 0;
  std::vector<int> dropped;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    virtual_tree& tree = joint.trees[i];
    if (is_marked_head(tree)) continue;
    if (!remove_short_head(joint, tree, joint.skel, joint.ranges, counter)) dropped.push_back(static_cast<int>(i));
  }
  erase_trees(joint.trees, dropped);
  Update_all_nodes(joint.trees, "");
  std::cout << blue << "remove short head removed num " << counter << reset << std::endl;
}

// Follows first children from the chosen child of node and returns the fork with the smallest key,
// or null if the chain has none. Scores of 0.2 below and 0.9 above give -0.7, which beats 0.5 and
// 0.4 with 0.1. On a tie the fork nearer to node stays.
virtual_node* Joint::detect_worst_fork(const Joint& joint, virtual_node* node, int side) {
  virtual_node* worst = nullptr;
  double worst_key = std::numeric_limits<double>::infinity();
  WalkGuard guard("Joint::detect_worst_fork");
  for (virtual_node* f = side == 1 ? node_left_child(node) : node_right_child(node); f != nullptr;
       f = node_left_child(f)) {
    guard.step();
    if (node_right_child(f) == nullptr) continue;
    virtual_node* below = node_left_child(f) != nullptr ? node_left_child(f) : f;
    virtual_node* above = f->parent != nullptr ? f->parent.get() : f;
    const double key =
        check_direction_with_score(joint.skel, below, 0) - check_direction_with_score(joint.skel, above, 1);
    if (key < worst_key) {
      worst_key = key;
      worst = f;
    }
  }
  return worst;
}
