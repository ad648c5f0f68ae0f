// Isolated branches: a small tree whose main series runs close beside a big
// tree without any node link is split where it comes closest on one side of
// its worst fork and hung into the big tree there.

#include "joint/joint.h"

#include <algorithm>
#include <iostream>

#include "joint/walk/climb_check.h"
#include "joint/edit/head_led_by_one_child.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

constexpr int kIsolateNeighbours = 20;
constexpr double kUpRadius2 = 25;    // toward the head
constexpr double kDownRadius2 = 9;   // toward the series' end

// What one walk found: the pair of linked nodes K will split (upper above
// lower), the scanned segment, the point's place in it and the big tree's
// point that was hit.
struct IsolateHit {
  bool found = false;
  double score = 0;
  virtual_node* upper = nullptr;
  virtual_node* lower = nullptr;
  seg_id seg;
  int j = 0;
  Eigen::Vector3d point = Eigen::Vector3d::Zero();
  int hit_tree = -1;    // phy_tree index
  int hit_branch = -1;
  int hit_point = -1;
};

bool empty_or_zero(const seg_id& s) { return s.unset() || s.from == s.to; }

// Scans the segment's points for a skeleton point of a big tree other than
// `own` within sqrt(radius2); fills the hit's point and ids and prints it.
bool scan_segment(const Joint& joint, const seg_id& seg, int own, double radius2, IsolateHit& hit) {
  const skeleton_data& skel = joint.skel;
  if (!skel.kd_tree || skel.kd_tree->n_points < 1) return false;
  const Eigen::Matrix3Xd pts = Merge_Tree::obtain_pts_by_branch(skel, seg);
  const int k = std::min(kIsolateNeighbours, skel.kd_tree->n_points);
  for (Eigen::Index j = 0; j < pts.cols(); ++j) {
    KnnResult knn(k);
    skel.kd_tree->search_within(Eigen::VectorXd(pts.col(j)), radius2, knn);
    for (int i = 0; i < k; ++i) {
      if (knn.idx(i) < 0 || knn.dists(i) > radius2) break;
      const int c = knn.idx(i);
      const int pt = skel.ids(c, 0);
      if (pt < 0 || static_cast<std::size_t>(pt) >= skel.phy_trees.size()) continue;
      const int t = Joint::find_tree_idx(skel.phy_trees[static_cast<std::size_t>(pt)], pt, skel.ids(c, 1), skel.ids(c, 2));
      if (t == -1 || t == own || static_cast<std::size_t>(t) >= joint.trees.size()) continue;
      if (!joint.trees[static_cast<std::size_t>(t)].is_big) continue;
      hit.found = true;
      hit.seg = seg;
      hit.j = static_cast<int>(j);
      hit.point = pts.col(j);
      hit.hit_tree = pt;
      hit.hit_branch = skel.ids(c, 1);
      hit.hit_point = skel.ids(c, 2);
      std::cout << hit.point << " " << t << " " << knn.dists(i) << std::endl;
      return true;
    }
  }
  return false;
}

// From `start` up to the head: the segment below each node (or the one
// after it when that is empty), first hit within 5.
IsolateHit walk_up(const Joint& joint, virtual_node* start, int own) {
  IsolateHit hit;
  WalkGuard guard("Joint::process_isolate_branches");
  for (virtual_node* u = start; u != nullptr; u = u->parent) {
    guard.step();
    virtual_node* c = Joint::node_left_child(u);
    if (c == nullptr) continue;
    virtual_node* upper = u;
    virtual_node* lower = c;
    seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(u, c, false);
    if (empty_or_zero(seg) && Joint::node_left_child(c) != nullptr) {
      // The point then lies on the following segment, so K splits that pair.
      upper = c;
      lower = Joint::node_left_child(c);
      seg = Merge_Tree::obtain_seg_id_in_trees2(upper, lower, false);
    }
    if (seg.unset()) continue;
    if (!scan_segment(joint, seg, own, kUpRadius2, hit)) continue;
    hit.score = Joint::check_direction_with_score(joint.skel, u, 1) - Joint::check_direction_with_score(joint.skel, c, 0);
    hit.upper = upper;
    hit.lower = lower;
    return hit;
  }
  return hit;
}

// From `start` down the series: the segment toward each node's parent (or
// the one above it when that is empty), first hit within 3.
IsolateHit walk_down(const Joint& joint, virtual_node* start, int own) {
  IsolateHit hit;
  WalkGuard guard("Joint::process_isolate_branches");
  for (virtual_node* w = start; w != nullptr; w = Joint::node_left_child(w)) {
    guard.step();
    virtual_node* parent = w->parent;
    if (parent == nullptr) continue;
    virtual_node* lower = w;
    virtual_node* upper = parent;
    seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(w, parent, false);
    if (empty_or_zero(seg) && parent->parent != nullptr) {
      lower = parent;
      upper = parent->parent;
      seg = Merge_Tree::obtain_seg_id_in_trees2(lower, upper, false);
    }
    if (seg.unset()) continue;
    if (!scan_segment(joint, seg, own, kDownRadius2, hit)) continue;
    hit.score =
        Joint::check_direction_with_score(joint.skel, w, 1) - Joint::check_direction_with_score(joint.skel, parent, 0);
    hit.upper = upper;
    hit.lower = lower;
    return hit;
  }
  return hit;
}

}  // namespace

void Joint::process_isolate_branches(Joint& joint, int tree_index) {
  virtual_tree& tree = joint.trees.at(static_cast<std::size_t>(tree_index));
  if (tree.heads.empty() || tree.heads[0] == nullptr) return;
  virtual_node* h = tree.heads[0];
  virtual_node* f = detect_worst_fork(joint, h, 1);
  if (f == nullptr) f = h;
  virtual_node* up_start = f->parent != nullptr ? f->parent.get() : f;
  virtual_node* down_start = node_left_child(f) != nullptr ? node_left_child(f) : f;
  const int own = up_start->tree_id;

  const IsolateHit up = walk_up(joint, up_start, own);
  const IsolateHit down = walk_down(joint, down_start, own);
  // A score of 0 counts as no hit; equal scores attach nothing.
  const double up_score = up.found ? up.score : 0;
  const double down_score = down.found ? down.score : 0;
  bool down_side = false;
  if (down_score != 0 && (down_score > up_score || up_score == 0)) {
    down_side = true;
  } else if (!(up_score != 0 && (up_score > down_score || down_score == 0))) {
    return;
  }
  const IsolateHit& kept = down_side ? down : up;
  virtual_node* upper = kept.upper;
  virtual_node* lower = kept.lower;
  // The turn must reach the head, else the tree would be left half turned.
  if (upper->parent != nullptr && !climb_ends_at_head(upper, h)) return;

  const seg_id& s = kept.seg;
  const int point = s.from < s.to ? s.from + kept.j : s.from - kept.j;
  virtual_node* k = node_arena().make(s.branch, 0, point, nullptr, kept.point);
  k->tree_idx = s.tree;
  k->tree_id = lower->tree_id;
  k->ranges = lower->ranges;

  // The link is judged before the split: a split left behind by a refused
  // link becomes the tree's head, and the next round splits again at the
  // same point, until the head series is a run of nodes on one point that
  // no line is written for and each arm below it starts a root of its own.
  const std::vector<branch>& target = joint.skel.phy_trees.at(static_cast<std::size_t>(kept.hit_tree)).branches;
  int target_code = -1;
  int head_flag = -1;
  if (!insert_new_node_0(target, k, kept.hit_tree, kept.hit_branch, kept.hit_point, nullptr, 1, target_code,
                         head_flag) ||
      head_flag == 1) {
    // A parentless last node passes the check form but not the link.
    std::cout << error_in_line(down_side ? 10544 : 10603, "Joint::process_isolate_branches");
    std::cout << red << "Joint::process_isolate_branches: the big tree refuses the link; the tree stays" << reset
              << "\n";
    return;
  }

  virtual_node* former_parent = upper->parent;
  if (former_parent != nullptr) Merge_Tree::climb_to_head(upper);
  upper->left = former_parent;
  upper->parent = k;
  k->right = upper;
  k->left = lower;
  lower->parent = k;

  int tree_id = -1;
  const bool linked = insert_new_node_1(joint.skel.phy_trees.at(static_cast<std::size_t>(kept.hit_tree)).branches, k,
                                        kept.hit_tree, kept.hit_branch, kept.hit_point, nullptr, 1, tree_id);
  if (!linked) {
    // The split stays; its new node is the tree's root now, led by one
    // child so that both sides of the split are still written.
    lead_by_one_child(k);
    joint.trees[static_cast<std::size_t>(tree_index)].heads = {k};
    std::cout << error_in_line(down_side ? 10544 : 10603, "Joint::process_isolate_branches");
    return;
  }
  if (down_side) {
    std::cout << "OK " << tree_id << std::endl;
  } else {
    joint.trees[static_cast<std::size_t>(tree_index)].heads.clear();
    std::cout << "OK" << std::endl;
  }
}
