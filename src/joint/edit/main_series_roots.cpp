/*
 * Decides which end of a tree's main series should lead and relinks the nodes to match.
 * walk_main_series changes nothing: it sums the fork scores and stops at the series end or at a
 * one-sided link. The caller then asks series_turn_possible, and rehang_slot_free for a re-hang,
 * before turn_series_at or rehang_series_at alters links. Those two do not repeat the checks.
 */
#include "joint/edit/main_series_roots.h"

#include <algorithm>
#include <sstream>

#include "joint/walk/climb_check.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

bool scored_segments(const virtual_node* p, fork_weighting weighting, seg_id& first, seg_id& side, seg_id& up) {
  first = Merge_Tree::obtain_seg_id_in_trees2(p, 1);
  side = Merge_Tree::obtain_seg_id_in_trees2(p, 2);
  // Only the unweighted form looks past a zero-length parent link.
  up = weighting == fork_weighting::every_fork ? Merge_Tree::obtain_seg_id_in_trees2(p, 0)
                                               : Merge_Tree::obtain_seg_id_in_trees2(p, p->parent, false);
  return first.tree != -1 && side.tree != -1 && up.tree != -1;
}

}  // namespace

// The fork at p is scored before its first link is tested, so the sums include the node where a
// re-hang stops the walk. h->left must not be null, as it is followed without a test.
main_series_walk walk_main_series(const skeleton_data& skel, virtual_node* h, fork_weighting weighting,
                                  bool only_taken) {
  main_series_walk walk;
  WalkGuard guard("root repair walk");
  virtual_node* p = h;
  while (true) {
    guard.step();
    virtual_node* side_child = counted_right(p);
    seg_id first, side, up;
    if (side_child != nullptr && p->parent != nullptr && scored_segments(p, weighting, first, side, up)) {
      const Eigen::Matrix3Xd first_pts = Merge_Tree::obtain_pts_by_branch(skel, first);
      const Eigen::Matrix3Xd side_pts = Merge_Tree::obtain_pts_by_branch(skel, side);
      const Eigen::Matrix3Xd up_pts = Merge_Tree::obtain_pts_by_branch(skel, up);
      const double cos_first = Joint::direction_cosine(first_pts, side_pts);
      const double cos_parent = Joint::direction_cosine(side_pts, up_pts);
      double weight = 1.0;
      bool taken = true;
      // Sides of up to 5 points weigh 0, 6 points weigh 6 and 60 weigh 40. A side of 20 points
      // with cosines 0.2 (first) and 0.7 (parent) adds 4 and 14, which favours a turn.
      if (weighting == fork_weighting::by_side_length) {
        const long n_side = side_pts.cols();
        weight = n_side > 5 ? static_cast<double>(std::min<long>(n_side, 40)) : 0.0;
        if (only_taken)
          taken = first_pts.cols() >= 2 && (n_side > 10 || counted_left(side_child) != nullptr);
      }
      if (taken) {
        walk.sum_first += weight * cos_first;
        walk.sum_parent += weight * cos_parent;
      }
    }
    virtual_node* c = p->left;
    if (c->parent != p) {
      walk.rehang_at = p;
      return walk;
    }
    p = c;
    if (p->left == nullptr) {
      walk.end = p;
      return walk;
    }
  }
}

bool series_turn_possible(const main_series_walk& walk, const virtual_node* h) {
  // At h itself there is no chain to climb, so it is enough that h has no parent.
  if (walk.rehang_at != nullptr) {
    if (walk.rehang_at == h) return h->parent == nullptr;
    return climb_ends_at_head(walk.rehang_at, h);
  }
  return walk.end != nullptr && climb_ends_at_head(walk.end, h);
}

// The climb reverses the links above s but leaves s->parent for the next line to read: h, a, s
// becomes s, a, h.
void turn_series_at(virtual_node* s) {
  Merge_Tree::climb_to_head(s);
  s->left = s->parent;
  s->parent = nullptr;
}

bool rehang_slot_free(const virtual_node* p) {
  const virtual_node* g = p->left;
  return g->left == p || g->right == p || counted_left(g) == nullptr || counted_right(g) == nullptr;
}

void rehang_series_at(virtual_node* h, virtual_node* p) {
  // g must be saved first, because p->left is overwritten with the old parent below.
  virtual_node* g = p->left;
  if (p != h) Merge_Tree::climb_to_head(p);
  p->left = p->parent;
  p->parent = g;
  if (g->left == p || g->right == p) return;
  if (counted_left(g) == nullptr)
    g->left = p;
  else
    g->right = p;
}

std::string rehang_refused_line(const std::string& where) {
  std::ostringstream line;
  line << red << where << ": the node the first link names has both children; the series stays" << reset << "\n";
  return line.str();
}
