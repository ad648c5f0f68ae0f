// The first edit step of the chain: clean the joined trees, mark the big ones
// and choose the main trees, from the user's start points when they name any
// tree and otherwise from the trees whose head lies at the region border.

#include "pipeline/pipe_line.h"

#include <fstream>
#include <iostream>
#include <limits>
#include <set>

#include "joint/model/joint_param.h"
#include "pipeline/chain/tree_heads.h"
#include "utility/console_colors.h"

namespace {

const std::string kTag = "PipeLine::step_initial_process";

// Branch counts, links into other trees as partner copies, node lists.
void refresh(Joint& joint, int call_site) {
  Joint::update_branch_num(joint.trees, false);
  Joint::Update_Right_nodes(joint);
  Joint::Update_all_nodes(joint.trees, kTag + std::to_string(call_site));
}

bool near_region_face(const Joint& joint, const virtual_node* head) {
  return Joint::check_node_near_bound(head, joint.ranges, Eigen::Vector3d(10, 10, 10));
}

void mark_main(virtual_node* head, int tree_index, int& marked) {
  head->is_main = true;
  std::cout << "MAIN : " << tree_index << std::endl;
  ++marked;
}

std::string point_text(const Eigen::Vector3d& p) {
  return std::to_string(p.x()) + " " + std::to_string(p.y()) + " " + std::to_string(p.z());
}

// Marks the trees the start points choose; false when none was marked.
bool choose_from_start_points(Joint& joint, const std::vector<Eigen::Vector3d>& points) {
  std::set<int> chosen_trees;
  for (const Eigen::Vector3d& point : points) {
    virtual_node* nearest = nullptr;
    // The start value doubles as the search limit: a node exactly 1000 away is not taken, and of
    // equally near nodes the first in tree order wins.
    double best = 1000.0;
    for (const virtual_tree& tree : joint.trees) {
      for (virtual_node* n : tree.nodes) {
        const double d = (n->pos - point).norm();
        if (d < best) {
          best = d;
          nearest = n;
        }
      }
    }
    if (nearest == nullptr) {
      std::cout << yellow << "start point " << point_text(point) << " : no node within 1000, skipped" << reset
                << std::endl;
      continue;
    }
    if (!chosen_trees.insert(nearest->tree_id).second) {
      std::cout << yellow << "start point " << point_text(point) << " : its tree is already chosen, ignored"
                << reset << std::endl;
      continue;
    }
    // The main flag is read from a tree's first head, so a node inside a tree has to become that
    // head before it is marked.
    if (nearest->parent != nullptr) PipeLine::reroot_at_node(joint, nearest);
    nearest->is_main = true;
  }
  return !chosen_trees.empty();
}

// The first pass only marks big trees whose head is near a region face; later passes try to link
// the rest or to mark them by other checks. Passes repeat as long as one marks a tree: if pass 1
// marks tree 0 and pass 2 only links tree 1, pass 2 is the last. When pass 1 marks none, no link
// is tried.
void choose_from_region_border(Joint& joint) {
  bool first_pass = true;
  int marked = 1;
  while (marked > 0) {
    marked = 0;
    std::vector<int> erase_list;
    for (std::size_t t = 0; t < joint.trees.size(); ++t) {
      const int i = static_cast<int>(t);
      virtual_tree& tree = joint.trees[t];
      if (!tree.is_big || tree.heads.empty() || tree.heads[0] == nullptr || tree.heads[0]->is_main) continue;
      std::cout << i << std::endl;
      if (near_region_face(joint, tree.heads[0])) {
        mark_main(tree.heads[0], i, marked);
        continue;
      }
      if (first_pass) continue;
      // The checks run in order until one succeeds, and a linked tree is not marked. The head is
      // fetched by index again each time, because the reference taken above would dangle if a call
      // added trees.
      if (Joint::search_for_node_target_to_connect(joint, joint.trees[t].heads[0], true)) {
        erase_list.push_back(i);
      } else if (Joint::check_bound_ends(joint, i)) {
        mark_main(joint.trees[t].heads[0], i, marked);
      } else if (Joint::check_flat_structure(joint, i)) {
        virtual_node* head = joint.trees[t].heads[0];
        if (near_region_face(joint, head)) mark_main(head, i, marked);
      } else if (Joint::search_for_node_target_to_connect(joint, joint.trees[t].heads[0], true)) {
        erase_list.push_back(i);
      } else {
        std::cout << "CHECK Main " << i << std::endl;
      }
    }
    // Erasing waits for the end of the scan: dropping tree 3 midway would move tree 4 into its
    // place and the loop would step past it.
    Joint::erase_trees(joint.trees, erase_list);
    refresh(joint, 143);
    first_pass = false;
  }
}

}  // namespace

// True means the file opened, not that it held points: an empty file gives true and no points,
// which leads to the border choice. Reading stops at the first triple that is incomplete or not
// numeric.
bool PipeLine::read_start_points(const std::string& path, std::vector<Eigen::Vector3d>& points) {
  if (path.empty()) return false;
  std::ifstream in(path);
  if (!in) return false;
  double x = 0, y = 0, z = 0;
  while (in >> x >> y >> z) points.emplace_back(x, y, z);
  return true;
}

// Empties the node's first child slot, then turns the path above it so that the node leads its
// tree. Its tree_id must be a valid index, and the node lists are left for a later refresh.
void PipeLine::reroot_at_node(Joint& joint, virtual_node* node) {
  virtual_node* first = counted_left(node);
  if (first != nullptr) {
    if (counted_right(node) == nullptr) {
      node->right = first;
      node->left = nullptr;
    } else {
      // The first arm keeps a fork end of its own: a partner copy of the
      // fork heads it as a separate tree.
      virtual_node* fork_copy = copy_node(node);
      fork_copy->left = first;
      first->parent = fork_copy;
      node->left = nullptr;
      fork_copy->tree_id = static_cast<int>(joint.trees.size());
      joint.trees.emplace_back(fork_copy);
    }
  }
  int mode = -1;
  Joint::break_at_node(joint, node, nullptr, mode);
  lead_by_one_child(node);
  set_first_head(joint.trees[static_cast<std::size_t>(node->tree_id)], node);
}

void PipeLine::step_initial_process(Joint& joint, std::string /*step_name*/) {
  Joint::Update_all_nodes(joint.trees, kTag + "101");
  std::cout << green << "0. node num : " << Joint::count_all_nodes(joint) << reset << std::endl;

  Joint::MODIFY_POTENTIAL_ROOTS(joint, false);
  Joint::modify_all_structures(joint);
  Joint::REMOVE_SHORT_HEADS(joint);
  CHECK_HEAD(joint);
  refresh(joint, 110);

  Joint::detect_wrong_trees(joint);
  refresh(joint, 113);

  Joint::modify_all_structures(joint);
  Joint::REMOVE_SHORT_HEADS(joint);
  Joint::MODIFY_POTENTIAL_ROOTS(joint, false);
  refresh(joint, 118);

  // Size marks come before the choice since the border route skips trees that are not big; start
  // points may choose a tree of any size.
  Joint::mark_big_trees(joint.trees);

  std::vector<Eigen::Vector3d> points;
  if (read_start_points(joint_param().seed_file, points)) {
    if (!choose_from_start_points(joint, points)) {
      std::cout << yellow << "start points mark no tree; main trees are chosen at the region border" << reset
                << std::endl;
      choose_from_region_border(joint);
    }
  } else {
    choose_from_region_border(joint);
  }

  // Heads are gathered once the choice is over, because re-rooting can replace them.
  for (virtual_tree& tree : joint.trees) {
    if (!tree.heads.empty() && tree.heads[0] != nullptr && tree.heads[0]->is_main)
      joint.main_heads.push_back(tree.heads[0]);
  }
  refresh(joint, 160);
  Joint::modify_crossing_junctions(joint);
  refresh(joint, 163);
}
