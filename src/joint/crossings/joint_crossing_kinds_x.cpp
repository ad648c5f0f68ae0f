// Crossing kinds at a tip that need a fork or a fold of the met branch: the x
// crossing with its v fallback, the v fold and the self crossing.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "joint/io/debug_folder.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/visited_walk.h"
#include "utility/console_colors.h"
#include "utility/index_utils.h"
#include "utility/stage_error.h"

namespace {

// Joins a tip to a run it meets, by new links or by re-pairing arms. check_insert_x_cross picks
// the x search from the tip's twin state and falls back on the v test, where the met run has to
// bend back on itself. A v match saves the old parent, calls climb_to_head and then sets the links
// anew. The self crossing walks from the tip's parent toward a given ancestor and tries the int
// form of search_x_structure on the way.
bool twin_source(const virtual_node* t) { return t->copy_twin && !t->cross_twin; }

// Debug point list of the v test, only into the user's debug folder.
void write_point_list(const Eigen::Matrix3Xd& run, const char* name) {
  const std::filesystem::path folder = existing_debug_folder();
  if (folder.empty()) return;
  const std::string path = (folder / name).string();
  // Opening truncates the file, and check_insert_v_cross writes before its angle test, so the
  // folder holds the last target that reached that test, accepted or not.
  std::ofstream out(path);
  if (!out.is_open()) {
    std::cout << red << path << " cannot be written." << reset << std::endl;
    return;
  }
  for (Eigen::Index i = 0; i < run.cols(); ++i)
    out << "v " << run(0, i) << " " << run(1, i) << " " << run(2, i) << "\n";
}

// The first min(5, length) points of s's run toward `side`.
bool short_run(const Joint& joint, virtual_node* s, int side, Eigen::Matrix3Xd& run) {
  const seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(s, side);
  if (seg.unset()) return false;
  const Eigen::Matrix3Xd pts = Merge_Tree::obtain_pts_by_branch(joint, seg);
  if (pts.cols() == 0) return false;
  run = pts.leftCols(std::min<Eigen::Index>(5, pts.cols()));
  return true;
}

}  // namespace

bool Joint::check_insert_x_cross(virtual_node* t, Joint& joint, int line, int /*tree_index*/, int step,
                                 const std::vector<int>& big) {
  const char* const where = "Joint::check_insert_x_cross";
  bool crossed = false;
  // A head or a cross twin gets its line printed and still goes on to the v test, which refuses
  // both, so the result is false.
  if (t->parent == nullptr) {
    std::cout << error_in_line(2815, where);
  } else if (t->cross_twin) {
    std::cout << error_in_line(2821, where);
  } else if (twin_source(t)) {
    // The partner needs a parent and a first child, so that a run leaves it on both sides, and
    // must lie in another tree. If it does not qualify, the v test still follows.
    virtual_node* p = t->partner;
    if (p == nullptr)
      std::cout << error_in_line(2830, where);
    else if (p->parent != nullptr && counted_left(p) != nullptr && p->tree_id != t->tree_id)
      crossed = search_x_structure_with_partner(t, p, joint, big);
  } else {
    crossed = search_x_structure_nearest(t, joint, big);
  }
  if (crossed) {
    std::cout << "Step " << step << " X cross " << line << std::endl;
    return true;
  }
  if (check_insert_v_cross(t, joint)) {
    std::cout << "Step " << step << " V cross " << line << std::endl;
    return true;
  }
  return false;
}

bool Joint::check_insert_v_cross(virtual_node* t, Joint& joint) {
  if (t->parent == nullptr || t->cross_twin) return false;
  if (twin_source(t)) {
    virtual_node* s = t->partner;
    if (s == nullptr) {
      std::cout << error_in_line(2591, "Joint::check_insert_v_cross");
      return false;
    }
    // s may have one child only: search_v_structure reads the runs on sides 0 and 1 and then
    // overwrites s->right, which would drop a second child.
    if (s->parent == nullptr || counted_left(s) == nullptr || counted_right(s) != nullptr ||
        s->tree_id == t->tree_id)
      return false;
    return search_v_structure(t, s, joint);
  }
  std::vector<double> row(7, -1.0);
  const DistancePair& radii = joint_param().insert_dist;
  if (!search_for_node_target2(joint, t, t->tree_id, 50, radii.first, radii.second, row) || row[0] == -1.0)
    return false;
  const int tree = static_cast<int>(row[0]);
  const int br = static_cast<int>(row[1]);
  const int d = static_cast<int>(row[2]);
  if (tree < 0 || static_cast<std::size_t>(tree) >= joint.skel.phy_trees.size()) return false;
  const auto& branches = joint.skel.phy_trees[static_cast<std::size_t>(tree)].branches;
  if (br < 0 || static_cast<std::size_t>(br) >= branches.size()) return false;
  const Eigen::Matrix3Xd& pts = branches[static_cast<std::size_t>(br)].pts;
  const int n = static_cast<int>(pts.cols());
  if (d < 0 || d >= n) return false;
  // Both runs leave out point d and lead away from it. With n = 100 and d = 30 the ends are 20 and
  // 40, so run_a takes points 29 down to 20 and run_b 31 up to 40. Too near an end a side has no
  // usable direction: d = 1 leaves one point in run_a and is refused.
  const int a_end = std::max(0, d - 10);
  const int b_end = std::min(n - 1, d + 10);
  if (d - a_end < 2 || b_end - d < 2) return false;
  const Eigen::Matrix3Xd run_a = reverse_points(pts.middleCols(a_end, d - a_end));
  const Eigen::Matrix3Xd run_b = pts.middleCols(d + 1, b_end - d);
  write_point_list(run_a, "1.obj");
  write_point_list(run_b, "2.obj");
  // Where the branch runs straight through d, the two runs point in opposite directions and the
  // product is negative. A v needs both to lead to the same side.
  if (run_direction(run_a).dot(run_direction(run_b)) < 0.2) return false;
  // The insert gives t a new parent, so the old one is kept for the relinking.
  virtual_node* q = t->parent;
  // A target in the tip's own tree would hang the tip back where it was.
  if (row.size() > 5 && static_cast<int>(row[5]) == q->tree_id) return false;
  if (!insert_new_node_1_by_row(joint, t, row, 1)) return false;
  virtual_node* m = t->parent;
  // With m equal to q, the links below would make one node both parent and child of t, a loop.
  if (m == q) fail_stage(error_in_line(2650, "Joint::check_insert_v_cross"));
  Merge_Tree::climb_to_head(t);
  t->right = m;
  m->parent = t;
  t->parent = q;
  return true;
}

bool Joint::search_v_structure(virtual_node* t, virtual_node* s, Joint& joint) {
  Eigen::Matrix3Xd a;
  Eigen::Matrix3Xd b;
  if (!short_run(joint, s, 0, a) || !short_run(joint, s, 1, b)) return false;
  // The two sides of the partner must lead the same way, with a stricter limit than the 0.2 for a
  // searched target.
  if (run_direction(a).dot(run_direction(b)) < 0.5) return false;
  virtual_node* q = s->parent;
  Merge_Tree::climb_to_head(s);
  s->right = q;
  s->parent = t;
  t->left = s;
  return true;
}

bool Joint::check_insert_x_cross_self(virtual_node* t, virtual_node* p, Joint& joint, const std::vector<int>& big) {
  const char* const where = "Joint::check_insert_x_cross_self";
  if (t->parent == nullptr) return false;
  if (check_insert_directly(t, joint, big) == 1) {
    std::cout << " directly " << std::endl;
    return true;
  }
  // The walk from t's parent up to p is checked whole before any try.
  std::vector<virtual_node*> walk;
  {
    VisitedWalk visited(where);
    virtual_node* r = t->parent;
    while (true) {
      if (r == nullptr) fail_stage(error_in_line(2797, where));
      visited.visit(r);
      // The last node is p itself when t hangs directly on p, otherwise p's child on either side.
      // With t under a, a the first child of b and b under p, the walk holds a and b.
      if (r == p || r->parent == p) break;
      if (r->parent == nullptr) fail_stage(error_in_line(2797, where));
      if (r->parent->left != r) fail_stage(error_in_line(2777, where));
      walk.push_back(r);
      r = r->parent;
    }
    walk.push_back(r);
  }
  const auto try_at = [&](virtual_node* r) {
    // search_x_structure can also return 0 or -1, so success is compared with 1; -1 would read as
    // true.
    return check_direction_with_score(joint.skel, r, 1) <= 0 && search_x_structure(t, r, r->parent, joint, 1) == 1;
  };
  for (std::size_t i = 0; i + 1 < walk.size(); ++i)
    if (try_at(walk[i])) return true;
  virtual_node* last = walk.back();
  if (try_at(last)) return true;
  // try_at fails on the direction or on the search; p is tried only if the direction of the last
  // node passed.
  if (check_direction_with_score(joint.skel, last, 1) > 0) return false;
  if (last->parent == nullptr || p == nullptr) return false;
  // p is paired with its parent first (type 2), then with its first child (type 0). A null
  // neighbour just gives -1.
  if (search_x_structure(t, p, p->parent, joint, 2) == 1) return true;
  return search_x_structure(t, p, counted_left(p), joint, 0) == 1;
}
