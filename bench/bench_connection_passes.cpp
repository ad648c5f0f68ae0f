// Connection passes over sets of short rods: both matching passes and one
// forward pass, on 1,000, 4,000 and 16,000 rods of 20 points cut from
// straight fibres (gaps of 2 and 3 points), and on one crowded cluster whose
// rods all chain into a single large component. Reported: trees, components
// of the candidate graph, the largest component, links made, the peak memory
// and what a dense 2n x 2n pair of cost and position matrices would take.
//
// The star: one big trunk with 1,000 to 20,000 rods standing off it, every
// rod's only candidate the trunk, so the final pass meets one component of
// all the trees. Its assignment is timed alone, by the sparse solver and by
// the dense route it replaced (each component's 2m x 2m block in full; up to
// 3,000 rods, the dense route takes about two minutes there), and the two
// answers are compared; and the whole final pass on the star.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "bench_support.h"
#include "joint/passes/assignment_costs.h"
#include "joint/dense_reference_assignment.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/passes/matching_candidates.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"

namespace {

constexpr int kRodPoints = 20;
constexpr int kRodsPerFibre = 20;

// `rods` rods laid along x fibres; `per_fibre` rods per fibre (gaps 2 and 3
// in turn), fibres 30 apart in y and z so that only rods of one fibre meet.
Joint make_rods(int rods, int per_fibre) {
  Joint set;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d::Constant(-1000), Eigen::Vector3d::Constant(1e7)};
  set.ranges = region;
  double x = 0;
  for (int q = 0; q < rods; ++q) {
    const int fibre = q / per_fibre;
    if (q % per_fibre == 0) x = 0;
    const Eigen::Vector3d start(x, 30.0 * (fibre % 100), 30.0 * (fibre / 100));
    x += kRodPoints - 1 + (q % 2 == 0 ? 2 : 3);
    Eigen::MatrixXd table(7, kRodPoints);
    for (int c = 0; c < kRodPoints; ++c)
      table.col(c) << c + 1, 0, start.x() + c, start.y(), start.z(), 1, c == 0 ? -1 : c;
    std::vector<branch> branches;
    Merge_Tree::build_tree_structure(table, branches);
    set.skel.phy_trees.emplace_back(std::move(branches), q);
    virtual_node* root = Merge_Tree::build_binary_tree_structure(set.skel.phy_trees.back().branches, true, region);
    set.trees.emplace_back(root);
    Merge_Tree::Update_nodes(set.trees.back(), q, "");
    Merge_Tree::insert_tree_nodes(set.skel, set.trees.back());
  }
  Joint::combine_data_new(set);
  return set;
}

// One big trunk along x and `rods` rods off it on its four sides in turn (8
// apart along each side), each a straight 20-point run whose head stands 5
// to 7 from the trunk with a small sideways offset, so that every head's
// candidate is a scored hit on the trunk with a cost of its own.
Joint make_star(int rods) {
  Joint set;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d::Constant(-1000), Eigen::Vector3d::Constant(1e7)};
  set.ranges = region;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> offset(-0.45, 0.45);
  std::uniform_real_distribution<double> gap(5.0, 7.0);
  auto add = [&](const Eigen::MatrixXd& table_in) {
    Eigen::MatrixXd table = table_in;
    std::vector<branch> branches;
    Merge_Tree::build_tree_structure(table, branches);
    const int id = static_cast<int>(set.skel.phy_trees.size());
    set.skel.phy_trees.emplace_back(std::move(branches), id);
    virtual_node* root = Merge_Tree::build_binary_tree_structure(set.skel.phy_trees.back().branches, true, region);
    set.trees.emplace_back(root);
    Merge_Tree::Update_nodes(set.trees.back(), id, "");
    Merge_Tree::insert_tree_nodes(set.skel, set.trees.back());
  };
  const int trunk = 2 * rods + 40;
  Eigen::MatrixXd table(7, trunk);
  for (int c = 0; c < trunk; ++c) table.col(c) << c + 1, 0, c, 0, 0, 1, c == 0 ? -1 : c;
  add(table);
  set.trees[0].is_big = true;
  const Eigen::Vector3d sides[4] = {{0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int q = 0; q < rods; ++q) {
    const Eigen::Vector3d& out = sides[q % 4];
    const Eigen::Vector3d start = Eigen::Vector3d(20.0 + 2.0 * q + offset(rng), 0, 0) + gap(rng) * out;
    Eigen::MatrixXd rod(7, kRodPoints);
    for (int c = 0; c < kRodPoints; ++c) {
      const Eigen::Vector3d p = start + c * out;
      rod.col(c) << c + 1, 0, p.x(), p.y(), p.z(), 1, c == 0 ? -1 : c;
    }
    add(rod);
  }
  Joint::combine_data_new(set);
  return set;
}

// The candidate graph as the final pass builds it (every rod is eligible).
matching_candidates final_candidates(Joint& set) {
  const int n = static_cast<int>(set.trees.size());
  matching_candidates candidates(n);
  const DistancePair radii = joint_param().final_dist;
  for (int t = 0; t < n; ++t) {
    virtual_node* h = set.trees[static_cast<std::size_t>(t)].heads[0];
    std::vector<double> head_row(7, -1.0), tail_row(7, -1.0);
    Joint::search_for_node_target(set, h, t, 400, radii.first, radii.second, head_row, 1);
    Joint::search_for_node_target(set, Merge_Tree::series_tail(h), t, 400, radii.first, radii.second, tail_row, 0);
    candidates.offer(t, head_row, tail_row, true, false);
  }
  return candidates;
}

void graph_counters(benchmark::State& state, Joint& set) {
  const int n = static_cast<int>(set.trees.size());
  const matching_candidates candidates = final_candidates(set);
  std::vector<int> seen(static_cast<std::size_t>(n), 0);
  int components = 0;
  int largest = 0;
  for (int t = 0; t < n; ++t) {
    if (seen[static_cast<std::size_t>(t)] != 0) continue;
    const std::set<int> c = Joint::grow_component(candidates.costs(), t);
    for (int m : c) seen[static_cast<std::size_t>(m)] = 1;
    ++components;
    largest = std::max(largest, static_cast<int>(c.size()));
  }
  state.counters["trees"] = n;
  state.counters["components"] = components;
  state.counters["largest_component"] = largest;
  const double side = 2.0 * n;
  state.counters["dense_pair_MB"] = 2.0 * side * side * 8.0 / (1024.0 * 1024.0);
}

enum class pass_kind { final_matching, first_matching, forward };

void run_pass(benchmark::State& state, pass_kind kind, int per_fibre) {
  const int rods = static_cast<int>(state.range(0));
  long links = 0;
  bool counted = false;
  for (auto _ : state) {
    state.PauseTiming();
    node_arena().clear();
    Joint set;
    {
      bench::Quiet quiet;
      set = make_rods(rods, per_fibre);
      if (!counted) graph_counters(state, set);
    }
    counted = true;
    const std::size_t before = set.trees.size();
    bench::reset_peak_memory();
    state.ResumeTiming();
    {
      bench::Quiet quiet;
      if (kind == pass_kind::final_matching)
        Joint::connect_final_matching(set);
      else if (kind == pass_kind::first_matching)
        Joint::connect_first_matching(set);
      else
        Joint::connect_forward_structure(set);
    }
    state.PauseTiming();
    links = static_cast<long>(before - set.trees.size());
    state.ResumeTiming();
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["peak_MB"] = bench::peak_memory_mb();
  node_arena().clear();
}

// The star's assignment by one route; the answers of the routes are kept per
// size, so the later run of a size says whether it gave the earlier's pairs.
std::map<int, std::vector<int>>& star_answers() {
  static std::map<int, std::vector<int>> answers;
  return answers;
}

void run_star_assignment(benchmark::State& state, bool dense_route) {
  const int rods = static_cast<int>(state.range(0));
  node_arena().clear();
  Joint set;
  std::vector<int> assignment;
  {
    bench::Quiet quiet;
    set = make_star(rods);
    const matching_candidates candidates = final_candidates(set);
    graph_counters(state, set);
    std::vector<int> unused;
    bench::reset_peak_memory();
    for (auto _ : state) {
      if (dense_route)
        dense_reference_solve_assignment(candidates.costs(), assignment);
      else
        Joint::solve_assignment(candidates.costs(), assignment, unused);
    }
    state.counters["edges"] = static_cast<double>(candidates.costs().edge_count());
  }
  state.counters["peak_MB"] = bench::peak_memory_mb();
  const int n = static_cast<int>(set.trees.size());
  int paired = 0;
  for (int t = 0; t < n; ++t) paired += assignment[static_cast<std::size_t>(t)] < n ? 1 : 0;
  state.counters["paired"] = paired;
  auto& answers = star_answers();
  const auto earlier = answers.find(rods);
  if (earlier == answers.end())
    answers.emplace(rods, assignment);
  else
    state.counters["same_as_other_route"] = earlier->second == assignment ? 1 : 0;
  node_arena().clear();
}

void BM_StarAssignment(benchmark::State& state) { run_star_assignment(state, false); }
void BM_StarAssignmentDenseRoute(benchmark::State& state) { run_star_assignment(state, true); }

void BM_FinalMatchingStar(benchmark::State& state) {
  const int rods = static_cast<int>(state.range(0));
  long links = 0;
  for (auto _ : state) {
    state.PauseTiming();
    node_arena().clear();
    Joint set;
    {
      bench::Quiet quiet;
      set = make_star(rods);
    }
    const std::size_t before = set.trees.size();
    bench::reset_peak_memory();
    state.ResumeTiming();
    {
      bench::Quiet quiet;
      Joint::connect_final_matching(set);
    }
    state.PauseTiming();
    links = static_cast<long>(before - set.trees.size());
    state.ResumeTiming();
  }
  state.counters["links"] = static_cast<double>(links);
  state.counters["peak_MB"] = bench::peak_memory_mb();
  node_arena().clear();
}

void BM_FinalMatching(benchmark::State& state) { run_pass(state, pass_kind::final_matching, kRodsPerFibre); }
void BM_FirstMatching(benchmark::State& state) { run_pass(state, pass_kind::first_matching, kRodsPerFibre); }
void BM_ForwardStructure(benchmark::State& state) { run_pass(state, pass_kind::forward, kRodsPerFibre); }
// One fibre of rods: a single chained component of every rod.
void BM_FinalMatchingCrowded(benchmark::State& state) {
  run_pass(state, pass_kind::final_matching, static_cast<int>(state.range(0)));
}

}  // namespace

BENCHMARK(BM_FinalMatching)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstMatching)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ForwardStructure)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinalMatchingCrowded)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StarAssignment)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(3000)
    ->Arg(5800)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_StarAssignmentDenseRoute)->Arg(1000)->Arg(2000)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FinalMatchingStar)->Arg(1000)->Arg(3000)->Arg(5800)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
