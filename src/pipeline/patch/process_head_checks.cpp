// The preparation's head checks and renumbering of one patch's tree list.

#include "pipeline/patch/process.h"

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "pipeline/patch/head_check_rules.h"

namespace {
const HeadCheckLines kProcessLines{139, "PROCESS::check_header_num", 122, "PROCESS::CHECK_HEAD"};
}

bool PROCESS::check_header_num(const std::vector<virtual_tree>& trees) { return heads_are_single(trees, kProcessLines); }

// Unlike the step chain's rule, this gives a later head its own record even when it has a parent;
// its parent link is not cleared here.
void PROCESS::split_orphan_nodes(std::vector<virtual_tree>& trees) {
  split_later_heads(trees, LaterHeadRule::own_tree_always);
}

void PROCESS::CHECK_HEAD(std::vector<virtual_tree>& trees) {
  check_heads_with_repair(trees, kProcessLines, LaterHeadRule::own_tree_always);
}

// Hands each tree its current list position as its number, so it has to run again after trees are
// erased or appended, as CONNECT_SKELETONS does.
void PROCESS::Update_all_nodes(std::vector<virtual_tree>& trees) {
  for (std::size_t i = 0; i < trees.size(); ++i) Merge_Tree::Update_nodes(trees[i], static_cast<int>(i), std::string());
}

void PROCESS::remove_single_node_trees(std::vector<virtual_tree>& trees, skeleton_data& skel, int& counter) {
  Merge_Tree::remove_single_node_trees(trees, skel, counter);
}
