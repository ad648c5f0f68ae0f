// The fork-list step shared by the correction passes that walk a main tree
// fork by fork.

#include "pipeline/pipe_line.h"

#include "joint/merge_tree.h"

// Drops the fork just handled and any leading forks of other trees, then adds the side-series
// forks of the first one in tree_index, which stays at the front.
void PipeLine::check_branch_path(Joint& joint, std::vector<virtual_node*>& forks, int& steps,
                                 std::vector<virtual_node*>& chain, std::vector<bool>& marks, int tree_index) {
  if (!forks.empty()) forks.erase(forks.begin());
  if (!marks.empty()) marks.erase(marks.begin());
  ++steps;
  chain.clear();
  while (!forks.empty()) {
    virtual_node* f = forks.front();
    if (f->tree_id == tree_index) {
      Merge_Tree::collect_chain(f, forks, chain, 2);
      break;
    }
    forks.erase(forks.begin());
    if (!marks.empty()) marks.erase(marks.begin());
  }
  if (forks.empty()) return;
  virtual_node* f = forks.front();
  double score = 1.0;
  if (f->parent != nullptr && counted_left(f) != nullptr && counted_right(f) != nullptr)
    score = -Joint::node_direction(joint, f, 0).dot(Joint::node_direction(joint, f, 2));
  // One mark is added per fork still without one: 5 forks and 3 marks add 2, both alike. A dot
  // product of 0.7 gives score -0.7 and so false.
  const long added = static_cast<long>(forks.size()) - static_cast<long>(marks.size());
  for (long i = 0; i < added; ++i) marks.push_back(!(score < -0.5));
}
