// The all-close route: the patches combined into one set, then tree ends
// linked one per pass to the nearest branch point of another tree that can
// take them.

#include "pipeline/pipe_line.h"

#include <algorithm>
#include <iostream>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline/run/run_guards.h"
#include "pipeline/run/stage_result_files.h"
#include "pipeline/chain/tree_heads.h"
#include "utility/console_colors.h"

namespace {

constexpr int kNeighbours = 100;
constexpr double kReachSquared = 2500.0;  // points closer than 50
constexpr const char* kWhere = "PipeLine::step_connect_all_close";

// An end that hangs from its tree: a parent and no counted child. Heads are
// never offered, so a tree is only ever hung by one of its ends.
bool is_leaf(const virtual_node* n) {
  return n->parent != nullptr && counted_left(n) == nullptr && counted_right(n) == nullptr;
}

// Offers leaf `node` of tree `tree_index` to the skeleton points around it,
// nearest first; true when it was linked into another tree. A link refused
// after the turn leaves the tree rooted at the node.
bool link_leaf(Joint& joint, int tree_index, virtual_node* node) {
  const skeleton_data& skel = joint.skel;
  if (!skel.kd_tree || skel.kd_tree->n_points < 1) return false;
  KnnResult knn(std::min(kNeighbours, skel.kd_tree->n_points));
  if (!skel.kd_tree->search_within(Eigen::VectorXd(node->pos), kReachSquared, knn)) return false;
  for (int j = 0; j < knn.k; ++j) {
    const int idx = knn.idx[j];
    // Slots the search could not fill hold -1 and name no point.
    if (idx < 0 || idx >= skel.ids.rows()) continue;
    if (knn.dists[j] >= kReachSquared) break;
    const int t = skel.ids(idx, 0);
    const int b = skel.ids(idx, 1);
    const int p = skel.ids(idx, 2);
    if (t < 0 || static_cast<std::size_t>(t) >= skel.phy_trees.size()) continue;
    int target = -1;
    int head_flag = -1;
    if (!Joint::insert_new_node_0(skel.phy_trees[static_cast<std::size_t>(t)].branches, node, t, b, p, nullptr, 1,
                                  target, head_flag))
      continue;
    if (target < 0 || target == node->tree_id) continue;
    // After a refused link the node already leads its tree; turning a root
    // again would hang it from its own first child.
    if (node->parent != nullptr) Joint::reverse_to_head(node);
    const std::vector<double> row{static_cast<double>(t), static_cast<double>(b), static_cast<double>(p), 0.0,
                                  static_cast<double>(head_flag), static_cast<double>(target), 1.0};
    if (Joint::insert_new_node_1_by_row(joint, node, row, 1)) return true;
    std::cout << error_in_line(8692, kWhere);
    set_first_head(joint.trees[static_cast<std::size_t>(tree_index)], node);
  }
  return false;
}

}  // namespace

bool PipeLine::step_connect_all_close(Joint& joint, std::string prefix, RunReport* report) {
  RunReport local;
  RunReport& files = report != nullptr ? *report : local;
  const std::size_t failed_before = files.files_failed.size();
  const std::string base = joint_param().global_res_dir + prefix;

  write_stage_trees(joint, base + "ini_3.5_", &files);
  write_stage_dump(joint, base + "ini_3.5_", false, &files);
  Joint::update_branch_num(joint.trees, false);

  // One pass per tree of the set as it is now, even when a pass links
  // nothing: a refused link re-roots a tree, which offers new ends.
  const std::size_t passes = joint.trees.size();
  for (std::size_t pass = 0; pass < passes; ++pass) {
    std::vector<int> erase_list;
    const std::size_t count = joint.trees.size();
    bool linked = false;
    for (std::size_t i = 0; i < count && !linked; ++i) {
      // A copy: a refused link re-roots the tree, not its node list.
      const std::vector<virtual_node*> nodes = joint.trees[i].nodes;
      for (virtual_node* node : nodes) {
        if (node == nullptr || !is_leaf(node)) continue;
        if (link_leaf(joint, static_cast<int>(i), node)) {
          erase_list.push_back(static_cast<int>(i));
          linked = true;
          break;
        }
      }
    }
    Joint::erase_trees(joint.trees, erase_list);
    Joint::Update_all_nodes(joint.trees, "");
  }
  Joint::Update_all_nodes(joint.trees, std::string(kWhere) + "8738");

  write_stage_trees(joint, base + "res_3.5_", &files);
  write_stage_whole(joint, base + "full_res3.5", &files);
  return files.files_failed.size() == failed_before;
}

void PipeLine::run_all_close_chain(std::vector<Joint>& records, std::string /*global_res_dir*/,
                                   std::string /*prefix*/, RunReport* report) {
  JointParam& param = joint_param();
  std::vector<std::vector<Eigen::Vector3d>> range_list;
  std::vector<int> labels;
  prepare_patches_for_combining(records, range_list, labels);

  combine_patches_iter_T(records);
  if (!records.empty()) param.bbox_tag = Merge_Tree::region_tag(records[0].ranges);
  RunReport local;
  RunReport& files = report != nullptr ? *report : local;
  if (records.size() == 1) {
    Joint& joined = records[0];
    joined.range_boxes = range_list;
    joined.intensities = labels;
    // The join carries the first patch's skeleton index only; the search
    // must see the points of every patch.
    if (!Joint::combine_data_new(joined)) fail_run("nothing to trace");
    Joint::Update_Right_nodes(joined);
    step_connect_all_close(joined, "test", &files);
  }
  std::cout << blue << "SIZE " << records.size() << reset << std::endl;
  fail_on_unwritten_files(files);
}
