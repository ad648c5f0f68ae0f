// Fork re-pairing along the path from a tip to the fork its series hangs on.
// Two close forks may be the halves of a crossing of two fibres whose arms
// were paired wrongly; the arm directions decide which arms continue each
// other before the tip's series is cut loose.

#include "pipeline/pipe_line.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "joint/merge_tree.h"
#include "joint/geometry/arm_angles.h"
#include "joint/model/walk_guard.h"

namespace {

constexpr double kForkDistance = 55.0;
constexpr double kAmbiguous = 0.9;
constexpr double kAccept = 0.86;
constexpr double kAngleClose = 1.0471666666666666;
constexpr double kAngleRight = 1.57;

double angle(const Eigen::Vector3d& u, const Eigen::Vector3d& v) { return safe_acos(al(u, v)); }

bool is_fork(const virtual_node* n) { return n != nullptr && counted_right(n) != nullptr; }

using Arms = std::array<Eigen::Vector3d, 3>;

Arms arms(const Joint& joint, virtual_node* n, bool long_fit) {
  Arms a;
  for (int side = 0; side < 3; ++side)
    a[static_cast<std::size_t>(side)] =
        long_fit ? Joint::node_arm_direction(joint, n, side) : Joint::node_direction(joint, n, side);
  return a;
}

enum class Pick { none, first, second };

// The two pairings' alignments {first.0, first.1, second.0, second.1} with
// short fits (false) or refitted (true). Ambiguity is judged on the short
// fits, by the smaller or the larger alignment of each pairing.
Pick decide(const std::function<std::array<double, 4>(bool)>& alignments, bool by_larger) {
  std::array<double, 4> v = alignments(false);
  const auto judge = [by_larger](double x, double y) { return by_larger ? std::max(x, y) : std::min(x, y); };
  if (judge(v[0], v[1]) > kAmbiguous && judge(v[2], v[3]) > kAmbiguous) v = alignments(true);
  const bool first = v[0] + v[1] > v[2] + v[3];
  const double weaker = first ? std::min(v[0], v[1]) : std::min(v[2], v[3]);
  if (weaker <= kAccept) return Pick::none;
  return first ? Pick::first : Pick::second;
}

// The walk from T's parent up to (not including) S; true when it ended by
// joining T's arm into the parent fork's second arm.
bool walk_forks(Joint& joint, virtual_node* S, virtual_node* T) {
  WalkGuard guard("PipeLine::fix_forks_on_path");
  for (virtual_node* p = T->parent; p != nullptr && p != S; p = p->parent) {
    guard.step();
    if (!is_fork(p)) continue;
    const Arms d = arms(joint, p, false);
    if (!(al(d[1], d[2]) < 0)) continue;
    virtual_node* J = p->parent;
    if (J == nullptr || J->parent == nullptr || !is_fork(J) || !(Joint::node_distance(J, p) < kForkDistance))
      continue;
    const Pick pick = decide(
        [&](bool refit) {
          const Arms dp = refit ? arms(joint, p, true) : d;
          const Arms e = arms(joint, J, refit);
          return std::array<double, 4>{al(dp[1], e[0]), al(dp[2], e[2]), al(dp[1], e[2]), al(dp[2], e[0])};
        },
        false);
    if (pick == Pick::first) {
      PipeLine::rejoin_arms_new_tree(joint, J, p);
    } else if (pick == Pick::second) {
      PipeLine::rejoin_arms_first_second(joint, p, J, T);
      return true;
    }
  }
  return false;
}

// The first tail on S and its first child; true when it joined T's arm.
bool first_tail(Joint& joint, virtual_node* S, virtual_node* T) {
  virtual_node* C = counted_left(S);
  if (C == nullptr || counted_left(C) == nullptr || counted_right(C) == nullptr) return false;
  if (!(Joint::node_distance(S, C) < kForkDistance)) return false;
  const Arms s = arms(joint, S, false);
  if (!(al(s[0], s[2]) < 0)) return false;
  const Pick pick = decide(
      [&](bool refit) {
        const Arms sa = refit ? arms(joint, S, true) : s;
        const Arms c = arms(joint, C, refit);
        return std::array<double, 4>{al(sa[0], c[2]), al(sa[2], c[1]), al(sa[0], c[1]), al(sa[2], c[2])};
      },
      true);
  if (pick == Pick::none) return false;
  if (pick == Pick::first) Merge_Tree::swap_children(C);
  PipeLine::rejoin_arms_second_second(joint, S, C, T);
  return true;
}

bool reroot_whole_tree(Joint& joint, virtual_node* T) {
  int mode = -1;
  Joint::break_at_node(joint, T, nullptr, mode);
  return true;
}

enum class Outcome { done, done_rerooted, restart };

// The last stage on S alone, from the angles between its three arms.
Outcome final_stage(Joint& joint, virtual_node* S, virtual_node* T) {
  const Arms f = arms(joint, S, false);
  for (const Eigen::Vector3d& v : f) {
    if (v == Eigen::Vector3d::Zero()) {
      Joint::break_side_series(joint, T);
      return Outcome::done;
    }
  }
  const double a01 = angle(f[0], f[1]);
  const double a02 = angle(f[0], f[2]);
  const double a12 = angle(f[1], f[2]);
  const double m = std::min(a12, a02);
  if (!(std::fabs(a01 - m) < kAngleClose || a01 > m)) {
    Joint::break_side_series(joint, T);
    return Outcome::done;
  }
  if (a12 < a02) {
    virtual_node* h = Merge_Tree::series_head(S);
    if (!(Joint::check_direction_with_score(joint.skel, S, 0) > 0) && h != nullptr && h->parent == nullptr) {
      reroot_whole_tree(joint, T);
      return Outcome::done_rerooted;
    }
    // The old second arm runs on into the old first arm through a copy of S
    // at the far end of T's path; S keeps only its parent side.
    virtual_node* c = copy_node(S);
    virtual_node* o = S->left;
    virtual_node* t = S->right;
    S->left = nullptr;
    S->right = nullptr;
    t->parent = c;
    c->left = t;
    int mode = -1;
    Joint::break_at_node(joint, T, nullptr, mode);
    o->parent = c;
    c->left = o;
    return Outcome::done;
  }
  if (a12 < kAngleRight) {
    Merge_Tree::swap_children(S);
    virtual_node* h = Merge_Tree::series_head(S);
    if (h != nullptr && h->parent != nullptr) return Outcome::restart;
    if (h != nullptr && Joint::calc_side_branch_num(h, 0) == 1) {
      reroot_whole_tree(joint, T);
      return Outcome::done_rerooted;
    }
    Merge_Tree::swap_children(S);
  }
  Joint::break_side_series(joint, T);
  return Outcome::done;
}

// The second tail on S and its parent; `restart` when T's series now runs on
// through S, else done or the final stage.
Outcome second_tail(Joint& joint, virtual_node* S, virtual_node* T) {
  virtual_node* B = S->parent;
  if (B == nullptr || counted_left(B) == nullptr || counted_right(B) == nullptr ||
      !(Joint::node_distance(S, B) < kForkDistance))
    return final_stage(joint, S, T);
  const Arms s = arms(joint, S, false);
  const Arms b_short = arms(joint, B, false);
  const Pick pick = decide(
      [&](bool refit) {
        const Arms b = refit ? arms(joint, B, true) : b_short;
        return std::array<double, 4>{al(s[1], b[0]), al(s[2], b[2]), al(s[2], b[0]), al(s[1], b[2])};
      },
      true);
  if (pick == Pick::first) {
    Merge_Tree::swap_children(S);
    PipeLine::rejoin_arms_first_second(joint, S, B, T);
    return Outcome::done;
  }
  if (pick == Pick::second) {
    Merge_Tree::swap_children(S);
    PipeLine::rejoin_arms_new_tree(joint, S, B);
    return Outcome::restart;
  }
  if (al(s[2], b_short[0]) > kAmbiguous) {
    Merge_Tree::swap_children(S);
    return Outcome::restart;
  }
  return final_stage(joint, S, T);
}

}  // namespace

void PipeLine::fix_forks_on_path(Joint& joint, virtual_node* S, virtual_node* T) {
  if (walk_forks(joint, S, T)) return;
  if (first_tail(joint, S, T)) return;
  Joint::break_side_series(joint, T);
}

bool PipeLine::fix_forks_on_path2(Joint& joint, virtual_node* S, virtual_node* T) {
  // Each restart stops at a series head above the previous one, so the loop
  // ends at the latest at the root.
  WalkGuard guard("PipeLine::fix_forks_on_path2");
  while (true) {
    guard.step();
    if (walk_forks(joint, S, T)) return false;
    if (first_tail(joint, S, T)) return false;
    const Outcome outcome = second_tail(joint, S, T);
    if (outcome == Outcome::done) return false;
    if (outcome == Outcome::done_rerooted) return true;
    virtual_node* h = Merge_Tree::series_head(T);
    if (h == nullptr || h->parent == nullptr) return reroot_whole_tree(joint, T);
    S = h;
  }
}
