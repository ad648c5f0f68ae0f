#pragma once
// Walks up the parent links of a node: to its root, or until a given node.
// Both stop with a StageError naming `where` when the links form a cycle.

struct virtual_node;

// The root above n (n itself when it has no parent).
virtual_node* node_root(virtual_node* n, const char* where);

// Whether `top` lies on n's parent chain, n itself included.
bool on_parent_chain(const virtual_node* n, const virtual_node* top, const char* where);
