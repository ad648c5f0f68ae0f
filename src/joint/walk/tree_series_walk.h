#pragma once
// The series walk of the tree writers and dumps: a queue starts with the head;
// the head's series is the chain from its left pointer, each fork's the chain
// from its right pointer, both taken in the inclusive manner, and every fork
// met is queued. Series are visited front first (breadth-first), each with
// its start node. A right child of the head itself is not visited.

#include <functional>
#include <vector>

struct virtual_node;

// `visit` gets (start node, series, is the first series). The first series is
// taken from the start's left pointer (first_side 1) or right pointer (else).
void for_each_tree_series(
    virtual_node* head, int first_side,
    const std::function<void(virtual_node*, const std::vector<virtual_node*>&, bool)>& visit);
