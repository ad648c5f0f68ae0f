// The main-branch report that ends a resumed run: how each tree relates to
// the main branches (the big trees) through its twins; a tree that touches
// exactly one is hung under it.

#include "pipeline/pipe_line.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "joint/walk/climb_check.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline/run/stage_result_files.h"
#include "pipeline/chain/tree_heads.h"

namespace {

bool is_twin(const virtual_node* n) { return n->copy_twin || n->cross_twin; }

bool in_big(const virtual_node* n, const std::vector<int>& big) {
  return n != nullptr && std::find(big.begin(), big.end(), n->tree_id) != big.end();
}

bool has_free_slot(const virtual_node* n) { return counted_left(n) == nullptr || counted_right(n) == nullptr; }

// The first twin of the tree that can hang under its partner: the partner in
// a big tree with a free child slot and, for a twin with a parent, a climb
// that turns the whole path to the head and leaves the twin's second slot
// free for its former parent, so no subtree is overwritten. None otherwise.
virtual_node* hanging_twin(const virtual_tree& tree, const std::vector<int>& big) {
  if (tree.heads.empty() || tree.heads[0] == nullptr) return nullptr;
  const virtual_node* head = tree.heads[0];
  for (virtual_node* t : tree.nodes) {
    if (t == nullptr || !is_twin(t) || !in_big(t->partner, big) || !has_free_slot(t->partner)) continue;
    if (t->parent == nullptr) {
      if (t == head) return t;
      continue;
    }
    if (counted_right(t) == nullptr && climb_ends_at_head(t, head)) return t;
  }
  return nullptr;
}

// Turns the twin's tree so that the twin leads (its former parent becomes its
// second child), then hangs it under its partner.
void hang_under_partner(virtual_node* t) {
  if (virtual_node* p = t->parent) {
    Merge_Tree::climb_to_head(t);
    t->parent = nullptr;
    t->right = p;
  }
  virtual_node* q = t->partner;
  if (counted_left(q) == nullptr)
    q->left = t;
  else
    q->right = t;
  t->parent = q;
  // A partner that heads its tree takes the twin on one slot only, or the
  // writers would never reach the hung tree.
  lead_by_one_child(q);
}

}  // namespace

int PipeLine::count_related_main_trees(const Joint& joint, int tree_index, const std::vector<int>& big) {
  std::set<int> related;
  for (const virtual_node* n : joint.trees.at(static_cast<std::size_t>(tree_index)).nodes)
    if (n != nullptr && is_twin(n) && in_big(n->partner, big)) related.insert(n->partner->tree_id);
  return static_cast<int>(related.size());
}

void PipeLine::report_main_branch_relations(Joint& joint, std::string step_name, RunReport* report) {
  std::vector<int> big;
  Joint::big_tree_indices(joint.trees, big);
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (joint.trees[i].is_big) {
      std::cout << i << " is main branch." << std::endl;
      continue;
    }
    const int related = count_related_main_trees(joint, static_cast<int>(i), big);
    if (related == 0) {
      std::cout << i << " is related to no main branch." << std::endl;
    } else if (related >= 2) {
      std::cout << i << " is related to more than 1 main branch." << std::endl;
    } else {
      std::cout << i << " is related to 1 main branch." << std::endl;
      if (virtual_node* t = hanging_twin(joint.trees[i], big)) hang_under_partner(t);
    }
  }
  Joint::remove_merged_trees(joint.trees);

  const std::string named = joint_param().global_res_dir + step_name;
  write_stage_trees(joint, named + "last_check_", report);
  write_stage_dump(joint, named + "last_check_", false, report);
  write_stage_whole(joint, named + "full_resl", report);
}
