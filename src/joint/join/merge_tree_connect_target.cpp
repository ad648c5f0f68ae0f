// Patch connection: a tree's head hung into another tree of the same patch.
#include <cmath>
#include <iostream>

#include "dataobjects/cl_kdtree.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/model/link_snapshot.h"
#include "joint/merge_tree.h"
#include "joint/search/target_search_scans.h"
#include "joint/search/target_selection.h"
#include "utility/console_colors.h"

namespace {

const char* const kConnect = "Merge_Tree::search_for_connect_target";

// Rejects -1, the value for no tree, as well as ids past the list, so callers can index trees
// right after it.
bool valid_tree(const std::vector<virtual_tree>& trees, int g) {
  return g >= 0 && g < static_cast<int>(trees.size());
}

// The red-line numbers of one linking place.
struct link_lines {
  int no_tail;      // the target tree cannot be turned
  int refused;      // insert_new_node_1 refused after a turn
  int refused_flat; // ... without a turn
};

// Hangs head h at (t, b, p) of tree g; a head flag of 1 turns g first so that
// its old tail leads. A tree that cannot be turned is left untouched; a
// refused link undoes the turn. Returns the receiving tree or -1.
int link_into(std::vector<virtual_tree>& trees, skeleton_data& skel, virtual_node* h, int t, int b, int p, int g,
              int head_flag, const link_lines& lines) {
  // Stays empty without a turn, since the turn is the only link change made here before the
  // insertion.
  link_snapshot before;
  virtual_node* old_head = nullptr;
  const bool turn = head_flag == 1;
  if (turn) {
    if (!valid_tree(trees, g) || trees[static_cast<std::size_t>(g)].heads.empty()) {
      std::cout << error_in_line(lines.no_tail, kConnect);
      return -1;
    }
    old_head = trees[static_cast<std::size_t>(g)].heads[0];
    virtual_node* tail = Merge_Tree::series_tail(old_head);
    if (tail == nullptr) {
      std::cout << error_in_line(lines.no_tail, kConnect);
      return -1;
    }
    // The snapshot and first_child must both be taken before the reversal rewrites the links. A
    // series H, A, B, T then runs T, B, A, H: H gets A as its parent and no first child, and T
    // becomes the listed head.
    before.add_series(old_head);
    virtual_node* first_child = old_head->left;
    Merge_Tree::reverse_series(old_head);
    old_head->parent = first_child;
    old_head->left = nullptr;
    trees[static_cast<std::size_t>(g)].heads[0] = tail;
  }
  int out_tree = -1;
  // The range test on t guards the index into phy_trees, so an outside t counts as a refused link
  // and takes the same undo path.
  const bool linked = t >= 0 && t < static_cast<int>(skel.phy_trees.size()) &&
                      Joint::insert_new_node_1(skel.phy_trees[static_cast<std::size_t>(t)].branches, h, t, b, p,
                                               nullptr, 1, out_tree);
  if (linked) return out_tree;
  std::cout << error_in_line(turn ? lines.refused : lines.refused_flat, kConnect);
  if (turn) {
    // The snapshot holds the series' links only; the head list still names the old tail and is
    // reset separately.
    before.restore();
    trees[static_cast<std::size_t>(g)].heads[0] = old_head;
  }
  return -1;
}

void flag(std::vector<int>& flags, int tree) {
  if (tree >= 0 && tree < static_cast<int>(flags.size())) flags[static_cast<std::size_t>(tree)] = 1;
}

}  // namespace

// Scans up to k skeleton points within R of the first head of tree a. A place closer than r may be
// linked at once; the rest are collected and select_target decides after the scan. True means a
// link was made and both trees are marked 1 in flags; on false, flags are as they came in.
bool Merge_Tree::search_for_connect_target(std::vector<virtual_tree>& trees, skeleton_data& skel, int a,
                                           std::vector<int>& flags, int k, double R, double r) {
  if (!valid_tree(trees, a) || trees[static_cast<std::size_t>(a)].heads.empty()) return false;
  virtual_node* h = trees[static_cast<std::size_t>(a)].heads[0];
  virtual_node* L = Joint::node_left_child(h);
  if (L == nullptr) return false;
  const seg_id s = obtain_seg_id_in_trees2(h, L, false);
  if (s.tree == -1) {
    std::cout << error_in_line(5819, kConnect);
    return false;
  }
  // The run starts at h and run_direction points back to a run's start, so D leaves the tree
  // through its head.
  const Eigen::Vector3d D = Joint::run_direction(obtain_pts_by_branch(skel, s));
  if (h->pos(0) == kUnsetCoordinate) {
    std::cout << error_in_line(5828, kConnect);
    return false;
  }
  const insertion_probe probe = insertion_probe_over(skel);
  const std::vector<int> flags_before = flags;

  const int count = skel.kd_tree ? skel.kd_tree->n_points : 0;
  // With no points or a single one, k drops to -1 or 0 and the scan is skipped.
  k = std::min(count - 1, k);
  std::vector<double> score, cosine;
  std::vector<int> target, head;
  std::vector<Eigen::Vector3i> place;
  if (count >= 2 && k > 0) {
    KnnResult res(k);
    Eigen::VectorXd query = h->pos;
    if (!skel.kd_tree->search_within(query, R * R, res)) return false;
    for (int i = 0; i < k; ++i) {
      const int j = res.idx[i];
      // Leaving at the first unusable or too distant hit relies on the hits being ordered nearest
      // first.
      if (j < 0 || j >= skel.ids.rows() || res.dists[i] >= R * R) break;
      const double d2 = res.dists[i];
      const int t = skel.ids(j, 0), b = skel.ids(j, 1), p = skel.ids(j, 2);
      Eigen::Vector3d u = skel.pts.col(j) - h->pos;
      if (u.norm() > 0) u /= u.norm();
      const double c = std::max(-1.0, std::min(1.0, D.dot(u)));
      // Distance from the head times the sine of the angle to D gives the offset from the head's
      // line: distance 3 at cosine 0.8 scores 0.6 * 3 = 1.8.
      score.push_back(std::sqrt(1 - c * c) * std::sqrt(d2));
      cosine.push_back(c);
      // The five lists grow together so that one index names a candidate; target stays -1 until
      // the cone test below accepts it.
      target.push_back(-1);
      head.push_back(-1);
      place.emplace_back(t, b, p);
      const std::size_t n = score.size() - 1;
      // Inside r the direction does not matter: the first place in another, still unmarked tree is
      // linked unscored. A refused probe or link moves on to the next point, while a marked tree
      // or a itself falls through to the cone test.
      if (d2 < r * r) {
        int g = -1, f = -1;
        if (!probe.check(h, t, b, p, g, f)) continue;
        head[n] = f;
        const bool untouched = valid_tree(trees, g) && flags[static_cast<std::size_t>(g)] == -1;
        if (untouched && g != a) {
          const int out = link_into(trees, skel, h, t, b, p, g, f, {5876, 5884, 5895});
          if (out != -1) {
            flag(flags, out);
            flag(flags, a);
            return true;
          }
          continue;
        }
      }
      // Only places within about 31 degrees of D become candidates for the later choice.
      if (c > 0.86) {
        int g = -1, f = -1;
        if (probe.check(h, t, b, p, g, f)) {
          head[n] = f;
          target[n] = g;
        }
      }
    }
  }

  const target_choice choice = select_target(score, target, cosine, h->tree_id, target_policy::cosine_rule);
  if (choice.tree_count == 0) return false;
  if (choice.pair_missing) std::cout << error_in_line(6033, kConnect);
  // Marks are set before linking, so a refusal must put back the whole copy or both trees would be
  // barred for the rest of the pass.
  auto link_choice = [&](int i, const link_lines& lines) {
    const auto n = static_cast<std::size_t>(i);
    const int g = target[n];
    flag(flags, a);
    flag(flags, g);
    if (link_into(trees, skel, h, place[n](0), place[n](1), place[n](2), g, head[n], lines) != -1) return true;
    flags = flags_before;
    return false;
  };
  // A missing pair is handled like a single target tree: the best candidate is used, provided its
  // tree is still unmarked.
  if (choice.tree_count == 1 || choice.pair_missing) {
    if (choice.best < 0) return false;
    const int g = target[static_cast<std::size_t>(choice.best)];
    if (!valid_tree(trees, g) || flags[static_cast<std::size_t>(g)] != -1) return false;
    return link_choice(choice.best, {6014, 6023, 6023});
  }
  if (choice.chosen == choice.best) return link_choice(choice.best, {6059, 6067, 6067});
  return link_choice(choice.second, {6092, 6100, 6100});
}

namespace {

// A position lies at a face when some coordinate is closer than 10 to the
// same coordinate of either region corner.
bool at_face(const Eigen::Vector3d& pos, const std::vector<Eigen::Vector3d>& ranges) {
  // Without two corners no position counts as being at a face.
  if (ranges.size() < 2) return false;
  for (int c = 0; c < 3; ++c)
    if (std::abs(pos(c) - ranges[0](c)) < 10 || std::abs(pos(c) - ranges[1](c)) < 10) return true;
  return false;
}

}  // namespace

// One pass over all trees; flags holds -1 for a tree untouched in this pass and 1 for one that
// joined or received another.
bool Merge_Tree::connect_loop(std::vector<virtual_tree>& trees, skeleton_data& skel) {
  std::vector<int> flags(trees.size(), -1);
  const int k = std::min(static_cast<int>(skel.pts.cols()), 100);
  const bool large = joint_param().large_voxel;
  const double R = large ? 20.0 : 4.0;
  const double r = large ? 4.0 : 2.0;
  int tries = 0, successes = 0;
  std::vector<int> joined;
  for (std::size_t j = 0; j < trees.size(); ++j) {
    const std::vector<virtual_node*> heads = trees[j].heads;
    for (virtual_node* h : heads) {
      // A tree that joined (or received) one in this pass is not tried again.
      if (flags[j] != -1) break;
      // Skipped heads do not count as tries, so they cannot make the pass look incomplete at the
      // return.
      if (h == nullptr || at_face(h->pos, h->ranges)) continue;
      if (h->branch_idx2 != -1 && at_face(h->pos2, h->ranges)) continue;
      ++tries;
      if (search_for_connect_target(trees, skel, static_cast<int>(j), flags, k, R, r)) {
        ++successes;
        // j only rises, so comparing with the last entry is enough to keep the list free of
        // repeats.
        if (joined.empty() || joined.back() != static_cast<int>(j)) joined.push_back(static_cast<int>(j));
      }
    }
  }
  // Erasing waits until the loop ends because j, flags and the target ids all index the list as it
  // stood.
  Joint::erase_trees(trees, joined);
  // False only for a partly successful pass: 2 links in 5 tries give false, 0 or 5 give true.
  return successes == 0 || successes >= tries;
}
