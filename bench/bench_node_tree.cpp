// Node-tree building of one patch tree: the SWC table check (with and without
// reordering), both table builders, the binary node tree and its renumbering,
// on staircase trees of 10^5 and 10^6 points with one fork per 20 points.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "bench_support.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"

namespace {

// Branches of 20 points; each hangs on point 10 of the one before. Ids in
// depth-first preorder, as the builders want them.
Eigen::MatrixXd staircase_table(int points) {
  // One column per point, seven rows: id, 0, x, y, z, 1, parent id. Ids start at 1, so column c
  // holds id c + 1.
  Eigen::MatrixXd table(7, points);
  for (int c = 0; c < points; ++c) {
    const int run = c / 20;
    const int k = c % 20;
    int parent = c;  // id of the previous column
    // The root has to be tested first: column 0 also has k == 0, and the fork formula would give
    // it parent -9 instead of -1.
    if (c == 0) parent = -1;
    else if (k == 0) parent = (run - 1) * 20 + 10 + 1;
    // Column 20 starts run 1 and gets parent 0 * 20 + 10 + 1 = 11, the id of column 10. Column 25
    // becomes 26, 0, 3.5, 2.5, 1, 1, 25.
    table.col(c) << c + 1, 0, run + 0.5 * k, 0.5 * k, run, 1, parent;
  }
  return table;
}

// The same tree with its columns shuffled: the check has to reorder it.
Eigen::MatrixXd shuffled(const Eigen::MatrixXd& table) {
  std::vector<Eigen::Index> order(static_cast<std::size_t>(table.cols()));
  std::iota(order.begin(), order.end(), 0);
  // Starting at begin() + 1 keeps the root in column 0 and requires a table with at least one
  // column. The fixed seed gives the same order on every run. Ids and parents travel with their
  // columns, so the tree itself is unchanged.
  std::shuffle(order.begin() + 1, order.end(), std::mt19937(7));
  Eigen::MatrixXd out(7, table.cols());
  for (Eigen::Index c = 0; c < table.cols(); ++c) out.col(c) = table.col(order[static_cast<std::size_t>(c)]);
  return out;
}

// Two opposite corners that enclose every staircase point: with 10^6 points the last run is
// 49,999, so x stays at or below 50,008.5.
std::vector<Eigen::Vector3d> whole_box() { return {Eigen::Vector3d::Constant(-1), Eigen::Vector3d::Constant(1e7)}; }

// Call this after the timing loop, since the peak is read here. Benchmarks that count no nodes
// pass 0.
void report(benchmark::State& state, std::size_t nodes) {
  state.counters["peak_MB"] = bench::peak_memory_mb();
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["points"] = static_cast<double>(state.range(0));
}

void BM_TableCheck(benchmark::State& state) {
  // Resetting before the table is built makes the reported peak include the input table as well as
  // the measured work.
  bench::reset_peak_memory();
  const Eigen::MatrixXd table = staircase_table(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Eigen::MatrixXd t = table;
    Merge_Tree::check_swc_table(t);
    benchmark::DoNotOptimize(t.data());
  }
  report(state, 0);
}

void BM_TableCheckReorder(benchmark::State& state) {
  bench::reset_peak_memory();
  const Eigen::MatrixXd table = shuffled(staircase_table(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    // Each pass needs a fresh shuffled copy, or later passes would check a table already put in
    // order. The copy is timed too: 56 million bytes at 10^6 points.
    Eigen::MatrixXd t = table;
    Merge_Tree::check_swc_table(t);
    benchmark::DoNotOptimize(t.data());
  }
  report(state, 0);
}

void BM_BuildTreeStructure(benchmark::State& state) {
  bench::reset_peak_memory();
  const Eigen::MatrixXd table = staircase_table(static_cast<int>(state.range(0)));
  std::vector<branch> branches;
  for (auto _ : state) {
    Eigen::MatrixXd t = table;
    Merge_Tree::build_tree_structure(t, branches);
    benchmark::DoNotOptimize(branches.data());
  }
  report(state, 0);
}

void BM_BuildTreeStructure2(benchmark::State& state) {
  bench::reset_peak_memory();
  const Eigen::MatrixXd table = staircase_table(static_cast<int>(state.range(0)));
  std::vector<std::vector<branch>> lists;
  for (auto _ : state) {
    Eigen::MatrixXd t = table;
    Merge_Tree::build_tree_structure2(t, lists, whole_box());
    benchmark::DoNotOptimize(lists.data());
  }
  report(state, 0);
}

void BM_BuildBinaryTree(benchmark::State& state) {
  bench::reset_peak_memory();
  Eigen::MatrixXd table = staircase_table(static_cast<int>(state.range(0)));
  std::vector<branch> source;
  Merge_Tree::build_tree_structure(table, source);
  std::size_t nodes = 0;
  for (auto _ : state) {
    // Copying the branches and emptying the arena stay outside the timing; destroying the copy at
    // the end of the pass does not.
    state.PauseTiming();
    std::vector<branch> branches = source;
    // The arena is shared by the whole process. Emptying it here makes the size read below the
    // count of a single pass rather than a running sum.
    node_arena().clear();
    state.ResumeTiming();
    benchmark::DoNotOptimize(Merge_Tree::build_binary_tree_structure(branches, true, whole_box()));
    nodes = node_arena().size();
  }
  report(state, nodes);
  node_arena().clear();
}

void BM_UpdateNodes(benchmark::State& state) {
  bench::reset_peak_memory();
  Eigen::MatrixXd table = staircase_table(static_cast<int>(state.range(0)));
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(table, branches);
  node_arena().clear();
  // The tree is built once, outside the timing. Every pass renumbers this same tree, so from the
  // second pass on it starts from nodes already numbered.
  virtual_tree tree(Merge_Tree::build_binary_tree_structure(branches, true, whole_box()));
  for (auto _ : state) {
    Merge_Tree::Update_nodes(tree, 0, "");
    benchmark::DoNotOptimize(tree.nodes.data());
  }
  report(state, tree.nodes.size());
  node_arena().clear();
}

}  // namespace

// Each Arg is the number of points, which the benchmark reads as state.range(0).
BENCHMARK(BM_TableCheck)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableCheckReorder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTreeStructure)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildTreeStructure2)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildBinaryTree)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateNodes)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
