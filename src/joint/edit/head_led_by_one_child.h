#pragma once
// The rule that keeps a parentless head led by one child, shared by every
// edit that leaves a new or re-rooted root behind (the joint operations and
// the pipeline's steps).

struct virtual_node;

// The tree writers and length measures never visit a head's second child, so
// an arm left there would vanish from every result file. A parentless `head`
// with a second arm gets it as its first when that slot is free; with both
// arms taken, a copy of the head (in its tree, without a partner) comes under
// it and carries both. The arm that shares a branch with the head stays first
// where one does, so a side series reached over a link between two patches is
// not written as a tree of its own.
void lead_by_one_child(virtual_node* head);
