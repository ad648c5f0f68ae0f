#pragma once
// The parent and child links of a few nodes, taken before a tentative turn so
// that a link refused afterwards can put every touched node back exactly.

#include <vector>

struct virtual_node;

class link_snapshot {
public:
  // Records each node once (nulls are ignored).
  void add(virtual_node* node);
  // The node, its counted first-child chain and the nodes those name as
  // parent, first or second child: everything a series turn rewrites.
  void add_series(virtual_node* head);
  // The node and its parents up to (and including) `top` or the root.
  void add_path_up(virtual_node* node, const virtual_node* top);
  void restore() const;

private:
  struct saved {
    virtual_node* node;
    virtual_node* parent;
    virtual_node* left;
    virtual_node* right;
  };
  std::vector<saved> m_saved;
};
