/*
 * Walks a skeleton's indexed points outward from a query place and picks where an end could join
 * another tree. Each scan fetches its neighbours through nearest and asks the insertion_probe
 * about them. The scored, distance_only and nearest_node scans end at once on a fit in the inner
 * radius and otherwise fill per-neighbour tables for select_target. Those tables share the
 * neighbour order, so a chosen index leads back to its point. strict takes the first acceptable
 * point without ranking, and to_connect goes on to link. Since neighbours come sorted by distance,
 * a scan can break at the first one beyond its radii.
 */
#include "joint/search/target_search_scans.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <set>

#include "dataobjects/cl_kdtree.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/search/target_selection.h"
#include "utility/console_colors.h"

namespace {

// A missing kd tree counts as zero points, which makes nearest return before it dereferences the
// pointer.
int indexed_points(const skeleton_data& skel) { return skel.kd_tree ? skel.kd_tree->n_points : 0; }

// One neighbour of a k-nearest search: squared distance, point, ids (t, b, p).
struct neighbour {
  double d2;
  Eigen::Vector3d point;
  int t, b, p;
};

// The k nearest indexed points of q up to squared distance `reach2` (the
// distance at which the caller's scan stops), nearest first. k is capped at
// the index size; an unused slot or an index the id table does not hold ends
// the list.
std::vector<neighbour> nearest(const skeleton_data& skel, const Eigen::Vector3d& q, int k, double reach2) {
  std::vector<neighbour> out;
  k = std::min(k, indexed_points(skel));
  if (k <= 0) return out;
  KnnResult res(k);
  Eigen::VectorXd query = q;
  if (!skel.kd_tree->search_within(query, reach2, res)) return out;
  int filled = 0;
  while (filled < k && res.idx[filled] >= 0) ++filled;
  out.reserve(static_cast<std::size_t>(filled));
  for (int i = 0; i < k; ++i) {
    const int j = res.idx[i];
    if (j < 0 || j >= skel.ids.rows() || j >= skel.pts.cols()) break;
    out.push_back({res.dists[i], skel.pts.col(j), skel.ids(j, 0), skel.ids(j, 1), skel.ids(j, 2)});
  }
  return out;
}

// A zero vector comes back unchanged, so a neighbour lying exactly on the base gives cosine 0,
// which counts as not ahead, instead of a NaN from dividing by zero.
Eigen::Vector3d unit_or_as_is(const Eigen::Vector3d& v) {
  const double len = v.norm();
  return len > 0 ? Eigen::Vector3d(v / len) : v;
}

// Distance of a point at distance `dist` and cosine c off the end's line.
// c is clamped so rounding past 1 cannot give a NaN score.
double off_line(double c, double dist) {
  c = std::max(-1.0, std::min(1.0, c));
  // For c = 0.6 and dist = 5 the sine is 0.8 and the result 4. The sign of c is lost, so a point
  // behind scores like one ahead and callers must test the cosine separately.
  return std::sqrt(1.0 - c * c) * dist;
}

bool unset(const Eigen::Vector3d& pos) { return pos(0) == kUnsetCoordinate; }

// A run of two points gives its second and a run of one its only point; fallback serves an empty
// run.
Eigen::Vector3d third_point_or_last(const Eigen::Matrix3Xd& run, const Eigen::Vector3d& fallback) {
  if (run.cols() == 0) return fallback;
  return run.col(std::min<Eigen::Index>(2, run.cols() - 1));
}

// Short rows grow to seven slots filled with -1, and longer ones keep their extra values. row[6]
// is written only for a direct hit; otherwise the caller's value remains.
void write_row(std::vector<double>& row, const neighbour& nb, double score, int head_flag, int target,
               bool direct) {
  row.resize(std::max<std::size_t>(row.size(), 7), -1.0);
  row[0] = nb.t;
  row[1] = nb.b;
  row[2] = nb.p;
  row[3] = score;
  row[4] = head_flag;
  row[5] = target;
  if (direct) row[6] = 1;
}

bool lists_as_child(const virtual_node* parent, const virtual_node* child) {
  return parent != nullptr && (parent->left == child || parent->right == child);
}

}  // namespace

// Works in distance bands. Inside r, a fit for a tree other than x that passes the angle rule wins
// at once with score 0. Below R the score is the distance off the end's line, and from R to 12 it
// is an angle score. Results of the last two are only noted, and select_target decides after the
// loop.
bool target_search_scans::scored(const Joint& set, const insertion_probe& probe, virtual_node* n, int x,
                                 int k, double R, double r, std::vector<double>& row, int side,
                                 const scored_scan_variant& v) {
  if (n == nullptr) return false;
  seg_id s;
  if (v.run == scored_scan_variant::run_kind::side) {
    s = Merge_Tree::obtain_seg_id_in_trees2(n, side);
    if (s.tree == -1) return false;
    if (v.short_run_refusal && std::abs(s.from - s.to) < 10) {
      const virtual_node* up = n->parent;
      const bool plain_parent =
          side == 0 && up != nullptr && up->parent != nullptr && Joint::node_right_child(up) == nullptr;
      if (!plain_parent) return false;
    }
  } else {
    virtual_node* up = n->parent;
    if (!lists_as_child(up, n)) return false;
    s = Merge_Tree::obtain_seg_id_in_trees2(n, up, false);
    if (s.tree == -1) {
      // The pair of n and its parent may have no segment, so the pair one step higher is tried,
      // again only if the upper node really holds the lower as a child.
      virtual_node* g = up->parent;
      if (!lists_as_child(g, up)) return false;
      s = Merge_Tree::obtain_seg_id_in_trees2(up, g, false);
      if (s.tree == -1) return false;
    }
  }
  const Eigen::Matrix3Xd run = Merge_Tree::obtain_pts_by_branch(set, s);
  const Eigen::Vector3d D = Joint::run_direction(run);
  const Eigen::Vector3d end_pos = n->pos;
  const Eigen::Vector3d first = run.cols() > 0 ? Eigen::Vector3d(run.col(0)) : end_pos;
  const Eigen::Vector3d query = v.run == scored_scan_variant::run_kind::parent_pair ? first : end_pos;
  if (unset(query)) {
    std::cout << error_in_line(v.unset_line, v.name);
    return false;
  }
  Eigen::Vector3d base = third_point_or_last(run, end_pos);
  if (v.base == scored_scan_variant::base_kind::end_position) base = end_pos;
  if (v.base == scored_scan_variant::base_kind::first_point) base = first;

  const int count = indexed_points(set.skel);
  if (v.k_below_count && count < 2) return false;
  // With R = 10 the near band widens the reach to 144. With R = 15 the reach is 225 and that band
  // is never entered, since points below 12 already fall under R.
  const double far2 = std::max(R * R, v.near_band ? 144.0 : 0.0);
  const std::vector<neighbour> nbs =
      nearest(set.skel, query, v.k_below_count ? std::min(k, count - 1) : k, std::max(far2, r * r));

  const std::size_t m = nbs.size();
  // These defaults leave a neighbour out: select_target ignores target -1, so a score stored
  // without a target has no effect.
  std::vector<double> score(m, kNoTargetScore), cosine(m, -1.0);
  std::vector<int> target(m, -1), head(m, -1);
  for (std::size_t i = 0; i < m; ++i) {
    const neighbour& nb = nbs[i];
    if (nb.d2 >= far2 && nb.d2 >= r * r) break;
    const double dist = std::sqrt(nb.d2);
    if (nb.d2 < r * r) {
      int code = -1, flag = -1;
      virtual_node* node = nullptr;
      // A refusal here ends the neighbour; it is not asked again in the outer band even when it
      // lies within R.
      if (!probe.check_node(n, nb.t, nb.b, nb.p, code, flag, node)) continue;
      const double c = D.dot(unit_or_as_is(nb.point - base));
      // A cosine of 0.5 is 60 degrees off D. The behind kinds differ only in what they do past
      // that angle, and those that do not continue fall through and take the point as if it were
      // ahead.
      if (c < 0.5) {
        using B = scored_scan_variant::behind_kind;
        if (v.behind == B::skip) continue;
        if (v.behind == B::potentials_near && dist > 3.0) {
          if (v.potentials != nullptr) v.potentials->push_back(code);
          continue;
        }
        if (v.behind == B::near_skipped && dist < 3.0) continue;
      }
      head[i] = flag;
      // A fit for tree x is no direct hit but falls through to the outer band, where it is probed
      // and scored like the others if it lies within R.
      if (code != x) {
        write_row(row, nb, 0.0, flag, code, true);
        return true;
      }
    }
    if (nb.d2 < R * R) {
      const double c = D.dot(unit_or_as_is(nb.point - base));
      score[i] = off_line(c, dist);
      cosine[i] = c;
      using O = scored_scan_variant::outer_kind;
      const bool ahead = v.outer == O::none || (v.outer == O::above_half ? c > 0.5 : c >= 0.5);
      // When potentials are listed, a point that is not ahead is still probed for its code but
      // gets no target, so it cannot be chosen.
      if (!ahead && !v.list_outer_potentials) continue;
      int code = -1, flag = -1;
      if (!probe.check(n, nb.t, nb.b, nb.p, code, flag)) continue;
      if (v.list_outer_potentials && v.potentials != nullptr) v.potentials->push_back(code);
      if (ahead) {
        head[i] = flag;
        target[i] = code;
      }
    } else if (v.near_band && nb.d2 < 144.0) {
      const Eigen::Vector3d u1 = unit_or_as_is(nb.point - end_pos);
      const double c1 = D.dot(u1);
      // Distance drops out of this score: c1 = 0.8 gives 4 * 0.6 = 2.4 anywhere in the band.
      score[i] = 4.0 * off_line(c1, 1.0);
      cosine[i] = c1;
      // F lies on the end's line, 4 short of the neighbour's distance. With unit D, distance 10
      // and c1 = 0.8, the point is 8 ahead and 6 aside while F is 6 ahead; u2.dot(u1) is then
      // about 0.82 and the point fails. One straight ahead gives 1.
      const Eigen::Vector3d F = end_pos + (dist - 4.0) * D;
      const Eigen::Vector3d u2 = unit_or_as_is(nb.point - F);
      if (c1 > 0.5 && u2.dot(u1) > 0.98) {
        int code = -1, flag = -1;
        if (probe.check(n, nb.t, nb.b, nb.p, code, flag)) {
          head[i] = flag;
          target[i] = code;
        }
      }
    }
  }

  const target_choice choice = select_target(score, target, cosine, n->tree_id, target_policy::cosine_rule);
  if (choice.pair_missing) std::cout << error_in_line(v.pair_missing_line, v.name);
  if (choice.chosen < 0) return false;
  const auto c = static_cast<std::size_t>(choice.chosen);
  write_row(row, nbs[c], choice.best_score, head[c], target[c], false);
  return true;
}

bool target_search_scans::distance_only(const Joint& set, const insertion_probe& probe, virtual_node* n,
                                        int x, int k, double R, double r, std::vector<double>& row) {
  if (n == nullptr || unset(n->pos)) return false;
  const int count = indexed_points(set.skel);
  if (count < 2) return false;
  const std::vector<neighbour> nbs = nearest(set.skel, n->pos, std::min(k, count - 1), std::max(R * R, r * r));
  const std::size_t m = nbs.size();
  std::vector<double> score(m, kNoTargetScore);
  std::vector<int> target(m, -1), head(m, -1);
  for (std::size_t i = 0; i < m; ++i) {
    const neighbour& nb = nbs[i];
    if (nb.d2 >= R * R && nb.d2 >= r * r) break;
    if (nb.d2 < r * r) {
      int code = -1, flag = -1;
      if (!probe.check(n, nb.t, nb.b, nb.p, code, flag)) continue;
      head[i] = flag;
      if (code != x) {
        write_row(row, nb, 0.0, flag, code, true);
        return true;
      }
    }
    if (nb.d2 < R * R) {
      int code = -1, flag = -1;
      if (!probe.check(n, nb.t, nb.b, nb.p, code, flag)) continue;
      head[i] = flag;
      target[i] = code;
      // Squared distances reach kNoTargetScore at about 31.6, and from there on a point cannot
      // become best.
      score[i] = nb.d2;
    }
  }
  const target_choice choice = select_target(score, target, {}, n->tree_id, target_policy::best_always);
  if (choice.pair_missing) std::cout << error_in_line(13603, "Joint::search_for_node_target2");
  if (choice.chosen < 0) return false;
  const auto c = static_cast<std::size_t>(choice.chosen);
  write_row(row, nbs[c], choice.best_score, head[c], target[c], false);
  return true;
}

bool target_search_scans::strict(const Joint& set, const insertion_probe& probe, virtual_node* n, int x,
                                 int k, double A, std::vector<double>& row, bool strong, double B, int side,
                                 bool direction_test) {
  if (n == nullptr) return false;
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(n, side);
  if (s.tree == -1) return false;
  const Eigen::Matrix3Xd run = Merge_Tree::obtain_pts_by_branch(set, s);
  if (run.cols() == 0) return false;
  const Eigen::Vector3d Q = run.col(0);
  const Eigen::Vector3d N = Joint::node_direction(set, n, side);
  // A zero N would put the later probes back on Q and make each dot product below 0, so no
  // direction could be judged.
  if (N.isZero(0)) return false;
  std::vector<Eigen::Vector3d> probes{Q};
  if (B > 0) {
    probes.push_back(Q + B * N);
    probes.push_back(Q + 2 * B * N);
  }
  // Probe order outranks distance: an acceptable point near Q is taken even if a later probe has a
  // closer one.
  for (const Eigen::Vector3d& at : probes) {
    for (const neighbour& nb : nearest(set.skel, at, k, A * A)) {
      if (nb.d2 >= A * A) break;
      int code = -1;
      Eigen::Vector3d T = Eigen::Vector3d::Zero();
      if (!probe.check_strict(n, nb.t, nb.b, nb.p, code, T)) continue;
      const double sdot = N.dot(T);
      // A target branch running against N gives a positive -sdot. The strong test wants at least
      // 0.86, within about 30 degrees of opposite; the weak one refuses only below -0.5, so a
      // perpendicular branch passes it.
      if (direction_test && (strong ? -sdot < 0.86 : -sdot < -0.5)) continue;
      if (code == x) continue;
      // Slot 3 holds the direction agreement here and slot 6 the distance from the probe, not the
      // direct-hit mark; no head flag is known, hence -1.
      row.resize(std::max<std::size_t>(row.size(), 7), -1.0);
      row[0] = nb.t;
      row[1] = nb.b;
      row[2] = nb.p;
      row[3] = -sdot;
      row[4] = -1;
      row[5] = code;
      row[6] = std::sqrt(nb.d2);
      return true;
    }
  }
  return false;
}

bool target_search_scans::to_connect(const Joint& set, const insertion_probe& probe, virtual_node* n,
                                     bool main_only) {
  if (n == nullptr || unset(n->pos)) return false;
  const double R = joint_param().connect_dist.first;
  const double r = joint_param().connect_dist.second;
  const int count = indexed_points(set.skel);
  if (count < 2) return false;
  std::vector<double> row(7, -1.0);
  std::set<int> found;
  auto take = [&](const neighbour& nb, int flag, int code) {
    found.insert(code);
    if (row[0] == -1.0) row = {double(nb.t), double(nb.b), double(nb.p), 0.0, double(flag), double(code), 1.0};
  };
  for (const neighbour& nb : nearest(set.skel, n->pos, std::min(count - 1, 50), std::max(R * R, r * r))) {
    if (nb.d2 < r * r) {
      int code = -1, flag = -1;
      if (!probe.check(n, nb.t, nb.b, nb.p, code, flag)) continue;
      if (code != n->tree_id) take(nb, flag, code);
    }
    // Once a tree has been taken the loop ends here, so found holds at most one tree and the row
    // keeps the nearest fitting place.
    if (nb.d2 >= R * R || !found.empty()) break;
    int code = -1, flag = -1;
    if (!probe.check(n, nb.t, nb.b, nb.p, code, flag) || code == n->tree_id) continue;
    take(nb, flag, code);
  }
  if (found.size() != 1) return false;
  if (main_only) {
    const int tree = *found.begin();
    // The code serves as an index into set.trees, so its range and the head pointer are checked
    // before is_main is read.
    if (tree < 0 || tree >= static_cast<int>(set.trees.size()) || set.trees[tree].heads.empty() ||
        set.trees[tree].heads[0] == nullptr || !set.trees[tree].heads[0]->is_main)
      return false;
  }
  int out_tree = -1;
  return probe.link(n, int(row[0]), int(row[1]), int(row[2]), 1, out_tree);
}

virtual_node* target_search_scans::nearest_node(const Joint& set, const insertion_probe& probe,
                                                virtual_node* tip, int own_tree, int k, double outer,
                                                double inner, std::vector<double>* row) {
  static const char* const kName = "Joint::search_for_neareast_node";
  const bool with_row = row != nullptr;
  if (tip == nullptr || tip->parent == nullptr) return nullptr;
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(tip, tip->parent, false);
  if (s.tree == -1) return nullptr;
  const Eigen::Vector3d D = Joint::run_direction(Merge_Tree::obtain_pts_by_branch(set, s));
  if (unset(tip->pos)) return nullptr;

  // Links the tip's place at the neighbour through the node form.
  auto link_at = [&](const neighbour& nb, int fail_line) -> virtual_node* {
    int code = -1, flag = -1;
    virtual_node* node = nullptr;
    if (!probe.check_node(tip, nb.t, nb.b, nb.p, code, flag, node)) {
      std::cout << error_in_line(fail_line, kName);
      return nullptr;
    }
    // The row gets score 0 and the direct mark even when the scored choice led here.
    if (with_row) write_row(*row, nb, 0.0, flag, code, true);
    return node;
  };

  const std::vector<neighbour> nbs = nearest(set.skel, tip->pos, k, std::max(outer * outer, inner * inner));
  const std::size_t m = nbs.size();
  std::vector<double> side(m, kNoTargetScore), cosine(m, -1.0);
  std::vector<int> target(m, -1);
  for (std::size_t i = 0; i < m; ++i) {
    const neighbour& nb = nbs[i];
    if (nb.d2 >= outer * outer && nb.d2 >= inner * inner) break;
    if (nb.d2 < inner * inner) {
      int code = -1, flag = -1;
      if (!probe.check(tip, nb.t, nb.b, nb.p, code, flag)) continue;
      if (code != own_tree) return link_at(nb, with_row ? 9893 : 9648);
    }
    if (nb.d2 < outer * outer) {
      const double c = D.dot(unit_or_as_is(nb.point - tip->pos));
      cosine[i] = c;
      side[i] = off_line(c, std::sqrt(nb.d2));
      if (c > 0.5) {
        int code = -1, flag = -1;
        if (probe.check(tip, nb.t, nb.b, nb.p, code, flag)) target[i] = code;
      }
    }
  }

  const target_choice choice = select_target(side, target, cosine, tip->tree_id, target_policy::cosine_rule);
  if (choice.tree_count == 0) return nullptr;
  // first_candidate is used because chosen stays -1 when a lone tree's score reaches 1000.
  if (choice.tree_count == 1)
    return link_at(nbs[static_cast<std::size_t>(choice.first_candidate)], with_row ? 10014 : 9761);
  if (choice.pair_missing) {
    std::cout << error_in_line(with_row ? 10031 : 9771, kName);
    if (choice.chosen < 0) return nullptr;
    return link_at(nbs[static_cast<std::size_t>(choice.chosen)], with_row ? 10014 : 9761);
  }
  const double second_score = side[static_cast<std::size_t>(choice.second)];
  int line = with_row ? 10095 : 9821;
  // The line number only labels a failure message. Best 3 against second 5 is a close choice, as 3
  // > 2.5, and the label then tells which of the two won.
  if (choice.best_score > 0.5 * second_score)
    line = choice.chosen == choice.best ? (with_row ? 10048 : 9788) : (with_row ? 10071 : 9804);
  return link_at(nbs[static_cast<std::size_t>(choice.chosen)], line);
}
