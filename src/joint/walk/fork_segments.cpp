/*
 * Looks up a fork's segments for sides 0, 1 and 2, in the field order of fork_segments.
 */
#include "joint/walk/fork_segments.h"

#include "joint/merge_tree.h"

fork_segments segments_of_fork(const virtual_node* fork) {
  return {Merge_Tree::obtain_seg_id_in_trees2(fork, 0), Merge_Tree::obtain_seg_id_in_trees2(fork, 1),
          Merge_Tree::obtain_seg_id_in_trees2(fork, 2)};
}
