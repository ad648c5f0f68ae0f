// Fork direction scores: pairing scores of the arms at a crossing, the score
// of a side arm at its fork, a point's place on a segment, the straight run
// that continues a head, and the sharp turns along a tree's series.

#include "joint/joint.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "joint/walk/fork_segments.h"
#include "joint/merge_tree.h"
#include "joint/model/walk_guard.h"

namespace {

// One pairing (X, Y) of arms whose runs start at px and py.
double pairing_score(const Eigen::Vector3d& dx, const Eigen::Vector3d& dy, const Eigen::Vector3d& px,
                     const Eigen::Vector3d& py) {
  // When both runs start at the same point u stays zero, so s1 and s2 are 0 and only s3 counts:
  // fully opposed directions then score 1/3, not 1.
  Eigen::Vector3d u = py - px;
  if (u.norm() > 0) u /= u.norm();
  const double s1 = dx.dot(u);    // X heads toward Y's start
  const double s2 = -dy.dot(u);   // Y heads back toward X's start
  const double s3 = -dx.dot(dy);  // the two directions oppose
  // One negative term replaces the mean by the minimum: 1, 1 and -0.2 score -0.2, not 0.6, so two
  // good terms cannot hide a bad one.
  if (s1 >= 0 && s2 >= 0 && s3 >= 0) return (s1 + s2 + s3) / 3;
  return std::min(s1, std::min(s2, s3));
}

Eigen::Vector3d unit_or_self(const Eigen::Vector3d& v) {
  const double n = v.norm();
  return n > 0 ? Eigen::Vector3d(v / n) : v;
}

}  // namespace

void Joint::arm_direction_scores(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b, const Eigen::Matrix3Xd& c,
                                 const Eigen::Matrix3Xd& d, double& e, double& f, double& g, double& h,
                                 const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                 const Eigen::Vector3d& p3) {
  // run_direction points from inside a run back toward its first point, so arms that continue each
  // other have opposed directions and their negated dot product is near 1.
  const Eigen::Vector3d da = run_direction(a);
  const Eigen::Vector3d db = run_direction(b);
  const Eigen::Vector3d dc = run_direction(c);
  const Eigen::Vector3d dd = run_direction(d);
  // The start of b has no say here. Distances of 14 and 15 sum to 29 and take this branch; 15 and
  // 15 do not.
  if ((p0 - p2).norm() + (p0 - p3).norm() < 30) {
    // Starts close together: only whether the arms continue each other counts.
    e = -da.dot(dc);
    f = -da.dot(dd);
    g = -db.dot(dc);
    h = -db.dot(dd);
    return;
  }
  e = pairing_score(da, dc, p0, p2);
  f = pairing_score(da, dd, p0, p3);
  g = pairing_score(db, dc, p1, p2);
  h = pairing_score(db, dd, p1, p3);
}

// Positive when the side arm lies nearer the first child's arm than the parent's. Running along
// the former and straight against the latter gives 1 - (-1) = 2, the largest result.
double Joint::segment_pair_score(const Joint& joint, const virtual_node* start, const seg_id& to_parent,
                                 const seg_id& to_first, const seg_id& to_second) {
  const Eigen::Matrix3Xd a = Merge_Tree::obtain_pts_by_branch(joint, to_parent);
  const Eigen::Matrix3Xd b = Merge_Tree::obtain_pts_by_branch(joint, to_first);
  const Eigen::Matrix3Xd c = Merge_Tree::obtain_pts_by_branch(joint, to_second);
  const virtual_node* side_child = node_right_child(start);
  // This looks at start, which sum_fork_scores keeps the same for all its forks: a side run of 3
  // to 19 points is scored only if start's side child has a first child.
  const bool side_goes_on = side_child != nullptr && node_left_child(side_child) != nullptr;
  if (a.cols() <= 2 || c.cols() <= 2 || (c.cols() < 20 && !side_goes_on)) return 0.0;
  const Eigen::Vector3d dc = run_direction(c);
  return run_direction(b).dot(dc) - run_direction(a).dot(dc);
}

double Joint::sum_fork_scores(const Joint& joint, const virtual_node* start, const std::vector<virtual_node*>& nodes,
                              int min_span) {
  double sum = 0.0;
  for (virtual_node* n : nodes) {
    const fork_segments s = segments_of_fork(n);
    // A span equal to min_span is still too short. Skipped forks add nothing, so a list without a
    // usable fork sums to 0.
    if (!s.complete() || std::abs(s.to_second.from - s.to_second.to) <= min_span) continue;
    sum += segment_pair_score(joint, start, s.to_parent, s.to_first, s.to_second);
  }
  return sum;
}

int Joint::fork_relation(const std::vector<double>& row, const seg_id& s) {
  // The row holds tree, branch and point in that order. Point 15 gives 2 on a segment from 10 to
  // 20 and 3 on one from 20 to 10; point 25 gives 4 on both.
  if (row.size() < 3 || row[0] != s.tree || row[1] != s.branch) return 4;
  const double p = row[2];
  if (p == s.from) return 0;
  if (p == s.to) return 1;
  if (s.from < p && p < s.to) return 2;
  if (s.to < p && p < s.from) return 3;
  return 4;
}

int Joint::count_straight_run(virtual_node* node, const skeleton_data& skel) {
  std::vector<virtual_node*> forks;
  std::vector<virtual_node*> chain;
  Merge_Tree::collect_chain_inclusive(node, forks, chain, 1);
  if (chain.empty()) return 0;
  const seg_id first = Merge_Tree::obtain_seg_id_in_trees2(node, chain[0], false);
  if (first.tree == -1) return 0;
  Eigen::Matrix3Xd run = Merge_Tree::obtain_pts_by_branch(skel, first);
  if (run.cols() == 0) return 0;
  int sum = std::abs(first.from - first.to);
  Eigen::Vector3d last = run.col(run.cols() - 1);
  // The loop stops once the sum passes 15, so a larger result is not the full length: joined
  // stretches of 12 and 9 return 21 whatever follows.
  for (std::size_t i = 1; i < chain.size() && sum <= 15; ++i) {
    const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(chain[i - 1], chain[i], false);
    // A skipped stretch does not move last, so the next gap is measured from the end of the last
    // stretch counted.
    if (s.tree == -1) continue;
    run = Merge_Tree::obtain_pts_by_branch(skel, s);
    if (run.cols() == 0) continue;
    // A gap between the stretches ends the straight run.
    if ((run.col(0) - last).norm() > 10) break;
    sum += std::abs(s.from - s.to);
    last = run.col(run.cols() - 1);
  }
  return sum;
}

void Joint::collect_v_candidates(const virtual_tree& tree, const Joint& joint, std::vector<Eigen::Vector3d>& out) {
  if (tree.heads.empty() || tree.heads[0] == nullptr) return;
  virtual_node* head = tree.heads[0];
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> ranges;
  std::vector<virtual_node*> forks;
  std::vector<virtual_node*> chain;
  Merge_Tree::collect_chain_inclusive(head, forks, chain, 1);
  Merge_Tree::obtain_pts_from_node_serieas(pts, chain, joint.skel, head, ranges);
  std::vector<virtual_node*> starts{head};
  starts.insert(starts.end(), forks.begin(), forks.end());
  for (virtual_node* s : starts) {
    std::vector<virtual_node*> side_forks;
    std::vector<virtual_node*> side_chain;
    Merge_Tree::collect_chain_inclusive(s, side_forks, side_chain, 2);
    Merge_Tree::obtain_pts_from_node_serieas(pts, side_chain, joint.skel, s, ranges);
  }
  if (pts.size() < 20) return;

  std::vector<std::pair<double, Eigen::Vector3d>> turns;
  for (std::size_t r = 0; r + 1 < ranges.size(); r += 2) {
    const int first = ranges[r];
    const int last = ranges[r + 1];
    // The bounds keep all 15 points on either side within one range, so no turn is measured across
    // two. A range from 0 to 31 yields only k = 15, one from 0 to 30 nothing.
    for (int k = first + 15; k < last - 15; ++k) {
      const Eigen::Vector3d& b = pts[static_cast<std::size_t>(k)];
      const Eigen::Vector3d& back = pts[static_cast<std::size_t>(k - 15)];
      const Eigen::Vector3d& ahead = pts[static_cast<std::size_t>(k + 15)];
      if ((b - back).norm() > 30 || (b - ahead).norm() > 30) continue;
      if ((b - pts[static_cast<std::size_t>(k - 1)]).norm() > 3 || (b - pts[static_cast<std::size_t>(k + 1)]).norm() > 3)
        continue;
      // 1 means straight on, 0 a right angle, -1 a turn back. If b coincides with either window
      // end the zero vector gives 0, which passes as sharp below.
      turns.emplace_back(unit_or_self(b - back).dot(unit_or_self(ahead - b)), b);
    }
  }
  std::stable_sort(turns.begin(), turns.end(),
                   [](const std::pair<double, Eigen::Vector3d>& x, const std::pair<double, Eigen::Vector3d>& y) {
                     return x.first < y.first;
                   });
  // Sharpest first, each taken turn (more than 60 degrees) joins the first
  // group that has a member within 3 of it.
  std::vector<std::vector<Eigen::Vector3d>> groups;
  for (const auto& turn : turns) {
    if (!(turn.first < 0.5)) break;
    // Groups are never merged: a turn close to members of two groups joins the earlier one, and
    // the two stay apart.
    auto near = std::find_if(groups.begin(), groups.end(), [&](const std::vector<Eigen::Vector3d>& group) {
      return std::any_of(group.begin(), group.end(),
                         [&](const Eigen::Vector3d& m) { return (m - turn.second).norm() < 3; });
    });
    if (near == groups.end()) {
      groups.push_back({turn.second});
    } else {
      near->push_back(turn.second);
    }
  }
  // Grouping changes only the order: each sharp turn is appended, the group of the sharpest first,
  // and out keeps what it already held.
  for (const auto& group : groups) out.insert(out.end(), group.begin(), group.end());
}
