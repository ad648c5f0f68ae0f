#pragma once
// The check made before every re-root that climbs from a series end to its
// head with Merge_Tree::climb_to_head: the climb must flip the whole path and
// end at the intended head. A head that has a parent (it hangs under another
// node) or a path that meets a fork from its right side would leave the tree
// half turned, so callers run this first and refuse with the links untouched.

struct virtual_node;

// Where Merge_Tree::climb_to_head(x) would stop, without changing a link:
// none when x has no parent. A cycle of links throws StageError.
const virtual_node* climb_stop(const virtual_node* x);

// True when climb_to_head(x) would flip every node up to and including h and
// end there because h has no parent.
bool climb_ends_at_head(const virtual_node* x, const virtual_node* h);
