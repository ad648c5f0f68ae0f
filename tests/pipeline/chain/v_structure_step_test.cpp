// The v-structure step renumbers the trees with its tag, changed or not.

#include "pipeline_test_support.h"

class VStructureStep : public PipelineTest {};

TEST_F(VStructureStep, EveryNodeEndsWithTheStepTagAndTreeIndicesRunFromZero) {
  // Nothing here is a v structure: the pass changes nothing, the records are
  // still renumbered and the big-tree marks recomputed.
  Joint joint = build_joint({y_table(), rod_table({0, 40, 0}, {1, 0, 0}, 30)});
  for (virtual_tree& t : joint.trees) t.is_big = true;
  captured_output([&] { PipeLine::step_modify_v_structure(joint, "original_res6"); });
  ASSERT_EQ(joint.trees.size(), 2u);
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    ASSERT_FALSE(joint.trees[i].nodes.empty());
    EXPECT_FALSE(joint.trees[i].is_big);
    for (const virtual_node* n : joint.trees[i].nodes) {
      ASSERT_FALSE(n->history.empty());
      EXPECT_EQ(n->history.back().first, "PipeLine::step_modify_v_structure3786");
      EXPECT_EQ(n->history.back().second, static_cast<int>(i));
      EXPECT_EQ(n->tree_id, static_cast<int>(i));
    }
  }
}

TEST_F(VStructureStep, TreesLinkedIntoOthersAreDropped) {
  Joint joint = build_joint({line_table(), rod_table({0, 40, 0}, {1, 0, 0}, 30)});
  // Tree 1's head hangs as the side child of a node of tree 0.
  virtual_node* host = joint.trees[0].nodes[1];
  virtual_node* head = joint.trees[1].heads[0];
  ASSERT_EQ(host->right, nullptr);
  host->right = head;
  head->parent = host;
  captured_output([&] { PipeLine::step_modify_v_structure(joint, "original_res6"); });
  ASSERT_EQ(joint.trees.size(), 1u);
  for (const virtual_node* n : joint.trees[0].nodes) EXPECT_EQ(n->history.back().second, 0);
}
