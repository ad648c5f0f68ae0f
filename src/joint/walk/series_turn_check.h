#pragma once
// The check every re-rooting edit makes before it turns a fork's side series
// with Merge_Tree::reverse_down: the turn must run to the series' far end.
// When the walk runs into a node that is not its predecessor's child (the
// series runs into another tree), reverse_down stops half way and leaves the
// reversed part hung on that node, so such an edit must not start.

struct virtual_node;

// True when Merge_Tree::reverse_down(fork) would walk the side series at the
// fork's right pointer to its end and return that end.
bool side_series_turn_completes(const virtual_node* fork);

// The end at which Merge_Tree::reverse_series(head) would stop after turning
// the whole series below the head (the last node of its counted left chain,
// with no further left pointer); none when the head has no counted first
// child or the walk would stop at a node that is not its predecessor's child,
// where reverse_series would leave the turned part hung on that node.
virtual_node* series_turn_end(const virtual_node* head);

// Re-roots at the far end of the head's series: turns the series (checked
// with series_turn_end first; none: nothing changes), makes the head's former
// first child its parent and returns the new root. Head lists are the
// caller's.
virtual_node* turn_series_to_end(virtual_node* head);
