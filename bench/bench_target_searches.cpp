// Target searches over joined sets of crossing fibres with 10^4, 10^5 and
// 10^6 skeleton points, 10,000 tree ends per run: the node target search and
// its distance-only member (k 400), the strict search (3 probes of k 40), the
// nearest-node search (k 100), the raw
// kd-tree search with the same k as a baseline, and the patch connection loop
// to its fixed point over 2,000 short trees.
//
// Fibres are 46-point pieces along x and along y with 4-point gaps, so every
// end looks along its fibre at the next piece 5 ahead and across the pieces
// of the crossing direction.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_support.h"
#include "dataobjects/cl_kdtree.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "joint/search/target_search_scans.h"

namespace {

constexpr int kPiece = 46;
constexpr int kEnds = 10000;

Eigen::MatrixXd piece_table(const Eigen::Vector3d& start, const Eigen::Vector3d& step) {
  Eigen::MatrixXd table(7, kPiece);
  for (int c = 0; c < kPiece; ++c) {
    const Eigen::Vector3d p = start + c * step;
    table.col(c) << c + 1, 0, p.x(), p.y(), p.z(), 1, c == 0 ? -1 : c;
  }
  return table;
}

// About `points` skeleton points in pieces laid out row by row: 20 pieces per
// row (`spacing` apart), rows 10 apart, x rows and y rows alternating in z
// layers.
Joint make_set(int points, int piece_points = kPiece, double spacing = 50.0) {
  Joint set;
  const std::vector<Eigen::Vector3d> region{Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(1e6)};
  set.ranges = region;
  const int pieces = std::max(2, points / piece_points);
  for (int q = 0; q < pieces; ++q) {
    const int along = q % 20, row = (q / 20) % 20, layer = q / 400;
    const bool on_x = layer % 2 == 0;
    const Eigen::Vector3d start = on_x ? Eigen::Vector3d(spacing * along, 10.0 * row + 5, 6.0 * layer)
                                       : Eigen::Vector3d(10.0 * row + 5, spacing * along, 6.0 * layer);
    Eigen::MatrixXd table = piece_table(start, on_x ? Eigen::Vector3d(1, 0, 0) : Eigen::Vector3d(0, 1, 0));
    if (piece_points < kPiece) table.conservativeResize(7, piece_points);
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

// The ends searched: heads and tails of the trees in turn (side 1 and 0).
struct end_list {
  std::vector<virtual_node*> nodes;
  std::vector<int> sides;
};

end_list ends_of(Joint& set) {
  end_list ends;
  for (std::size_t t = 0; ends.nodes.size() < kEnds && t < set.trees.size() * 2; ++t) {
    virtual_node* head = set.trees[(t / 2) % set.trees.size()].heads[0];
    if (t % 2 == 0) {
      ends.nodes.push_back(head);
      ends.sides.push_back(1);
    } else {
      ends.nodes.push_back(Merge_Tree::series_tail(head));
      ends.sides.push_back(0);
    }
  }
  while (ends.nodes.size() < kEnds) {
    ends.nodes.push_back(ends.nodes[ends.nodes.size() % (set.trees.size() * 2)]);
    ends.sides.push_back(ends.sides[ends.sides.size() % (set.trees.size() * 2)]);
  }
  return ends;
}

// The set's own probe, counting the insertion tests the scans ask for.
insertion_probe counting_probe(Joint& set, long& tests) {
  insertion_probe inner = insertion_probe_over(set.skel);
  insertion_probe probe = inner;
  probe.check = [inner, &tests](virtual_node* e, int t, int b, int p, int& code, int& flag) {
    ++tests;
    return inner.check(e, t, b, p, code, flag);
  };
  probe.check_node = [inner, &tests](virtual_node* e, int t, int b, int p, int& code, int& flag, virtual_node*& n) {
    ++tests;
    return inner.check_node(e, t, b, p, code, flag, n);
  };
  return probe;
}

void report(benchmark::State& state, const Joint& set, long calls, long tests, long hits, int k) {
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
  state.counters["points"] = static_cast<double>(set.skel.pts.cols());
  state.counters["neighbours_per_call"] = std::min<double>(k, static_cast<double>(set.skel.pts.cols()));
  state.counters["tests_per_call"] = calls > 0 ? static_cast<double>(tests) / calls : 0.0;
  state.counters["hit_share"] = calls > 0 ? static_cast<double>(hits) / calls : 0.0;
  state.counters["peak_MB"] = bench::peak_memory_mb();
}

enum class search_kind { node_target, distance_only, nearest_node };

void run_search(benchmark::State& state, search_kind kind, int k) {
  node_arena().clear();
  bench::reset_peak_memory();
  Joint set = make_set(static_cast<int>(state.range(0)));
  const end_list ends = ends_of(set);
  long tests = 0, hits = 0, calls = 0;
  const insertion_probe probe = counting_probe(set, tests);
  std::vector<double> row(7, -1.0);
  bench::Quiet quiet;
  for (auto _ : state) {
    for (std::size_t i = 0; i < ends.nodes.size(); ++i) {
      virtual_node* n = ends.nodes[i];
      bool hit = false;
      if (kind == search_kind::node_target)
        hit = target_search_scans::scored(set, probe, n, n->tree_id, k, 8, 4, row, ends.sides[i], {});
      else if (kind == search_kind::distance_only)
        hit = target_search_scans::distance_only(set, probe, n, n->tree_id, k, 8, 4, row);
      else
        hit = target_search_scans::nearest_node(set, probe, n, n->tree_id, k, 8, 4, &row) != nullptr;
      hits += hit ? 1 : 0;
      ++calls;
    }
  }
  report(state, set, calls, tests, hits, k);
  node_arena().clear();
}

void BM_NodeTarget(benchmark::State& state) { run_search(state, search_kind::node_target, 400); }
void BM_NodeTarget2(benchmark::State& state) { run_search(state, search_kind::distance_only, 400); }
void BM_NearestNode(benchmark::State& state) { run_search(state, search_kind::nearest_node, 100); }

// The strict search: three probes of k 40 (A = B = 4), direction test off.
void BM_Strict(benchmark::State& state) {
  node_arena().clear();
  bench::reset_peak_memory();
  Joint set = make_set(static_cast<int>(state.range(0)));
  const end_list ends = ends_of(set);
  std::vector<double> row(7, -1.0);
  long calls = 0, hits = 0;
  bench::Quiet quiet;
  for (auto _ : state) {
    for (std::size_t i = 0; i < ends.nodes.size(); ++i) {
      virtual_node* n = ends.nodes[i];
      hits += Joint::search_for_node_target_strict(set, n, n->tree_id, 40, 4.0, row, true, 4.0,
                                                   ends.sides[i] == 1 ? 1 : 0, false)
                  ? 1
                  : 0;
      ++calls;
    }
  }
  report(state, set, calls, 0, hits, 3 * 40);
  node_arena().clear();
}

// Baseline: the kd-tree search alone at the same ends and k.
void BM_KdSearch(benchmark::State& state) {
  node_arena().clear();
  bench::reset_peak_memory();
  Joint set = make_set(static_cast<int>(state.range(0)));
  const end_list ends = ends_of(set);
  const int k = std::min<int>(static_cast<int>(state.range(1)), static_cast<int>(set.skel.pts.cols()));
  KnnResult res(k);
  long calls = 0;
  for (auto _ : state) {
    for (virtual_node* n : ends.nodes) {
      Eigen::VectorXd q = n->pos;
      benchmark::DoNotOptimize(set.skel.kd_tree->search(q, res));
      ++calls;
    }
  }
  report(state, set, calls, 0, 0, k);
  node_arena().clear();
}

// Connection passes until the loop reports its fixed point, over 2,000 short
// trees of 8 points each, every head 3 past the tail of the piece before it
// (small patch radii: R 4, r 2).
void BM_ConnectLoop(benchmark::State& state) {
  joint_param().large_voxel = false;
  long passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    node_arena().clear();
    Joint set = make_set(2000 * 8, 8, 10.0);
    state.ResumeTiming();
    bench::Quiet quiet;
    for (int pass = 0; pass < 50; ++pass) {
      ++passes;
      if (Merge_Tree::connect_loop(set.trees, set.skel)) break;
    }
  }
  state.counters["passes"] = static_cast<double>(passes) / static_cast<double>(state.iterations());
  state.counters["peak_MB"] = bench::peak_memory_mb();
  node_arena().clear();
}

}  // namespace

BENCHMARK(BM_KdSearch)->Args({10000, 400})->Args({100000, 400})->Args({1000000, 400})->Args({100000, 100})->Args({100000, 40})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeTarget)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeTarget2)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strict)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestNode)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
