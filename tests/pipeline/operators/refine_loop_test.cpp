// The refine loop: ten rounds of insert, extend and junction correction.

#include <algorithm>

#include "pipeline_test_support.h"

namespace {

const std::vector<Eigen::Vector3d> kRegion{Eigen::Vector3d::Constant(-200), Eigen::Vector3d::Constant(200)};

int extend_rounds(const virtual_node* n) {
  return static_cast<int>(std::count_if(n->history.begin(), n->history.end(),
                                        [](const auto& entry) { return entry.first == "PipeLine::extend8319"; }));
}

}  // namespace

class RefineLoop : public JointTest {};

TEST_F(RefineLoop, WithoutMainTreesNothingChangesInAllTenRounds) {
  // A main-less set of a rod and a fibre that would be pulled onto it.
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({32, 0, 0}, {1, 0, 0}, 30)}, kRegion);
  index_joint(joint);
  const std::string before = link_dump(joint.trees);
  const std::vector<virtual_node*> nodes = all_tree_nodes(joint);
  captured_output([&] { PipeLine::refine_loop(joint, "original_res3", 0, -5); });
  EXPECT_EQ(link_dump(joint.trees), before);
  for (const virtual_node* n : nodes) EXPECT_EQ(extend_rounds(n), 10);
}

TEST_F(RefineLoop, TenRoundsRunWhenTheFirstRoundDidEverything) {
  // The fibre ahead of the main rod is pulled in the first round; the nine
  // rounds after it change nothing and still run.
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({32, 0, 0}, {1, 0, 0}, 30)}, kRegion);
  joint.trees[0].heads[0]->is_main = true;
  joint.main_heads.push_back(joint.trees[0].heads[0]);
  index_joint(joint);
  const std::vector<virtual_node*> nodes = all_tree_nodes(joint);
  captured_output([&] { PipeLine::refine_loop(joint, "original_res3", 0, -5); });
  ASSERT_EQ(joint.trees.size(), 1u);
  expect_set_invariants(joint, nodes);
  expect_every_node_written(joint);
  for (const virtual_node* n : nodes) EXPECT_EQ(extend_rounds(n), 10);
}
