// The preparation of one patch, step by step, with the skeleton index of the
// patch, the in-patch connection and structure repairs, and the drop of short
// isolated trees.

#include "pipeline/patch/process.h"

#include <algorithm>
#include <iostream>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline/run/snapshot_writers.h"
#include "utility/console_colors.h"
#include "utility/file_system_utils.h"
#include "utility/stage_error.h"

namespace {

constexpr double kFaceDistance = 10.0;
constexpr int kShortTree = 20;
constexpr double kNeighbourhood2 = 400.0;  // squared distance 20

void banner(const std::string& text, const std::vector<virtual_tree>& trees) {
  std::cout << green << text << Joint::total_node_count(trees) << reset << std::endl;
}

}  // namespace

void set_patch_box(std::vector<Eigen::Vector3d>& box, const Eigen::Vector3d& offset) {
  box.resize(2);
  if (joint_param().large_voxel) {
    box[0] = offset;
    box[1] = offset + Eigen::Vector3d(1024 - 50, 1024 - 50, 2048 - 100);
  } else {
    box[0] = offset + Eigen::Vector3d::Constant(12.5);
    box[1] = offset + Eigen::Vector3d::Constant(512 - 12.5);
  }
}

bool near_box_face(const virtual_node* node) {
  if (node == nullptr || node->ranges.size() < 2) return false;
  return Joint::check_node_near_bound(node, node->ranges, Eigen::Vector3d::Constant(kFaceDistance));
}

void PROCESS::run_patch(std::string patch_dir, std::string patch_res_dir, std::string patch_name, int x, int y,
                        int z, std::vector<Eigen::Vector3d> region, std::vector<virtual_tree>& trees,
                        skeleton_data& skel, Eigen::Vector3d& offset, int& node_counter, bool snapshot) {
  std::vector<Eigen::Vector3d> box;
  set_patch_box(box, offset);
  std::cout << "<<<<< " << patch_name << ">>>>>" << std::endl;
  std::cout << patch_dir << std::endl;

  std::vector<phy_tree> pieces;
  if (!load_patch_trees(patch_dir, patch_name, region, pieces, true)) return;

  const std::string stem = patch_name.substr(0, patch_name.size() - 1);
  const std::string patch_res = patch_res_dir + stem;  // P without its trailing "/"
  const std::string iter_dir = patch_res + "/trees_iter0";
  if (snapshot) {
    create_directory(patch_res);
    create_directory(patch_res + "/trees_iter");
  }
  std::cout << x << " " << y << " " << z << std::endl;

  shift_branches(pieces, offset);
  skeleton_data fresh;
  fresh.phy_trees = pieces;
  fresh.patch_xyz = {{x, y, z}};
  skel = std::move(fresh);

  build_trees(trees, skel, box, snapshot, patch_res);
  check_header_num(trees);
  if (snapshot) {
    save_trees_swc(skel, trees, patch_res + "/" + stem + "_ini.swc", region, Eigen::Vector3d::Zero());
    save_trees_swc(skel, trees, patch_res + "/" + stem + "_ini_ori.swc", region, -offset);
  }
  banner("PROCESS 0. ", trees);

  CHECK_HEAD(trees);
  banner("PROCESS 1(REMOVE_SHORT_BRANCHES). ", trees);

  if (joint_param().full_route) MODIFY_STRUCTURE(trees, skel);
  CHECK_HEAD(trees);
  banner("PROCESS 2(MODIFY_STRUCTURE). ", trees);
  if (snapshot) {
    save_trees_swc(skel, trees, iter_dir + "/mod_patch.swc", region, -offset);
    create_directory(iter_dir);
    create_directory(iter_dir + "/whole");
  }

  CONNECT_SKELETONS(trees, skel);
  CHECK_HEAD(trees);
  banner("PROCESS 3(Connect_skeletons). ", trees);
  if (snapshot) save_trees_swc(skel, trees, iter_dir + "/connect_patch.swc", region, -offset);

  if (joint_param().full_route) MODIFY_STRUCTURE2(trees, skel);
  banner("PROCESS 4(MODIFY_STRUCTURE2). ", trees);
  if (snapshot) save_trees_swc(skel, trees, iter_dir + "/modified_patch2.swc", region, -offset);

  Merge_Tree::check_structures(trees);
  Merge_Tree::check_pair_node(trees);
  node_counter += Joint::total_node_count(trees);

  drop_short_isolated_trees(trees, skel);

  if (snapshot) {
    Merge_Tree::save_patch_trees(iter_dir + "/" + stem + ".swc", skel, trees);
    save_trees_swc(skel, trees, iter_dir + "/whole_patch.swc", region, Eigen::Vector3d::Zero());
    const std::string structure = iter_dir + "/" + stem + "_2.swc";
    Joint::save_whole_patch_data_with_structure0(skel, trees, structure);
    Merge_Tree::save_debug_dump(iter_dir + "/partial", trees, skel, 20, false);
    joint_param().info_log << stem << " " << file_size_kb(structure) << " kb" << std::endl;
  }
}

void PROCESS::drop_short_isolated_trees(std::vector<virtual_tree>& trees, const skeleton_data& skel) {
  const Eigen::Index n = skel.pts.cols();
  std::vector<int> marked;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    const virtual_tree& tree = trees[i];
    virtual_node* head = tree.heads.empty() ? nullptr : tree.heads[0];
    if (head == nullptr) {
      // A record whose head was hung into another tree holds nothing.
      marked.push_back(static_cast<int>(i));
      continue;
    }
    if (near_box_face(head) || near_box_face(Merge_Tree::series_tail(head))) continue;
    const int length = Merge_Tree::count_serias(head, skel);
    if (length >= kShortTree) continue;
    const int k = static_cast<int>(std::min<Eigen::Index>(n - 1, length + 5));
    if (k < 1 || skel.kd_tree == nullptr || head->pos.x() == kUnsetCoordinate) continue;
    KnnResult knn(k);
    if (!skel.kd_tree->search(head->pos, knn)) continue;
    // An unfilled slot (index -1) means fewer neighbours than asked: isolated.
    const int last = k - 1;
    if (knn.idx(last) < 0 || knn.dists(last) > kNeighbourhood2) marked.push_back(static_cast<int>(i));
  }
  Joint::erase_trees(trees, marked);
}

void PROCESS::combine_data_new(std::vector<phy_tree> branch_lists, skeleton_data& skel,
                               std::vector<virtual_tree>& /*trees*/) {
  Eigen::Index total = 0;
  for (const phy_tree& t : branch_lists)
    for (const branch& b : t.branches) total += b.pts.cols();
  if (total == 0) fail_stage(error_in_line(337, "PROCESS::combine_data_new"));
  // The index is rebuilt by the one skeleton-index rule of the joining stage;
  // the branch lists are the caller's copy, so the records keep theirs.
  Joint holder;
  holder.skel = std::move(skel);
  std::vector<phy_tree> kept = std::move(holder.skel.phy_trees);
  holder.skel.phy_trees = std::move(branch_lists);
  Joint::combine_data_new(holder);
  holder.skel.phy_trees = std::move(kept);
  skel = std::move(holder.skel);
}

void PROCESS::CONNECT_SKELETONS(std::vector<virtual_tree>& trees, skeleton_data& skel) {
  combine_data_new(skel.phy_trees, skel, trees);
  int counter = 0;
  // Repeats while a pass joins some trees but not all it tried. Such a pass
  // joined at least one, so the count at the start (plus one) only caps a
  // loop that could not end otherwise; the shrinking count would stop early.
  const std::size_t cap = trees.size() + 1;
  for (std::size_t pass = 0; pass < cap && !Merge_Tree::connect_loop(trees, skel); ++pass) {
    remove_single_node_trees(trees, skel, counter);
    Update_all_nodes(trees);
  }
  remove_single_node_trees(trees, skel, counter);
  Update_all_nodes(trees);
}

bool PROCESS::MODIFY_STRUCTURE2(std::vector<virtual_tree>& trees, skeleton_data& skel) {
  std::vector<int> absorbed;
  for (std::size_t i = 0; i < trees.size(); ++i) {
    // Crossing forks become twins (further heads of the tree), then every
    // head's series is turned toward its better root.
    Joint::modify_x_cross_nodes(trees[i], trees[i].nodes, skel);
    Merge_Tree::modify_potential_roots_in_trees(skel, trees[i]);
    // A series re-hung under another tree leaves its record without a head.
    if (trees[i].heads.empty()) absorbed.push_back(static_cast<int>(i));
  }
  Joint::erase_trees(trees, absorbed);
  CHECK_HEAD(trees);
  Update_all_nodes(trees);
  int counter = 0;
  remove_single_node_trees(trees, skel, counter);
  return true;
}

bool PROCESS::MODIFY_STRUCTURE(std::vector<virtual_tree>& trees, skeleton_data& skel) {
  MODIFY_STRUCTURE2(trees, skel);
  Merge_Tree::check_structures(trees);
  return true;
}
