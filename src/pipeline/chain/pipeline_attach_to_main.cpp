// Attaching branches to main trees: a tree that is not main but one of whose
// side branches ends on a main tree's branch is re-rooted at that branch's tip
// and the tip is linked into the main tree, so the whole tree joins it.

#include "pipeline/pipe_line.h"

#include <iostream>

#include "joint/model/link_snapshot.h"
#include "joint/merge_tree.h"
#include "pipeline/chain/main_tree_index.h"

namespace {

// A fork whose side series' tail found a target of another tree.
struct candidate {
  virtual_node* fork = nullptr;
  std::vector<double> row;
};

// The single-tree form (used by the insert operator) and the chain step
// differ only in how they treat a single candidate and how high a direction
// score must be.
enum class attach_form { single_tree, chain_step };

void print_line(int t, const char* text, const std::vector<double>& row) {
  std::cout << t << text << static_cast<int>(row[5]) << std::endl;
}

// The forks on the series from the head's first child.
std::vector<virtual_node*> first_level_forks(virtual_node* head) {
  std::vector<virtual_node*> forks, series;
  Merge_Tree::collect_chain(head, forks, series, 1);
  return forks;
}

// The forks on the side series of the given forks, fork by fork.
std::vector<virtual_node*> second_level_forks(const std::vector<virtual_node*>& first_level) {
  std::vector<virtual_node*> forks;
  for (virtual_node* f : first_level) {
    std::vector<virtual_node*> series;
    Merge_Tree::collect_chain(f, forks, series, 2);
  }
  return forks;
}

std::vector<candidate> candidates_of(Joint& joint, const std::vector<virtual_node*>& forks) {
  std::vector<candidate> out;
  for (virtual_node* f : forks) {
    candidate c{f, {}};
    PipeLine::search_connect_target(joint, f, c.row);
    if (c.row[0] != -1.0) out.push_back(std::move(c));
  }
  return out;
}

// How much better the side tail continues into the target branch toward its
// parent side than toward its child side; false when the place cannot take
// the tail from either direction.
bool direction_score(const Joint& joint, const candidate& c, double& score) {
  virtual_node* tip = Merge_Tree::side_series_tail(c.fork);
  const int phy = static_cast<int>(c.row[0]);
  if (tip == nullptr || phy < 0 || phy >= static_cast<int>(joint.skel.phy_trees.size())) return false;
  const Eigen::Vector3d d = Joint::node_direction(joint, tip, 0);
  int code = -1;
  Eigen::Vector3d wa, wb;
  std::vector<virtual_node*> sides;
  if (!Joint::insert_for_two_direction(joint, joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches, tip, phy,
                                       static_cast<int>(c.row[1]), static_cast<int>(c.row[2]), code, wa, wb, sides))
    return false;
  score = d.dot(wb) - d.dot(wa);
  return true;
}

// Re-roots tree t at the fork's side tail and links the tail at the row's
// place. A refused link puts the tree back as it was: the links the turn
// rewrote (which also swapped the children of the forks it entered from
// their second child) and its old head as the first head, so that callers
// such as the insert operator find the tree they handed in.
bool attempt(Joint& joint, int t, const candidate& c) {
  const auto index = static_cast<std::size_t>(t);
  virtual_node* head = joint.trees[index].heads[0];
  virtual_node* tip = Merge_Tree::side_series_tail(c.fork);
  if (tip == nullptr) return false;
  link_snapshot before;
  before.add_path_up(tip, nullptr);
  int mode = -1;
  Joint::break_at_node(joint, tip, nullptr, mode);
  joint.trees[index].heads[0] = tip;
  int skipped = 0, linked = 0;
  std::vector<int> joined;  // the caller keeps its own erase list
  if (Joint::connect_final_isolate_process2({}, c.row, joint, tip, t, skipped, linked, joined)) return true;
  before.restore();
  joint.trees[index].heads[0] = head;
  return false;
}

// Several first-level candidates: among those into a main tree that get a
// direction score, the only one, or the best (first of equals) above the limit.
const candidate* choose_among(const Joint& joint, const std::vector<candidate>& candidates, double limit) {
  const candidate* best = nullptr;
  double best_score = 0.0;
  int scored = 0;
  for (const candidate& c : candidates) {
    double score = 0.0;
    if (!names_main_tree(joint, c.row[5]) || !direction_score(joint, c, score)) continue;
    ++scored;
    if (best == nullptr || score > best_score) {
      best = &c;
      best_score = score;
    }
  }
  if (scored >= 2 && best_score <= limit) return nullptr;
  return best;
}

bool attach_tree(Joint& joint, int t, attach_form form) {
  const bool step = form == attach_form::chain_step;
  const std::vector<virtual_node*> forks = first_level_forks(joint.trees[static_cast<std::size_t>(t)].heads[0]);
  std::vector<candidate> candidates = candidates_of(joint, forks);

  if (candidates.size() == 1) {
    const candidate& c = candidates[0];
    if (names_main_tree(joint, c.row[5])) {
      double score = 0.0;
      if (step && direction_score(joint, c, score) && score < 0) return false;
      if (attempt(joint, t, c)) {
        if (step) print_line(t, " main ", c.row);
        return true;
      }
      print_line(t, " main failed ", c.row);
      return false;
    }
    print_line(t, " not main ", c.row);
    if (!step) return false;
    candidates.clear();  // the step looks further, at the second-level forks
  }

  if (candidates.size() >= 2) {
    const candidate* chosen = choose_among(joint, candidates, step ? 0.0 : 1.0);
    if (chosen == nullptr) return false;
    if (attempt(joint, t, *chosen)) {
      print_line(t, " main 3 ", chosen->row);
      return true;
    }
    print_line(t, " main failed 3 ", chosen->row);
    return false;
  }

  const std::vector<candidate> second = candidates_of(joint, second_level_forks(forks));
  if (second.size() == 1) {
    const candidate& c = second[0];
    if (!names_main_tree(joint, c.row[5])) {
      print_line(t, " not main 2 ", c.row);
      return false;
    }
    if (attempt(joint, t, c)) {
      print_line(t, " main 2 ", c.row);
      return true;
    }
    print_line(t, " main failed 2 ", c.row);
    return false;
  }
  for (const candidate& c : second) print_line(t, " >> ", c.row);
  return false;
}

bool usable_non_main(const virtual_tree& tree) {
  return !tree.heads.empty() && tree.heads[0] != nullptr && !tree.heads[0]->is_main;
}

}  // namespace

bool PipeLine::attach_branches_to_main(Joint& joint, int t) {
  if (t < 0 || t >= static_cast<int>(joint.trees.size())) return false;
  if (!usable_non_main(joint.trees[static_cast<std::size_t>(t)])) return false;
  return attach_tree(joint, t, attach_form::single_tree);
}

void PipeLine::step_attach_to_main(Joint& joint, std::string /*step_name*/) {
  std::vector<int> attached;
  for (std::size_t a = 0; a < joint.trees.size(); ++a) {
    if (!usable_non_main(joint.trees[a])) continue;
    if (attach_tree(joint, static_cast<int>(a), attach_form::chain_step)) attached.push_back(static_cast<int>(a));
  }
  Joint::erase_trees(joint.trees, attached);
  Joint::Update_all_nodes(joint.trees, "");
}
