#include <deque>
#include <unordered_set>

#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// Appends a node to the tree's list; a node met twice means the links close a
// cycle, which no later walk could leave.
void append_once(std::vector<virtual_node*>& nodes, std::unordered_set<const virtual_node*>& seen,
                 virtual_node* n) {
  if (!seen.insert(n).second) fail_stage("there is loop.\n");
  nodes.push_back(n);
}

// Appends the series that starts at `first` (following counted left children)
// and queues its forks.
void walk_series(virtual_node* first, std::vector<virtual_node*>& nodes,
                 std::unordered_set<const virtual_node*>& seen, std::deque<virtual_node*>& forks) {
  for (virtual_node* c = first; c != nullptr; c = counted_left(c)) {
    append_once(nodes, seen, c);
    if (counted_right(c) != nullptr) forks.push_back(c);
  }
}

}  // namespace

void Merge_Tree::Update_nodes(virtual_tree& tree, int tree_index, std::string tag) {
  tree.nodes.clear();
  if (tree.heads.size() > 1) fail_stage(error_in_line(6127, "Merge_Tree::Update_nodes"));
  if (tree.heads.size() == 1) {
    virtual_node* head = tree.heads[0];
    std::unordered_set<const virtual_node*> seen;
    std::deque<virtual_node*> forks;
    append_once(tree.nodes, seen, head);
    // The head's own side series is walked once, after its main series.
    if (counted_right(head) != nullptr) forks.push_back(head);
    walk_series(counted_left(head), tree.nodes, seen, forks);
    while (!forks.empty()) {
      virtual_node* fork = forks.front();
      forks.pop_front();
      walk_series(counted_right(fork), tree.nodes, seen, forks);
    }
    for (virtual_node* n : tree.nodes) n->head_index = 0;
  }
  for (virtual_node* n : tree.nodes) {
    n->tree_id = tree_index;
    if (counted_left(n) == nullptr && counted_right(n) != nullptr) {
      n->left = n->right;
      n->right = nullptr;
    }
    if (!tag.empty()) n->history.emplace_back(tag, tree_index);
  }
}
