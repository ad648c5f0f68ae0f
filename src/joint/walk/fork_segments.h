#pragma once
// The three segments of a fork, toward its parent, first child and second
// child (side form of Merge_Tree::obtain_seg_id_in_trees2), that every fork
// score and fork decision starts from. A fork takes part only when all three
// exist.

#include "joint/model/joint_records.h"

struct fork_segments {
  seg_id to_parent;
  seg_id to_first;
  seg_id to_second;

  bool complete() const { return to_parent.tree != -1 && to_first.tree != -1 && to_second.tree != -1; }
};

fork_segments segments_of_fork(const virtual_node* fork);
