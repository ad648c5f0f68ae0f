#pragma once
// The whole set's renumbering (Joint::Update_all_nodes without a tag) done
// over only the trees it can change. The links written since the last
// renumbering are read from a link journal held open for the object's life;
// a tree is renumbered again when it lists a written node or a node such a
// link named before or after, when it was added since, and with it every
// record nested in it or holding it (a record whose head hangs inside
// another tree's walk shares that walk's nodes). The trees are renumbered in
// index order, so ids, lists and the first-child turns come out as the
// whole set's renumbering gives them; the trees left out would be left as
// they are by it. Records must keep their heads and may only be appended
// between two renumberings (a shorter list is renumbered whole).

#include <cstddef>
#include <unordered_map>
#include <vector>

#include "joint/model/joint_records.h"

class touched_renumber {
public:
  // Renumbers the whole set, then keeps account of its writes.
  explicit touched_renumber(std::vector<virtual_tree>& trees);
  touched_renumber(const touched_renumber&) = delete;
  touched_renumber& operator=(const touched_renumber&) = delete;

  void renumber();
  // Trees renumbered by the last renumber().
  std::size_t last_count() const { return m_last_count; }

private:
  void renumber_all();
  void note_heads(std::size_t from);
  void mark(int tree);
  void mark_heads_at(const virtual_node* node);

  std::vector<virtual_tree>& m_trees;
  link_journal m_journal;
  std::unordered_map<const virtual_node*, std::vector<int>> m_heads;  // head node -> records it leads
  std::size_t m_known = 0;                                           // records at the last renumbering
  std::vector<char> m_marked;
  std::vector<int> m_work;
  std::vector<int> m_chosen;
  std::size_t m_last_count = 0;
};
