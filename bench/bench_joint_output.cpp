// Output of a joined set: the skeleton point index (every branch point with
// its ids and the kd-tree over them) and the result file "res.swc", on sets of
// 10^5 and 10^6 points made of 1000-point trees with one fork per 20 points.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "bench_support.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"

namespace {

constexpr int kTreePoints = 1000;

// One tree: branches of 20 points, each hanging on point 10 of the one
// before, shifted by `offset` so the trees of a set lie apart.
Eigen::MatrixXd staircase_table(double offset) {
  Eigen::MatrixXd table(7, kTreePoints);
  for (int c = 0; c < kTreePoints; ++c) {
    const int run = c / 20;
    const int k = c % 20;
    int parent = c;
    if (c == 0)
      parent = -1;
    else if (k == 0)
      parent = (run - 1) * 20 + 10 + 1;
    table.col(c) << c + 1, 0, offset + run + 0.5 * k, 0.5 * k, run, 1, parent;
  }
  return table;
}

// A set of `points` points, built as patch loading builds it.
Joint make_set(int points) {
  Joint set;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d::Constant(-1), Eigen::Vector3d::Constant(1e7)};
  const int trees = points / kTreePoints;
  for (int t = 0; t < trees; ++t) {
    Eigen::MatrixXd table = staircase_table(100.0 * t);
    std::vector<branch> branches;
    Merge_Tree::build_tree_structure(table, branches);
    set.skel.phy_trees.emplace_back(std::move(branches), t);
    virtual_node* root =
        Merge_Tree::build_binary_tree_structure(set.skel.phy_trees.back().branches, true, region);
    set.trees.emplace_back(root);
    Merge_Tree::Update_nodes(set.trees.back(), t, "");
  }
  return set;
}

void report(benchmark::State& state, double lines) {
  state.counters["peak_MB"] = bench::peak_memory_mb();
  state.counters["points"] = static_cast<double>(state.range(0));
  state.counters["lines"] = lines;
}

void BM_CombineDataNew(benchmark::State& state) {
  node_arena().clear();
  bench::reset_peak_memory();
  Joint set = make_set(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Joint::combine_data_new(set));
  report(state, static_cast<double>(set.skel.pts.cols()));
  node_arena().clear();
}

void BM_SaveTimedResult(benchmark::State& state) {
  node_arena().clear();
  bench::reset_peak_memory();
  Joint set = make_set(static_cast<int>(state.range(0)));
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("bench_joint_output_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::string name = (folder / "res").string();
  for (auto _ : state) {
    bench::Quiet quiet;
    benchmark::DoNotOptimize(Merge_Tree::save_timed(name, set, 20));
  }
  double lines = 0;
  {
    std::ifstream in(name + ".swc");
    std::string line;
    while (std::getline(in, line)) ++lines;
  }
  report(state, lines);
  std::filesystem::remove_all(folder);
  node_arena().clear();
}

}  // namespace

BENCHMARK(BM_CombineDataNew)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveTimedResult)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
