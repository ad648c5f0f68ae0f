/*
 * Finds the stretch of branch that joins two nodes and turns such stretches into points. A node
 * carries two positions, the plain fields and those ending in 2, and two nodes are linked when a
 * position of one names the same tree and branch as a position of the other. The resulting seg_id
 * runs from the first node's point index to the second's, so swapping the nodes reverses it. The
 * side form chooses the neighbour and relies on the pair form, and the point functions use the
 * result to index the skeleton's trees and branches.
 */
#include <iostream>
#include <sstream>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/index_utils.h"
#include "utility/stage_error.h"

namespace {

constexpr const char* kSegWhere = "Merge_Tree::obtain_seg_id_in_trees2";

const void* address(const virtual_node* n) { return static_cast<const void*>(n); }

// A matched branch on which a node has no point index: the uncoloured line of
// the test that matched.
[[noreturn]] void fail_missing_point(int code, const virtual_node* a, int a_pt, const virtual_node* b,
                                     int b_pt) {
  std::ostringstream line;
  line << code << address(a) << " " << a_pt << " " << address(b) << " " << b_pt << "\n";
  fail_stage(line.str());
}

seg_id matched(int tree, int branch_index, int from, int to) { return seg_id{tree, branch_index, from, to}; }

// A bad stretch yields a printed line and a matrix without columns, so callers must check cols()
// before reading a point.
Eigen::Matrix3Xd bad_stretch() {
  std::cout << error_in_line(4174, "Merge_Tree::obtain_pts2");
  return Eigen::Matrix3Xd(3, 0);
}

}  // namespace

// Tries the position pairs in the order plain/plain, plain/second, second/plain, second/second,
// and the first match wins. If a lies at tree 2, branch 5, point 7 and only b's second position is
// on that branch, at point 3, the result is {2, 5, 7, 3}. The flag governs only the case without a
// match: a matched branch with a missing point index ends the stage even when fatal is false.
seg_id Merge_Tree::obtain_seg_id_in_trees2(const virtual_node* a, const virtual_node* b, bool fatal) {
  if (a->tree_idx == b->tree_idx && a->branch_idx == b->branch_idx && a->tree_idx != -1 &&
      a->branch_idx != -1) {
    if (a->pt_idx == -1 || b->pt_idx == -1) fail_missing_point(4360, a, a->pt_idx, b, b->pt_idx);
    return matched(a->tree_idx, a->branch_idx, a->pt_idx, b->pt_idx);
  }
  // Leaves early when the nodes share no tree index. Two unset second trees compare equal as -1,
  // so such a pair passes this test; the comparisons below reject -1 and the pair ends at the last
  // return.
  if (a->tree_idx != b->tree_idx && b->tree_idx2 != a->tree_idx && a->tree_idx2 != b->tree_idx &&
      a->tree_idx2 != b->tree_idx2) {
    if (fatal) {
      std::ostringstream text;
      text << a->tree_idx << " " << a->tree_idx2 << " " << b->tree_idx << " " << b->tree_idx2 << "\n"
           << error_in_line(4350, kSegWhere);
      fail_stage(text.str());
    }
    return seg_id{};
  }
  if (a->tree_idx == b->tree_idx2 && a->branch_idx == b->branch_idx2 && a->tree_idx != -1 &&
      a->branch_idx != -1) {
    if (a->pt_idx == -1 || b->pt_idx2 == -1) fail_missing_point(4370, a, a->pt_idx, b, b->pt_idx2);
    return matched(a->tree_idx, a->branch_idx, a->pt_idx, b->pt_idx2);
  }
  if (a->tree_idx2 == b->tree_idx && a->branch_idx2 == b->branch_idx && a->tree_idx2 != -1 &&
      a->branch_idx2 != -1) {
    if (a->pt_idx2 == -1 || b->pt_idx == -1) fail_missing_point(4380, a, a->pt_idx2, b, b->pt_idx);
    return matched(a->tree_idx2, a->branch_idx2, a->pt_idx2, b->pt_idx);
  }
  if (a->tree_idx2 == b->tree_idx2 && a->branch_idx2 == b->branch_idx2 && a->tree_idx2 != -1 &&
      a->branch_idx2 != -1) {
    if (a->pt_idx2 == -1 || b->pt_idx2 == -1) {
      std::ostringstream line;
      line << 4390 << " " << a->tree_idx2 << " " << a->branch_idx2 << " " << a->pos_idx2 << " "
           << a->pt_idx2 << " " << b->tree_idx2 << " " << b->branch_idx2 << " " << b->pos_idx2 << " "
           << b->pt_idx2 << "\n";
      fail_stage(line.str());
    }
    return matched(a->tree_idx2, a->branch_idx2, a->pt_idx2, b->pt_idx2);
  }
  if (fatal) {
    std::ostringstream text;
    text << "ERROR INFOS :{ " << "\n";
    for (const virtual_node* n : {a, b}) {
      text << n->tree_idx << " " << n->branch_idx << " " << n->pos_idx << "/" << n->tree_idx2 << " "
           << n->branch_idx2 << " " << n->pos_idx2 << "\n";
    }
    text << "\n" << error_in_line(4403, kSegWhere);
    fail_stage(text.str());
  }
  return seg_id{};
}

// Gives the segment from n toward its parent (0), first child (1) or second child (2), and an
// unset one when that neighbour is absent.
seg_id Merge_Tree::obtain_seg_id_in_trees2(const virtual_node* n, int side) {
  auto empty_or_zero = [](const seg_id& s) { return s.unset() || s.from == s.to; };
  if (side == 0) {
    const virtual_node* parent = n->parent;
    if (parent == nullptr) return seg_id{};
    const seg_id s = obtain_seg_id_in_trees2(n, parent, false);
    // A link that is unset or has no length gives no direction, so the next link up is used. If n
    // and its parent both sit at point 4, the segment from the parent to its own parent is
    // returned. Only one link further is tried, so the result can still be unset or of zero
    // length.
    if (empty_or_zero(s) && parent->parent != nullptr)
      return obtain_seg_id_in_trees2(parent, parent->parent, false);
    return s;
  }
  if (side == 1 || side == 2) {
    const virtual_node* first = side == 1 ? counted_left(n) : counted_right(n);
    if (first == nullptr) return seg_id{};
    const seg_id s = obtain_seg_id_in_trees2(n, first, false);
    // Beyond the first neighbour the series goes on through first children, also when side 2 was
    // asked for.
    const virtual_node* next = counted_left(first);
    if (empty_or_zero(s) && next != nullptr) return obtain_seg_id_in_trees2(first, next, false);
    return s;
  }
  fail_stage(error_in_line(4442, kSegWhere));
}

// Copies the points of the stretch with both ends included, ordered from s.from to s.to. From 2 to
// 5 gives four columns, 5 to 2 the same four reversed, and equal ends give one column.
Eigen::Matrix3Xd Merge_Tree::obtain_pts2(const std::vector<branch>& branches, const seg_id& s) {
  // The sign is tested before the cast, since -1 converted to an unsigned size would become a huge
  // index.
  if (s.branch < 0 || static_cast<std::size_t>(s.branch) >= branches.size()) return bad_stretch();
  const Eigen::Matrix3Xd& pts = branches[static_cast<std::size_t>(s.branch)].pts;
  const Eigen::Index n = pts.cols();
  if (s.from < 0 || s.from >= n || s.to < 0 || s.to >= n) return bad_stretch();
  if (s.from < s.to) return pts.middleCols(s.from, s.to - s.from + 1);
  return reverse_points(pts.middleCols(s.to, s.from - s.to + 1));
}

Eigen::Matrix3Xd Merge_Tree::obtain_pts_by_branch(const skeleton_data& skel, const seg_id& s) {
  if (s.tree < 0 || static_cast<std::size_t>(s.tree) >= skel.phy_trees.size()) return bad_stretch();
  return obtain_pts2(skel.phy_trees[static_cast<std::size_t>(s.tree)].branches, s);
}

Eigen::Matrix3Xd Merge_Tree::obtain_pts_by_branch(const Joint& joint, const seg_id& s) {
  return obtain_pts_by_branch(joint.skel, s);
}

// Appends the points along start and then series to points, and adds one pair of first and last
// index to ranges. Neither list is cleared, so several series can be gathered one after another.
void Merge_Tree::obtain_pts_from_node_serieas(std::vector<Eigen::Vector3d>& points,
                                              std::vector<virtual_node*> series,
                                              const skeleton_data& skel, virtual_node* start,
                                              std::vector<int>& ranges) {
  const int m = static_cast<int>(points.size());
  for (std::size_t i = 0; i < series.size(); ++i) {
    const virtual_node* a = i == 0 ? start : series[i - 1];
    const virtual_node* b = series[i];
    const seg_id s = obtain_seg_id_in_trees2(a, b, false);
    // A pair without a common branch adds no points, and the run goes on with the next pair.
    if (s.unset()) continue;
    const branch* on = nullptr;
    if (s.tree >= 0 && static_cast<std::size_t>(s.tree) < skel.phy_trees.size()) {
      const auto& branches = skel.phy_trees[static_cast<std::size_t>(s.tree)].branches;
      if (s.branch >= 0 && static_cast<std::size_t>(s.branch) < branches.size())
        on = &branches[static_cast<std::size_t>(s.branch)];
    }
    if (on == nullptr || s.from < 0 || s.to < 0 || s.from >= on->pts.cols() || s.to >= on->pts.cols()) {
      std::ostringstream text;
      text << address(a) << " " << address(b) << "\n"
           << error_in_line(4219, "Merge_Tree::obtain_pts_from_node_serieas");
      fail_stage(text.str());
    }
    const int step = s.from < s.to ? 1 : -1;
    // The end point is left out because the next link normally starts there and would repeat it.
    // Links 3 to 6 and 6 to 8 on one branch add points 3, 4, 5, 6 and 7; the last node's own point
    // is not added.
    for (int k = s.from; k != s.to; k += step) points.emplace_back(on->pts.col(k));
  }
  ranges.push_back(m);
  // When nothing was appended, this last index is one below the first, which marks an empty range.
  ranges.push_back(static_cast<int>(points.size()) - 1);
}
