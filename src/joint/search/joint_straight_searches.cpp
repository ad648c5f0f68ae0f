// Straight-continuation targets of a tree end: where the fibre would go on if
// it kept its direction, judged by how far a candidate point lies off the
// end's line.

#include "joint/joint.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "dataobjects/cl_kdtree.h"
#include "joint/merge_tree.h"
#include "joint/search/target_selection.h"
#include "utility/console_colors.h"

namespace {

// A parent pointer alone is not enough: the link counts only when the parent also lists the child.
bool lists_as_child(const virtual_node* parent, const virtual_node* child) {
  return parent != nullptr && (parent->left == child || parent->right == child);
}

// The segment the end's direction is measured on, from the end inward; unset
// when there is none.
seg_id end_segment(virtual_node* e, bool tail_form) {
  const seg_id none;
  if (!tail_form) {
    virtual_node* c = Joint::node_left_child(e);
    if (c == nullptr) return none;
    seg_id s = Merge_Tree::obtain_seg_id_in_trees2(e, c, false);
    // A link without a segment gives tree -1; then the next link inward is tried, and no further
    // one.
    if (s.tree != -1) return s;
    virtual_node* c2 = Joint::node_left_child(c);
    if (c2 == nullptr) return none;
    return Merge_Tree::obtain_seg_id_in_trees2(c, c2, false);
  }
  virtual_node* p = e->parent;
  if (!lists_as_child(p, e)) return none;
  seg_id s = Merge_Tree::obtain_seg_id_in_trees2(e, p, false);
  if (s.tree != -1) return s;
  virtual_node* p2 = p->parent;
  if (!lists_as_child(p2, p)) return none;
  return Merge_Tree::obtain_seg_id_in_trees2(p, p2, false);
}

// A tree is free while its entry in done is -1. Indices outside done count as taken, so an unset
// code of -1 can be passed in.
bool is_free(const std::vector<int>& done, int tree) {
  return tree >= 0 && static_cast<std::size_t>(tree) < done.size() && done[static_cast<std::size_t>(tree)] == -1;
}

// Looks at the indexed points around e in two ways. A point within the inner radius that can take
// the end and leads to a free tree other than x wins at once, at cost 0 and with the direct mark
// 1. Points within the outer radius are scored by their offset from the end's line, and
// select_target picks among them after the loop. On false the row is left as it was.
bool straight_search(Joint& joint, virtual_node* e, int x, const std::vector<int>& done, int k,
                     const std::pair<double, double>& radii, std::vector<double>& row, bool tail_form) {
  const seg_id s = end_segment(e, tail_form);
  if (s.tree == -1) return false;
  auto& phy_trees = joint.skel.phy_trees;
  if (s.tree < 0 || static_cast<std::size_t>(s.tree) >= phy_trees.size()) return false;
  const Eigen::Matrix3Xd run = Merge_Tree::obtain_pts2(phy_trees[static_cast<std::size_t>(s.tree)].branches, s);
  // The segment runs from the end inward, so the sign is flipped to point out of the end, where
  // the fibre would go on.
  const Eigen::Vector3d direction = -Joint::run_direction(run);

  if (e->pos.x() == kUnsetCoordinate) {
    if (tail_form) std::cout << error_in_line(14172, "Joint::search_for_straight_branch1");
    return false;
  }
  const cl_kdtree* index = joint.skel.kd_tree.get();
  const int indexed = static_cast<int>(joint.skel.pts.cols());
  // The cap also turns an index of no points or a single point into k < 1, which ends the search.
  k = std::min(k, indexed - 1);
  if (index == nullptr || k < 1) return false;
  const double outer2 = radii.first * radii.first;
  const double inner2 = radii.second * radii.second;
  // Points beyond both radii are never candidates: their slots stay empty.
  KnnResult near(k);
  // The search works in squared distances, hence the squared radii here and the square root of d2
  // below.
  index->search_within(Eigen::VectorXd(e->pos), std::max(outer2, inner2), near);
  // These four lists run parallel to the neighbour slots; a slot that keeps target -1 offers no
  // tree.
  std::vector<double> offset(static_cast<std::size_t>(k), kNoTargetScore);
  std::vector<double> cosine(static_cast<std::size_t>(k), -1.0);
  std::vector<int> target(static_cast<std::size_t>(k), -1);
  std::vector<int> flag(static_cast<std::size_t>(k), -1);
  for (int i = 0; i < k; ++i) {
    const int point_index = near.idx(i);
    if (point_index < 0 || point_index >= indexed) continue;
    const double d2 = near.dists(i);
    const int t = joint.skel.ids(point_index, 0);
    const int b = joint.skel.ids(point_index, 1);
    const int p = joint.skel.ids(point_index, 2);
    if (t < 0 || static_cast<std::size_t>(t) >= phy_trees.size()) continue;
    auto& branches = phy_trees[static_cast<std::size_t>(t)].branches;
    const auto at = static_cast<std::size_t>(i);
    if (d2 < inner2) {
      int code = -1;
      int head_flag = -1;
      // A near point that cannot take the end is dropped altogether, while one whose tree is taken
      // or is x goes on to be scored below.
      if (!Joint::insert_new_node_0(branches, e, t, b, p, nullptr, 1, code, head_flag)) continue;
      flag[at] = head_flag;
      if (is_free(done, code) && code != x) {
        row = {static_cast<double>(t), static_cast<double>(b), static_cast<double>(p), 0.0,
               static_cast<double>(head_flag), static_cast<double>(code), 1.0};
        return true;
      }
    }
    if (d2 < outer2) {
      const Eigen::Vector3d to_point = joint.skel.pts.col(point_index) - e->pos;
      const double length = to_point.norm();
      // A point on the end itself has no direction; the zero vector gives cosine 0, which fails
      // the test below.
      const Eigen::Vector3d u = length > 0.0 ? Eigen::Vector3d(to_point / length) : Eigen::Vector3d::Zero();
      const double c = std::clamp(direction.dot(u), -1.0, 1.0);
      // Sine times distance is the offset from the line: at distance 10 and cosine 0.8 the sine is
      // 0.6 and the offset 6. The clamp above keeps rounding from making the root's argument
      // negative.
      offset[at] = std::sqrt(1.0 - c * c) * std::sqrt(d2);
      cosine[at] = c;
      // Only points less than 60 degrees off the direction may name a target; this also rules out
      // those behind the end.
      if (c > 0.5) {
        int code = -1;
        int head_flag = -1;
        if (Joint::insert_new_node_0(branches, e, t, b, p, nullptr, 1, code, head_flag)) {
          flag[at] = head_flag;
          target[at] = code;
        }
      }
    }
  }

  const target_choice choice = select_target(offset, target, cosine, e->tree_id, target_policy::cosine_rule);
  if (choice.tree_count == 0) return false;
  if (choice.tree_count >= 2 && choice.pair_missing) {
    std::cout << error_in_line(tail_form ? 14337 : 14084,
                               tail_form ? "Joint::search_for_straight_branch1" : "Joint::search_for_straight_branch0");
    return false;
  }
  // With a single tree in reach there is no alternative, so that tree has to be free.
  if (choice.tree_count == 1 &&
      (choice.best == -1 || !is_free(done, target[static_cast<std::size_t>(choice.best)])))
    return false;
  const int chosen = choice.chosen;
  if (chosen < 0) return false;
  const auto at = static_cast<std::size_t>(chosen);
  const int point_index = near.idx(chosen);
  double cost = choice.best_score;
  // Only elements 0 to 5 are written below. Element 6 keeps the caller's value, so a reused row
  // must not still carry a direct mark of 1.
  if (row.size() < 7) row.resize(7, -1.0);
  // In the head form, a choice other than the best costs half the offset in slot choice.second, so
  // 6 gives 3; the tail form keeps best_score.
  if (chosen != choice.best && !tail_form) cost = 0.5 * offset[static_cast<std::size_t>(choice.second)];
  row[0] = joint.skel.ids(point_index, 0);
  row[1] = joint.skel.ids(point_index, 1);
  row[2] = joint.skel.ids(point_index, 2);
  row[3] = cost;
  row[4] = flag[at];
  row[5] = target[at];
  return true;
}

}  // namespace

// Head form: the direction is measured down the counted first children of e.
bool Joint::search_for_straight_branch0(Joint& joint, virtual_node* e, int x, const std::vector<int>& done, int k,
                                        const std::pair<double, double>& radii, std::vector<double>& row) {
  return straight_search(joint, e, x, done, k, radii, row, false);
}

// Tail form: the direction is measured up through the parents of e.
bool Joint::search_for_straight_branch1(Joint& joint, virtual_node* e, int x, const std::vector<int>& done, int k,
                                        const std::pair<double, double>& radii, std::vector<double>& row) {
  return straight_search(joint, e, x, done, k, radii, row, true);
}
