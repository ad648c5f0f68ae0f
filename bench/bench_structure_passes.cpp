// Structure passes over joined sets of 1,000 and 10,000 trees: the crossing
// twin pass, fork resolution with the records rebuilt, crossing junctions, V
// structures, both pruning drivers and the wrong-tree detection (into a
// temporary folder); and the crossing twin pair pass on one tree of about
// 20,000 nodes, whose pair collection compares every two nodes of the list.
//
// Every tree is a 60-point trunk with an X pair (forks 10 apart whose side
// arms cross), a 10-point stub folding along the trunk and a backward side
// series; every tenth tree is main and big, and the next one runs 2 beside
// its trunk end (a V touch).

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint/reference_main_branch_cascade.h"

namespace {

void append_arm(std::vector<Eigen::Vector3d>& pts, std::vector<int>& parents, int on, const Eigen::Vector3d& from,
                const Eigen::Vector3d& step, int n) {
  for (int k = 1; k <= n; ++k) {
    pts.push_back(from + k * step);
    parents.push_back(k == 1 ? on : static_cast<int>(pts.size()) - 1);
  }
}

Eigen::MatrixXd tree_table(const Eigen::Vector3d& origin) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 60; ++i) {
    pts.push_back(origin + Eigen::Vector3d(i, 0, 0));
    parents.push_back(i == 0 ? -1 : i);
  }
  auto at = [&](int i) -> Eigen::Vector3d { return origin + Eigen::Vector3d(i, 0, 0); };
  append_arm(pts, parents, 21, at(20), Eigen::Vector3d(-1, 1, 0).normalized(), 12);   // X pair
  append_arm(pts, parents, 31, at(30), Eigen::Vector3d(1, -1, 0).normalized(), 12);
  append_arm(pts, parents, 46, at(45), Eigen::Vector3d(1, 0.2, 0).normalized(), 10);  // stub
  const int side = static_cast<int>(pts.size()) + 1;                                   // backward side series
  append_arm(pts, parents, 11, at(10), Eigen::Vector3d(0, 0, 1), 30);
  for (int from : {10, 20}) append_arm(pts, parents, side + from - 1, at(10) + Eigen::Vector3d(0, 0, from),
                                       Eigen::Vector3d(0.8, 0, -0.6), 20);
  Eigen::MatrixXd table(7, static_cast<Eigen::Index>(pts.size()));
  for (Eigen::Index c = 0; c < table.cols(); ++c)
    table.col(c) << c + 1, 0, pts[c].x(), pts[c].y(), pts[c].z(), 1, parents[c];
  return table;
}

void add_tree(Joint& set, const Eigen::MatrixXd& table_in, const std::vector<Eigen::Vector3d>& region) {
  Eigen::MatrixXd table = table_in;
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(table, branches);
  const int id = static_cast<int>(set.skel.phy_trees.size());
  set.skel.phy_trees.emplace_back(std::move(branches), id);
  virtual_node* root = Merge_Tree::build_binary_tree_structure(set.skel.phy_trees.back().branches, true, region);
  set.trees.emplace_back(root);
  Merge_Tree::Update_nodes(set.trees.back(), id, "");
  Merge_Tree::insert_tree_nodes(set.skel, set.trees.back());
}

// Rows of ten trees 80 apart; tree 0 of a row is main, tree 1 runs 2 beside
// its last ten trunk points, the others lie 40 apart above it.
Joint make_set(int trees) {
  node_arena().clear();
  Joint set;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d::Constant(-1e6), Eigen::Vector3d::Constant(1e6)};
  set.ranges = region;
  for (int q = 0; q < trees; ++q) {
    const int row = q / 10, in_row = q % 10;
    const Eigen::Vector3d origin = in_row == 1 ? Eigen::Vector3d(50, 80.0 * row + 2, 0)
                                               : Eigen::Vector3d(0, 80.0 * row, 40.0 * in_row);
    add_tree(set, tree_table(origin), region);
  }
  for (int q = 0; q < trees; q += 10) {
    set.trees[q].heads[0]->is_main = true;
    set.trees[q].is_big = true;
  }
  Joint::combine_data_new(set);
  return set;
}

// One trunk of 30,000 points with a two-point side arm every third point:
// about 20,000 nodes in one list.
Joint make_long_tree() {
  node_arena().clear();
  Joint set;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d::Constant(-1e6), Eigen::Vector3d::Constant(1e6)};
  set.ranges = region;
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  const int trunk = 30000;
  for (int i = 0; i < trunk; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int i = 3; i + 3 < trunk; i += 3)
    append_arm(pts, parents, i + 1, Eigen::Vector3d(i, 0, 0), Eigen::Vector3d(0, (i / 3) % 2 ? 1 : -1, 1), 2);
  Eigen::MatrixXd table(7, static_cast<Eigen::Index>(pts.size()));
  for (Eigen::Index c = 0; c < table.cols(); ++c)
    table.col(c) << c + 1, 0, pts[c].x(), pts[c].y(), pts[c].z(), 1, parents[c];
  add_tree(set, table, region);
  return set;
}

void report(benchmark::State& state, int trees_before, int nodes_before, const Joint& set) {
  state.counters["trees_before"] = trees_before;
  state.counters["nodes_before"] = nodes_before;
  state.counters["trees_after"] = static_cast<double>(set.trees.size());
  state.counters["nodes_after"] = Joint::total_node_count(set.trees);
  state.counters["peak_MB"] = bench::peak_memory_mb();
}

template <typename Pass>
void run_pass(benchmark::State& state, Pass pass) {
  bench::reset_peak_memory();
  bench::Quiet quiet;
  Joint set;
  int trees_before = 0, nodes_before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set = make_set(static_cast<int>(state.range(0)));
    trees_before = static_cast<int>(set.trees.size());
    nodes_before = Joint::total_node_count(set.trees);
    state.ResumeTiming();
    pass(set);
  }
  report(state, trees_before, nodes_before, set);
}

void BM_ProcessXCross(benchmark::State& state) {
  run_pass(state, [](Joint& set) { Joint::process_x_cross(set); });
}
void BM_ModifyAllStructures(benchmark::State& state) {
  run_pass(state, [](Joint& set) { Joint::modify_all_structures(set); });
}
void BM_ModifyCrossingJunctions(benchmark::State& state) {
  run_pass(state, [](Joint& set) { Joint::modify_crossing_junctions(set); });
}
void BM_ModifyVStructure(benchmark::State& state) {
  run_pass(state, [](Joint& set) { Joint::modify_v_structure(set); });
}
void BM_RemoveShortBranches(benchmark::State& state) {
  run_pass(state, [](Joint& set) { Joint::REMOVE_SHORT_BRANCHES(set); });
}
void BM_RemoveShortHeads(benchmark::State& state) {
  run_pass(state, [](Joint& set) { Joint::REMOVE_SHORT_HEADS(set); });
}
void BM_DetectWrongTrees(benchmark::State& state) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillmoss_bench_wrong_trees";
  joint_param().global_res_dir = folder.string() + "/";
  run_pass(state, [](Joint& set) { Joint::detect_wrong_trees(set); });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  joint_param().global_res_dir.clear();
}

// The main-branch cascade (into a temporary folder), and the same pass with
// the whole set renumbered after every big tree, as it ran before.
template <typename Pass>
void run_cascade(benchmark::State& state, Pass pass) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quillmoss_bench_cascade";
  joint_param().global_res_dir = folder.string() + "/";
  run_pass(state, [&](Joint& set) {
    int round = 0;
    pass(set, round);
  });
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  joint_param().global_res_dir.clear();
}
void BM_ModifyMainBranches(benchmark::State& state) {
  run_cascade(state, [](Joint& set, int& round) { Joint::modify_main_branches(set, round); });
}
void BM_ModifyMainBranchesWholeRenumber(benchmark::State& state) {
  run_cascade(state, [](Joint& set, int& round) { reference_modify_main_branches(set, round); });
}

void BM_XCrossPairsInOneLongTree(benchmark::State& state) {
  bench::reset_peak_memory();
  bench::Quiet quiet;
  Joint set;
  int nodes_before = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set = make_long_tree();
    nodes_before = Joint::total_node_count(set.trees);
    state.ResumeTiming();
    Joint::modify_x_cross_in_tree(set, 0);
  }
  report(state, 1, nodes_before, set);
}

}  // namespace

BENCHMARK(BM_ProcessXCross)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ModifyAllStructures)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ModifyCrossingJunctions)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ModifyVStructure)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RemoveShortBranches)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RemoveShortHeads)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DetectWrongTrees)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ModifyMainBranches)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_ModifyMainBranchesWholeRenumber)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_XCrossPairsInOneLongTree)->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
