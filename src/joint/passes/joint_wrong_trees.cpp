// Wrong-tree detection: side series whose forks point the wrong way were
// hung on a tree by the patch join although they belong to another fibre;
// they are cut off into trees of their own and written for inspection.

#include "joint/joint.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "joint/model/walk_guard.h"
#include "utility/file_system_utils.h"

namespace {

// Side series shorter than this many points do not take part in a fork score.
constexpr int kScoreMinSpan = 15;

// Forks along the chain of counted first children starting at `first`.
// One guard bounds every walk of a tree's scoring: without a cycle of links
// no node is met twice.
std::vector<virtual_node*> forks_from(virtual_node* first, WalkGuard& guard) {
  std::vector<virtual_node*> forks;
  for (virtual_node* n = first; n != nullptr; n = Joint::node_left_child(n)) {
    guard.step();
    if (Joint::node_right_child(n) != nullptr) forks.push_back(n);
  }
  return forks;
}

// Negative fork scores by side series, lowest first; an equal score met later
// is not entered, so only the first of two equal series is cut.
std::map<double, virtual_node*> score_side_series(const Joint& joint, virtual_node* head) {
  std::map<double, virtual_node*> scores;
  WalkGuard guard("Joint::detect_wrong_trees");
  std::vector<virtual_node*> level{head};
  const std::vector<virtual_node*> main_forks = forks_from(Joint::node_left_child(head), guard);
  level.insert(level.end(), main_forks.begin(), main_forks.end());
  while (!level.empty()) {
    std::vector<virtual_node*> next;
    for (virtual_node* t : level) {
      const std::vector<virtual_node*> forks = forks_from(Joint::node_right_child(t), guard);
      next.insert(next.end(), forks.begin(), forks.end());
      if (forks.size() >= 2) scores.emplace(Joint::sum_fork_scores(joint, t, forks, kScoreMinSpan), t);
    }
    level.swap(next);
  }
  return scores;
}

std::string score_text(double score) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", score);
  return text;
}

// The three inspection files of one cut; only the side series is written,
// the other two stay empty as the inspection tools expect them.
void write_cut_files(const Joint& joint, const std::string& stem, virtual_node* t) {
  std::ofstream whole;
  std::ofstream modified;
  std::ofstream side;
  open_swc_file(stem + ".swc", whole);
  if (open_swc_file(stem + "_branch.swc", side)) Merge_Tree::save_series_list(t, joint.skel, side, 0);
  open_swc_file(stem + "_modified.swc", modified);
}

// t's side series becomes a tree led by a partner copy of t.
void cut_side_series(Joint& joint, virtual_node* t) {
  virtual_node* side = Joint::node_right_child(t);
  virtual_node* copy = copy_node(t);
  copy->left = side;
  side->parent = copy;
  t->right = nullptr;
  Joint::push_tree(joint.trees, virtual_tree(copy));
}

}  // namespace

void Joint::detect_wrong_trees(Joint& joint) {
  const std::string folder = joint_param().global_res_dir + "detect_wrong/";
  bool folder_made = false;
  const std::size_t count = joint.trees.size();
  for (std::size_t d = 0; d < count; ++d) {
    if (joint.trees[d].heads.empty() || joint.trees[d].heads[0] == nullptr) continue;
    const std::map<double, virtual_node*> scores = score_side_series(joint, joint.trees[d].heads[0]);
    for (const auto& [score, t] : scores) {
      if (!(score < 0)) break;
      if (!folder_made) folder_made = make_result_folder(folder);
      write_cut_files(joint, folder + "Tree_" + std::to_string(d) + "_score_" + score_text(score), t);
      cut_side_series(joint, t);
    }
  }
  Merge_Tree::save_debug_dump(joint_param().global_res_dir + "final_res/removed", joint, 20, true);
}
