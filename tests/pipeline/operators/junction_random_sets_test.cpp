// The junction corrections over random sets of crossing, touching and
// branching fibres, most of them main: every pass keeps every node in one
// tree, first heads as roots and partners mutual, and none stops the run.

#include <random>

#include "junction_test_support.h"
#include "pipeline_test_support.h"

namespace {

// Four to nine trees in a 50 x 50 x 6 slab, each a straight trunk of 20 to
// 44 points with up to two side arms, in random directions.
Joint random_set(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  auto direction = [&] {
    return Eigen::Vector3d(u(rng) - 0.5, u(rng) - 0.5, (u(rng) - 0.5) * 0.3).normalized().eval();
  };
  std::vector<Eigen::MatrixXd> tables;
  const int count = 4 + static_cast<int>(seed % 6);
  for (int t = 0; t < count; ++t) {
    Table table;
    const Eigen::Vector3d start(u(rng) * 50, u(rng) * 50, u(rng) * 6);
    const Eigen::Vector3d d = direction();
    const int length = 20 + static_cast<int>(u(rng) * 25);
    table.run(start, d, length, 0);
    const int sides = static_cast<int>(u(rng) * 3);
    for (int k = 0; k < sides; ++k) {
      const int at = 5 + static_cast<int>(u(rng) * (length - 10));
      const Eigen::Vector3d side = direction();
      table.run(start + (at - 1) * d + side, side, 12 + static_cast<int>(u(rng) * 15), at);
    }
    tables.push_back(table.table());
  }
  Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
  index_joint(joint);
  for (std::size_t t = 0; t < joint.trees.size(); ++t) joint.trees[t].heads[0]->is_main = (t + seed) % 3 != 0;
  return joint;
}

}  // namespace

class JunctionRandomSets : public JointTest {};

TEST_F(JunctionRandomSets, EveryPassKeepsTheTreesSound) {
  int passes_with_cases = 0;
  for (unsigned seed = 1; seed <= 120; ++seed) {
    ArenaReset reset;
    Joint joint = random_set(seed);
    // Two junction corrections, then the correction between main trees
    // (with requests in the first round), as the chain and its loops mix them.
    for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
      const std::vector<virtual_node*> before = all_tree_nodes(joint);
      std::string console;
      ASSERT_NO_THROW(console = captured_output([&] {
                        if (round % 3 != 2) {
                          PipeLine::modify(joint);
                        } else {
                          PipeLine::step_correct_between_main(joint, "original_res2", round != 2);
                        }
                      }));
      if (console.find(".\n") != std::string::npos) ++passes_with_cases;
      expect_set_invariants(joint, before);
      expect_every_node_written(joint);
      if (HasFailure()) return;
    }
  }
  // The sets do meet: many passes changed something.
  EXPECT_GT(passes_with_cases, 20);
}
