// Joining two neighbouring patch sets: the join record, the shared-face test,
// the collection of tree ends near the face and the merge of the branch lists.
// Pairing and linking of the ends live in the files beside this one.

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unordered_set>
#include <utility>

#include "joint/io/debug_folder.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

using Ranges = std::vector<Eigen::Vector3d>;

// Region lines printed before a failed face test, one box per line.
std::string region_line(const Ranges& r) {
  // Reads r[0] and r[1] unchecked; compute_ranges has already turned away lists with fewer than
  // two corners.
  std::ostringstream line;
  line << r[0].x() << " " << r[0].y() << " " << r[0].z() << " " << r[1].x() << " " << r[1].y() << " "
       << r[1].z() << "\n";
  return line.str();
}

// For inspection: both boundary lists (A's first) as root points of one SWC
// file named after the joined region, when the debug folder exists.
void write_boundary_nodes(const std::vector<virtual_node*>& list_a, const std::vector<virtual_node*>& list_b,
                          const Ranges& joined) {
  const std::filesystem::path folder = existing_debug_folder();
  if (folder.empty()) return;
  const std::string path = (folder / ("boundary_nodes_" + Merge_Tree::region_tag(joined) + ".swc")).string();
  std::ofstream out;
  // A dump that cannot be opened is reported but does not stop the join.
  if (!open_swc_file(path, out)) return;
  int id = 1;
  for (const std::vector<virtual_node*>* list : {&list_a, &list_b})
    for (const virtual_node* n : *list) {
      write_swc_line(out, id, n->pos.x(), n->pos.y(), n->pos.z(), -1);
      ++id;
    }
  close_swc_file(out, path);
}

}  // namespace

void Joint::connect_patches::fill(const Joint& a, const Joint& b) {
  trees_a = a.trees;
  skel_a = a.skel;
  ranges_a = a.ranges;
  trees_b = b.trees;
  skel_b = b.skel;
  ranges_b = b.ranges;
}

void Joint::connect_patches::fill(Joint&& a, Joint&& b) {
  trees_a = std::move(a.trees);
  skel_a = std::move(a.skel);
  ranges_a = std::move(a.ranges);
  trees_b = std::move(b.trees);
  skel_b = std::move(b.skel);
  ranges_b = std::move(b.ranges);
}

// Undoes the moving fill. The inputs come back as they were only if combine() stopped at its face
// test; past that point skel_a also holds B's branch trees and B's nodes carry shifted tree
// indices.
void Joint::connect_patches::hand_back(Joint& a, Joint& b) {
  a.trees = std::move(trees_a);
  a.skel = std::move(skel_a);
  a.ranges = std::move(ranges_a);
  b.trees = std::move(trees_b);
  b.skel = std::move(skel_b);
  b.ranges = std::move(ranges_b);
}

// Copies the result out, so the record can be read again. The skeleton comes from skel_a because
// append_phy_trees() adds B's branch trees there. Building a fresh Joint first keeps nothing of
// what `out` held before.
Joint& Joint::connect_patches::take_result(Joint& out) const& {
  Joint result;
  result.trees = trees_out;
  result.skel = skel_a;
  result.ranges = ranges_out;
  out = std::move(result);
  return out;
}

Joint& Joint::connect_patches::take_result(Joint& out) && {
  Joint result;
  result.trees = std::move(trees_out);
  result.skel = std::move(skel_a);
  result.ranges = std::move(ranges_out);
  out = std::move(result);
  return out;
}

// Finds the face two boxes share and the box enclosing both. The return value is true on every
// path, so the caller must preset `face` and see whether it changed. Boxes (0,0,0)-(10,10,10) and
// (0,0,10)-(10,10,20) agree on x and y and meet at z = 10: face becomes 2, out (0,0,0)-(10,10,20)
// and face_ranges {0,10,0,10,10,0}.
bool Joint::connect_patches::compute_ranges(const std::vector<Eigen::Vector3d>& a,
                                            const std::vector<Eigen::Vector3d>& b,
                                            std::vector<Eigen::Vector3d>& out,
                                            std::array<double, 6>& face_ranges, int& face) {
  if (a.size() < 2 || b.size() < 2) return true;
  const Eigen::Vector3d &a0 = a[0], &a1 = a[1], &b0 = b[0], &b1 = b[1];
  // Face on `axis` when the boxes agree exactly on the other two axes; the
  // tests run z, y, x.
  for (int axis : {2, 1, 0}) {
    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
    // The comparison is exact, so corners that differ only by rounding do not count as agreeing.
    if (!(a0[u] == b0[u] && a0[v] == b0[v] && a1[u] == b1[u] && a1[v] == b1[v])) continue;
    double face_at = 0.0;
    if (a1[axis] == b0[axis]) {
      out = {a0, b1};
      face_at = a1[axis];
    } else if (b1[axis] == a0[axis]) {
      out = {b0, a1};
      face_at = a0[axis];
    } else {
      // Reached when the cross-sections match but the boxes do not touch end to end: a gap, an
      // overlap or twice the same box.
      const int line = axis == 2 ? 37 : axis == 1 ? 74 : 114;
      fail_stage(region_line(a) + region_line(b) +
                 error_in_line(line, "Joint::connect_patches::compute_ranges"));
    }
    face = axis;
    face_ranges.fill(0.0);
    for (int i : {u, v}) {
      face_ranges[2 * i] = out[0][i];
      face_ranges[2 * i + 1] = out[1][i];
    }
    // The face's own axis uses only the first of its two slots, for the position; the second stays
    // 0.
    face_ranges[2 * axis] = face_at;
    return true;
  }
  return true;
}

// A node is near when its distance to the face is below a margin: 20, or less where pos lies
// closer to an edge of the face. With x and y from 0 to 100 and the face at z = 100, pos (5,50,97)
// has margin 5 and distance 3 and passes, while (5,50,94) with distance 6 does not. The test is
// strict, so a pos exactly on an edge line has margin 0 and never passes. pos2 is held against the
// same margin, taken from pos.
bool Joint::check_node_near_face(const virtual_node* node, int face, const std::array<double, 6>& r) {
  double c = 20.0;
  for (int i = 0; i < 3; ++i) {
    if (i == face) continue;
    c = std::min({c, std::abs(node->pos[i] - r[2 * i]), std::abs(node->pos[i] - r[2 * i + 1])});
  }
  if (node->pos.x() != kUnsetCoordinate && c > std::abs(node->pos[face] - r[2 * face])) return true;
  return node->pos2.x() != kUnsetCoordinate && c > std::abs(node->pos2[face] - r[2 * face]);
}

// Lists the nodes where a tree may be joined across the face: each head, the last node of its
// chain and the last node of every side chain. Nodes in the middle of a chain are not tested.
bool Joint::connect_patches::collect_boundary_nodes(const std::vector<virtual_tree>& trees,
                                                    std::vector<virtual_node*>& list, int face,
                                                    std::array<double, 6> face_ranges) {
  auto near = [&](const virtual_node* n) { return check_node_near_face(n, face, face_ranges); };
  for (const virtual_tree& tree : trees) {
    std::vector<virtual_node*> walk, forks;
    for (virtual_node* h : tree.heads) {
      if (!h) continue;
      if (near(h)) list.push_back(h);
      walk.push_back(h);
      Merge_Tree::collect_chain(h, forks, walk, 1);
      if (near(walk.back())) list.push_back(walk.back());
    }
    // Walks by index because collect_chain can append further forks to the list during the loop,
    // which would invalidate iterators; forks found on side chains are thus handled too.
    for (std::size_t front = 0; front < forks.size(); ++front) {
      const std::size_t before = walk.size();
      Merge_Tree::collect_chain(forks[front], forks, walk, 2);
      // Without the size check, a fork that adds no node would have the end of the previous chain
      // tested and listed again.
      if (walk.size() > before && near(walk.back())) list.push_back(walk.back());
    }
  }
  return true;
}

void Joint::connect_patches::append_phy_trees() {
  // The count must be taken before the insert, since it is the offset for B: with 3 trees in A,
  // B's tree 1 becomes tree 4.
  const int n = static_cast<int>(skel_a.phy_trees.size());
  skel_a.phy_trees.insert(skel_a.phy_trees.end(), skel_b.phy_trees.begin(), skel_b.phy_trees.end());
  std::unordered_set<const virtual_node*> shifted;
  for (std::size_t t = 0; t < trees_b.size(); ++t) {
    const std::vector<virtual_node*>& nodes = trees_b[t].nodes;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      virtual_node* node = nodes[k];
      if (!node) continue;
      // A node listed more than once is shifted only the first time, as a second shift would point
      // it at a wrong tree; the repeat is printed with its tree and position.
      if (!shifted.insert(node).second) {
        std::cout << red << node << " " << t << " " << k << reset << std::endl;
        continue;
      }
      // An unset attachment stays unset: shifting -1 would name one of A's trees.
      if (node->tree_idx != -1) node->tree_idx += n;
      if (node->tree_idx2 != -1) node->tree_idx2 += n;
    }
  }
}

// Joins B onto A. False means no shared face was found, and the trees, skeletons and ranges are
// then untouched. True says only that a face was found, not that any pair of nodes was linked.
bool Joint::connect_patches::combine() {
  int face = -1;
  std::array<double, 6> face_ranges{};
  std::vector<Eigen::Vector3d> joined = ranges_out;
  compute_ranges(ranges_a, ranges_b, joined, face_ranges, face);
  if (face == -1) return false;
  ranges_out = joined;

  Update_Right_nodes(trees_a);
  Update_Right_nodes(trees_b);
  std::vector<virtual_node*> list_a, list_b;
  collect_boundary_nodes(trees_a, list_a, face, face_ranges);
  collect_boundary_nodes(trees_b, list_b, face, face_ranges);
  write_boundary_nodes(list_a, list_b, ranges_out);
  // From here the nodes of both patches index one list, skel_a.phy_trees. It must run once per
  // fill, as another run would append B's trees and shift its nodes again.
  append_phy_trees();
  Eigen::MatrixXd cost;
  cost_matrix(list_a, list_b, cost);
  // Drops the trees of an earlier join before the linking step, so they cannot mix with this
  // result.
  trees_out.clear();
  connect_boundary_nodes(list_a, list_b, cost);
  return true;
}
