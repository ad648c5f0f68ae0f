// The v-structure step: the v-structure pass over the joined trees, then the
// tree records put back in order and renumbered with the step's tag.

#include "pipeline/pipe_line.h"

void PipeLine::step_modify_v_structure(Joint& joint, std::string /*step_name*/) {
  Joint::mark_big_trees(joint.trees);
  Joint::modify_v_structure(joint);
  Joint::Update_Right_nodes(joint);
  Joint::mark_big_trees(joint.trees);
  Joint::Update_all_nodes(joint.trees, "");
  Joint::remove_merged_trees(joint.trees);
  Joint::Update_all_nodes(joint.trees, "PipeLine::step_modify_v_structure3786");
}
