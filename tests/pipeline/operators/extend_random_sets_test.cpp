// The extend operator and the refine loop's rounds over random sets of fibres
// cut into fragments, the first fragment of some fibres main: every pass
// keeps every node in one tree, first heads as roots and partners mutual, and
// none stops the run.

#include <random>

#include "junction_test_support.h"
#include "pipeline_test_support.h"

namespace {

// Three to six straight fibres in a 60 x 60 x 8 slab, each cut into pieces
// of 15 to 40 points with gaps of 2 to 5 voxels, some pieces with a side arm.
Joint fragment_set(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  auto direction = [&] {
    return Eigen::Vector3d(u(rng) - 0.5, u(rng) - 0.5, (u(rng) - 0.5) * 0.3).normalized().eval();
  };
  std::vector<Eigen::MatrixXd> tables;
  std::vector<int> mains;
  const int fibres = 3 + static_cast<int>(seed % 4);
  for (int f = 0; f < fibres; ++f) {
    const Eigen::Vector3d start(u(rng) * 60, u(rng) * 60, u(rng) * 8);
    const Eigen::Vector3d d = direction();
    const int length = 60 + static_cast<int>(u(rng) * 60);
    if (u(rng) < 0.6) mains.push_back(static_cast<int>(tables.size()));
    for (int at = 0; at < length;) {
      const int piece = std::min(length - at, 15 + static_cast<int>(u(rng) * 26));
      if (piece < 2) break;
      Table table;
      table.run(start + at * d, d, piece, 0);
      if (piece > 20 && u(rng) < 0.3) {
        const int fork = 5 + static_cast<int>(u(rng) * (piece - 10));
        const Eigen::Vector3d side = direction();
        table.run(start + (at + fork - 1) * d + side, side, 10 + static_cast<int>(u(rng) * 10), fork);
      }
      tables.push_back(table.table());
      at += piece + 2 + static_cast<int>(u(rng) * 4);
    }
  }
  Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(200)});
  index_joint(joint);
  // One tree per table: the first piece of a chosen fibre heads a main tree.
  for (int m : mains) {
    if (m >= static_cast<int>(joint.trees.size())) continue;
    joint.trees[static_cast<std::size_t>(m)].heads[0]->is_main = true;
    joint.main_heads.push_back(joint.trees[static_cast<std::size_t>(m)].heads[0]);
  }
  return joint;
}

}  // namespace

class ExtendRandomSets : public JointTest {};

TEST_F(ExtendRandomSets, EveryPassKeepsTheTreesSound) {
  int pulls = 0;
  for (unsigned seed = 1; seed <= 80; ++seed) {
    ArenaReset reset;
    Joint joint = fragment_set(seed);
    // Two extend passes, then two rounds of the refine loop's operators.
    for (int round = 0; round < 8; ++round) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
      const std::vector<virtual_node*> before = all_tree_nodes(joint);
      const std::size_t trees_before = joint.trees.size();
      std::string console;
      ASSERT_NO_THROW(console = captured_output([&] {
                        const int op = round < 2 ? 1 : (round - 2) % 3;
                        if (op == 0) PipeLine::insert(joint);
                        if (op == 1) PipeLine::extend(joint);
                        if (op == 2) PipeLine::modify(joint);
                      }));
      if (round < 2 && joint.trees.size() < trees_before) ++pulls;
      expect_set_invariants(joint, before);
      expect_every_node_written(joint);
      if (HasFailure()) return;
    }
  }
  // The fragments do get pulled.
  EXPECT_GT(pulls, 40);
}
