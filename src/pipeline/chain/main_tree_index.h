#pragma once
// The check the operators make of a candidate row's target tree (element 5,
// a double) or of a tree index: it must name a tree of the set whose first
// head is a main head. A row of "no target" (-1) or an index past the list
// names none.

class Joint;

bool names_main_tree(const Joint& joint, double tree_index);
