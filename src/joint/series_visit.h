#pragma once
// The series walk shared by the Graphviz writer and the tree measures: the
// head's series is the chain from the head's left pointer, each fork's the
// chain from its right pointer; chains are taken inclusively (a last pointer
// that does not count is included and ends the chain) and forks are served
// breadth-first, in the order they were met. A right child of the head itself
// is not visited.

#include <functional>
#include <vector>

#include "joint/joint_records.h"

// Calls visit(start, chain) once per series, start being the head or the fork.
void for_each_series_inclusive(virtual_node* head,
                               const std::function<void(virtual_node*, const std::vector<virtual_node*>&)>& visit,
                               const char* where);
