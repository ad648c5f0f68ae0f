// Joining neighbouring patches: fill + combine + take_result of two patches
// with 100, 1,000 and 2,000 fibres crossing their shared face (the two dense
// (m + k)^2 cost and assignment matrices dominate), and a fold over a row of
// 8 patches along z, by copy and by move, so the cost of the growing
// accumulator shows. Seconds per run and peak MB.
#include <cmath>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"

#include "bench_support.h"

namespace {

constexpr double kSide = 487.0;
constexpr double kOrigin = 12.5;

// The patch of row cell `cell` along z: `fibres` straight fibres along z on a
// 10-voxel grid, each from 1 above its lower face to 1 below its upper face,
// built as patch preparation builds them.
Joint make_patch(int cell, int fibres) {
  const double z0 = kOrigin + cell * kSide, z1 = z0 + kSide;
  Joint patch;
  patch.ranges = {{kOrigin, kOrigin, z0}, {kOrigin + kSide, kOrigin + kSide, z1}};
  const int per_row = static_cast<int>(std::ceil(std::sqrt(fibres)));
  for (int f = 0; f < fibres; ++f) {
    const double x = 30.0 + 10.0 * (f % per_row), y = 30.0 + 10.0 * (f / per_row);
    const int n = static_cast<int>(kSide) - 2;
    Eigen::MatrixXd table(7, n);
    for (int k = 0; k < n; ++k)
      table.col(k) << k + 1, 0, x, y, z0 + 1.5 + k, 1, k == 0 ? -1 : k;
    std::vector<branch> branches;
    Merge_Tree::build_tree_structure(table, branches);
    patch.skel.phy_trees.emplace_back(std::move(branches), f);
    virtual_node* root = Merge_Tree::build_binary_tree_structure(patch.skel.phy_trees.back().branches,
                                                                 false, patch.ranges);
    patch.trees.emplace_back(root);
    Merge_Tree::Update_nodes(patch.trees.back(), f, "");
  }
  return patch;
}

void BM_JoinTwoPatches(benchmark::State& state) {
  const int fibres = static_cast<int>(state.range(0));
  bench::Quiet quiet;
  double peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    node_arena().clear();
    const Joint a = make_patch(0, fibres), b = make_patch(1, fibres);
    bench::reset_peak_memory();
    state.ResumeTiming();
    Joint::connect_patches record;
    record.fill(a, b);
    if (!record.combine()) state.SkipWithError("patches did not join");
    Joint joined;
    record.take_result(joined);
    benchmark::DoNotOptimize(joined.trees.size());
    peak = std::max(peak, bench::peak_memory_mb());
  }
  node_arena().clear();
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_JoinTwoPatches)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Folds a row of 8 patches: copies (the accumulator copied into and out of
// every join record) or moves (handed in and out).
void BM_FoldRowOfPatches(benchmark::State& state) {
  const bool by_move = state.range(0) == 1;
  bench::Quiet quiet;
  double peak = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    node_arena().clear();
    std::vector<Joint> row;
    for (int cell = 0; cell < 8; ++cell) row.push_back(make_patch(cell, 100));
    bench::reset_peak_memory();
    state.ResumeTiming();
    Joint acc = by_move ? std::move(row[0]) : row[0];
    for (std::size_t r = 1; r < row.size(); ++r) {
      Joint::connect_patches record;
      if (by_move)
        record.fill(std::move(acc), std::move(row[r]));
      else
        record.fill(acc, row[r]);
      if (!record.combine()) state.SkipWithError("patches did not join");
      if (by_move)
        std::move(record).take_result(acc);
      else
        record.take_result(acc);
    }
    benchmark::DoNotOptimize(acc.trees.size());
    peak = std::max(peak, bench::peak_memory_mb());
  }
  node_arena().clear();
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_FoldRowOfPatches)->ArgName("move")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
