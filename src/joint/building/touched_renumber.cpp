#include "joint/building/touched_renumber.h"

#include <algorithm>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"

touched_renumber::touched_renumber(std::vector<virtual_tree>& trees) : m_trees(trees) { renumber_all(); }

void touched_renumber::renumber_all() {
  // Journal first: the first-child turns of this renumbering change the next
  // one's walks.
  m_journal.take();
  Joint::Update_all_nodes(m_trees, "");
  m_heads.clear();
  note_heads(0);
  m_known = m_trees.size();
  m_last_count = m_trees.size();
}

void touched_renumber::note_heads(std::size_t from) {
  for (std::size_t r = from; r < m_trees.size(); ++r)
    if (!m_trees[r].heads.empty() && m_trees[r].heads[0] != nullptr)
      m_heads[m_trees[r].heads[0]].push_back(static_cast<int>(r));
}

void touched_renumber::mark(int tree) {
  if (tree < 0 || static_cast<std::size_t>(tree) >= m_trees.size()) return;
  char& marked = m_marked[static_cast<std::size_t>(tree)];
  if (marked != 0) return;
  marked = 1;
  m_work.push_back(tree);
  m_chosen.push_back(tree);
}

void touched_renumber::mark_heads_at(const virtual_node* node) {
  const auto it = m_heads.find(node);
  if (it == m_heads.end()) return;
  for (int r : it->second) mark(r);
}

void touched_renumber::renumber() {
  if (m_trees.size() < m_known) {
    renumber_all();
    return;
  }
  const std::vector<link_journal::write> writes = m_journal.take();
  m_marked.resize(m_trees.size(), 0);
  m_chosen.clear();
  m_work.clear();
  note_heads(m_known);
  for (std::size_t r = m_known; r < m_trees.size(); ++r) mark(static_cast<int>(r));
  for (const link_journal::write& w : writes)
    for (const virtual_node* n : {w.owner, w.before, w.after})
      if (n != nullptr) mark(n->tree_id);

  // Every walk is bounded by the number of nodes there are, so links that
  // close a loop end the search here and are reported by Update_nodes.
  const std::size_t bound = node_arena().size() + 1;
  std::vector<const virtual_node*> stack;
  while (!m_work.empty()) {
    const int tree = m_work.back();
    m_work.pop_back();
    const virtual_tree& record = m_trees[static_cast<std::size_t>(tree)];
    // Records nested in the walk as it was and as it is now.
    for (const virtual_node* n : record.nodes) mark_heads_at(n);
    if (record.heads.size() != 1 || record.heads[0] == nullptr) continue;
    const virtual_node* head = record.heads[0];
    stack.assign(1, head);
    for (std::size_t steps = 0; !stack.empty() && steps < bound; ++steps) {
      const virtual_node* n = stack.back();
      stack.pop_back();
      mark_heads_at(n);
      if (const virtual_node* c = counted_right(n)) stack.push_back(c);
      if (const virtual_node* c = counted_left(n)) stack.push_back(c);
    }
    // Records whose walk holds this head: their heads lie on its way up.
    const virtual_node* up = head;
    for (std::size_t steps = 0; steps < bound; ++steps) {
      const virtual_node* p = up->parent;
      if (p == nullptr || (p->left != up && p->right != up)) break;
      up = p;
      mark_heads_at(up);
    }
  }

  std::sort(m_chosen.begin(), m_chosen.end());
  for (int tree : m_chosen) m_marked[static_cast<std::size_t>(tree)] = 0;
  m_known = m_trees.size();
  m_last_count = m_chosen.size();
  for (int tree : m_chosen) Merge_Tree::Update_nodes(m_trees[static_cast<std::size_t>(tree)], tree, "");
}
