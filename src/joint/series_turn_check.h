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
