// Connection through target points: a tree that is not main but whose first
// series passes close to a main tree before its first fork is joined into
// that main tree at the closest point.

#include "pipeline/pipe_line.h"

#include <iostream>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline/chain/tree_heads.h"
#include "utility/console_colors.h"

namespace {

const char* const kWhere = "PipeLine::step_connect_by_pt";

bool head_is_main(const virtual_tree& tree) {
  return !tree.heads.empty() && tree.heads[0] != nullptr && tree.heads[0]->is_main;
}

// The head's own target check: false when the tree is to be skipped.
bool head_may_walk(Joint& joint, virtual_node* head, int f) {
  const DistancePair& dist = joint_param().connect_dist;
  std::vector<double> row(7, -1.0);
  std::vector<int> potentials;
  Joint::search_for_node_target_with_potentials(joint, head, f, 400, dist.first, dist.second, row, 1, potentials);
  const int target = static_cast<int>(row[5]);
  if (row[5] == -1.0 || target < 0 || target >= static_cast<int>(joint.trees.size())) return true;
  if (head_is_main(joint.trees[static_cast<std::size_t>(target)])) return true;
  const int phy = static_cast<int>(row[0]);
  if (phy < 0 || phy >= static_cast<int>(joint.skel.phy_trees.size())) return true;
  int code = 0;
  Eigen::Vector3d d1, d2;
  std::vector<virtual_node*> nodes;
  if (!Joint::insert_for_two_direction(joint, joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches, head, phy,
                                       static_cast<int>(row[1]), static_cast<int>(row[2]), code, d1, d2, nodes))
    return false;
  if (nodes.size() >= 2 && nodes[1] != nullptr && nodes[0] != nodes[1]) return false;
  virtual_node* reported = nodes.empty() || nodes[0] == nullptr ? nullptr : nodes[0];
  if (reported != nullptr && reported->tree_id >= 0 && reported->tree_id < static_cast<int>(joint.trees.size())) {
    const virtual_tree& t = joint.trees[static_cast<std::size_t>(reported->tree_id)];
    if (!t.heads.empty() && t.heads[0] != nullptr && Joint::calc_side_branch_num(t.heads[0], 0) != 0) return false;
  }
  return true;
}

// Walks the first series to its first fork gathering hits on main trees;
// joins at the closest one. True when tree f was linked into a main tree.
bool walk_and_join(Joint& joint, virtual_node* head, int f) {
  std::vector<int> trees_found;
  std::vector<std::vector<double>> rows;
  std::vector<Eigen::Vector3d> points;
  for (virtual_node* n = head; counted_left(n) != nullptr;) {
    const seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(n, 1);
    if (seg.tree != -1) {
      const Eigen::Matrix3Xd pts = Merge_Tree::obtain_pts_by_branch(joint, seg);
      for (Eigen::Index i = 0; i < pts.cols(); ++i) {
        const Eigen::Vector3d point = pts.col(i);
        if (Joint::process_v_cross_tree(joint, point, trees_found, rows, 3.0) == 2) points.push_back(point);
      }
    }
    n = counted_left(n);
    if (counted_right(n) == nullptr) continue;
    if (rows.empty()) return false;
    std::size_t best = 0;
    for (std::size_t i = 1; i < rows.size(); ++i)
      if (rows[i][0] < rows[best][0]) best = i;
    const std::vector<double>& hit = rows[best];
    const int home_tree = static_cast<int>(hit[1]);
    virtual_node* middle =
        Joint::create_middle_node(joint, static_cast<int>(hit[2]), static_cast<int>(hit[3]),
                                  joint.skel.phy_trees[static_cast<std::size_t>(home_tree)].branches, points[best]);
    if (middle == nullptr) {
      std::cout << error_in_line(4020, kWhere);
      return false;
    }
    const int main_phy = static_cast<int>(hit[4]);
    int tree_id = -1;
    if (!Joint::insert_new_node_1(joint.skel.phy_trees[static_cast<std::size_t>(main_phy)].branches, middle, main_phy,
                                  static_cast<int>(hit[5]), static_cast<int>(hit[6]), nullptr, 1, tree_id)) {
      // The cut stays and the new node leads the walked tree; led by one
      // child, so the writers still reach both sides of the cut.
      lead_by_one_child(middle);
      std::cout << error_in_line(4035, kWhere);
      return false;
    }
    Joint::set_subtree_tree_id(middle, tree_id);
    std::cout << f << "to " << tree_id << std::endl;
    return true;
  }
  return false;
}

}  // namespace

void PipeLine::search_connect_target(Joint& joint, virtual_node* node, std::vector<double>& row) {
  row.assign(7, -1.0);
  if (node == nullptr || counted_right(node) == nullptr) return;
  virtual_node* tail = Merge_Tree::side_series_tail(node);
  if (tail == nullptr) return;
  const DistancePair& dist = joint_param().connect_dist;
  Joint::search_for_node_target_connect4(joint, tail, node->tree_id, 100, dist.first, dist.second, row, 0);
}

void PipeLine::step_connect_by_pt(Joint& joint, std::string /*step_name*/) {
  std::vector<int> erase_list;
  for (std::size_t t = 0; t < joint.trees.size(); ++t) {
    const int f = static_cast<int>(t);
    virtual_tree& tree = joint.trees[t];
    if (tree.heads.empty() || tree.heads[0] == nullptr || tree.heads[0]->is_main) continue;
    virtual_node* head = tree.heads[0];
    if (head->parent != nullptr) {
      std::cout << error_in_line(3928, kWhere);
      continue;
    }
    if (!head_may_walk(joint, head, f)) continue;
    if (walk_and_join(joint, joint.trees[t].heads[0], f)) erase_list.push_back(f);
  }
  Joint::erase_trees(joint.trees, erase_list);
  Joint::Update_all_nodes(joint.trees, "");
}
