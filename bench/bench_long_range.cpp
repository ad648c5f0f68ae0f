// The long-range run from generated patch files to res.swc on crossing-fibre
// grids of 1, 2 x 2 x 1, 4 x 4 x 2 and 8 x 8 x 2 cells (seconds, peak MB,
// nodes of the prepared patches), the combining of the loaded records alone
// per size, single passes of the edit operators on the joined 4 x 4 x 2
// set after the main-tree choice, and the all-close and free-head routes on
// the 2 x 2 x 1 and 4 x 4 x 2 grids (seconds, peak MB, trees); and whole
// runs on grids of 1, 16, 64 and 256 cells at the density of traced data,
// with the reference and the bounded neighbour searches side by side.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "dataobjects/cl_kdtree.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline/pipe_line.h"

#include "bench_support.h"
#include "../tests/pipeline/patch_grid_generator.h"

namespace {

namespace fs = std::filesystem;

struct Grid {
  fs::path in, out;
  std::vector<std::string> names;
  fs::path seeds;  // a start point near the first point of every fibre
};

// The crossing fibres without their fork stubs, each cut into pieces of 120
// points with a gap of 3 between pieces, so that the edit operators have
// fragments to join.
std::vector<patch_gen::Fibre> gapped_fibres(int nx, int ny, int nz) {
  std::vector<patch_gen::Fibre> pieces;
  for (const patch_gen::Fibre& f : patch_gen::crossing_fibres(nx, ny, nz)) {
    if (f.parent_fibre >= 0) continue;
    for (std::size_t start = 0; start < f.points.size(); start += 123) {
      patch_gen::Fibre piece;
      const std::size_t end = std::min(f.points.size(), start + 120);
      piece.points.assign(f.points.begin() + static_cast<std::ptrdiff_t>(start),
                          f.points.begin() + static_cast<std::ptrdiff_t>(end));
      if (piece.points.size() >= 2) pieces.push_back(std::move(piece));
    }
  }
  return pieces;
}

// The patch files of an nx x ny x nz grid of the fibres given, written once
// per key; start points near the first point of every crossing fibre.
const Grid& grid_of(const std::string& key, int nx, int ny, int nz,
                    const std::function<std::vector<patch_gen::Fibre>()>& fibres) {
  static std::vector<std::pair<std::string, Grid>> made;
  for (const auto& [k, g] : made)
    if (k == key) return g;
  Grid g;
  const fs::path root = fs::temp_directory_path() / ("qm_bench_long_range_" + key);
  fs::remove_all(root);
  g.in = root / "in";
  g.out = root / "out";
  fs::create_directories(g.in);
  g.names = patch_gen::write_patches(g.in, fibres(), patch_gen::grid_cells(nx, ny, nz));
  g.seeds = root / "seeds.txt";
  std::ofstream seeds(g.seeds);
  for (const patch_gen::Fibre& f : patch_gen::crossing_fibres(nx, ny, nz))
    if (f.parent_fibre < 0) seeds << f.points[5].x() << " " << f.points[5].y() << " " << f.points[5].z() << "\n";
  made.emplace_back(key, g);
  return made.back().second;
}

std::string size_key(int nx, int ny, int nz) {
  return std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz);
}

// The crossing-fibre grid (gapped or whole).
const Grid& grid(int nx, int ny, int nz, bool gapped = false) {
  return grid_of(size_key(nx, ny, nz) + (gapped ? "_gapped" : ""), nx, ny, nz, [&] {
    return gapped ? gapped_fibres(nx, ny, nz) : patch_gen::crossing_fibres(nx, ny, nz);
  });
}

// The grid at the density of traced data.
const Grid& dense_grid(int nx, int ny, int nz) {
  return grid_of(size_key(nx, ny, nz) + "_dense", nx, ny, nz, [&] { return patch_gen::dense_fibres(nx, ny, nz, 1); });
}

// The grid of the benchmark's three arguments (cells along x, y and z).
const Grid& state_grid(const benchmark::State& state) {
  return grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
}

// A whole run per iteration, on the route the settings hook picks (none: the
// window's full chain); the report of the last run.
RunReport run_grid(benchmark::State& state, const Grid& g, const std::function<void(JointParam&)>& route = {}) {
  bench::reset_peak_memory();
  RunReport report;
  for (auto _ : state) {
    bench::Quiet quiet;
    joint_param().restore_defaults();
    run_long_range(g.in.string(), g.out.string(), g.names, "", report, route);
  }
  state.counters["peak_MB"] = bench::peak_memory_mb();
  return report;
}

void BM_RunLongRange(benchmark::State& state) {
  const RunReport report = run_grid(state, state_grid(state));
  state.counters["cells"] = static_cast<double>(report.cells);
  state.counters["nodes"] = static_cast<double>(report.nodes);
}

void BM_CombinePatches(benchmark::State& state) {
  const Grid& g = state_grid(state);
  bench::reset_peak_memory();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<Joint> records;
    {
      bench::Quiet quiet;
      joint_param().restore_defaults();
      PipeLine::set_run_parameters(g.in.string(), g.out.string(), 0, g.names, 0, "");
      std::vector<std::string> cells;
      std::vector<std::array<int, 3>> origins;
      PipeLine::list2para(cells, origins, g.names);
      records.resize(cells.size());
      PipeLine::load_patches(cells, origins, g.in.string() + "/", g.out.string() + "/", Eigen::Vector3d::Ones(),
                             {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, records);
    }
    state.ResumeTiming();
    {
      bench::Quiet quiet;
      PipeLine::combine_patches_iter(records);
    }
    state.PauseTiming();
    records.clear();
    node_arena().clear();
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = bench::peak_memory_mb();
}

// The grid's records loaded, joined and prepared as the chain has them after
// its first step (the main trees chosen from the grid's start points).
Joint joined_after_main_choice(const Grid& g) {
  bench::Quiet quiet;
  joint_param().restore_defaults();
  PipeLine::set_run_parameters(g.in.string(), g.out.string(), 0, g.names, 0, g.seeds.string());
  std::vector<std::string> cells;
  std::vector<std::array<int, 3>> origins;
  PipeLine::list2para(cells, origins, g.names);
  std::vector<Joint> records(cells.size());
  PipeLine::load_patches(cells, origins, g.in.string() + "/", g.out.string() + "/", Eigen::Vector3d::Ones(),
                         {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, records);
  std::vector<std::vector<Eigen::Vector3d>> ranges;
  std::vector<int> labels(records.size(), -1);
  PipeLine::prepare_patches(records, ranges, labels);
  PipeLine::combine_patches_iter(records);
  Joint joined = std::move(records[0]);
  Joint::combine_data_new(joined);
  joined.range_boxes = ranges;
  joined.intensities = labels;
  Joint::Update_Right_nodes(joined);
  PipeLine::step_initial_process(joined, "original_res0");
  return joined;
}

// One pass of `op` per iteration on a freshly joined set of the whole
// (argument 0) or the gapped (1) 4 x 4 x 2 grid.
template <typename Op>
void operator_pass(benchmark::State& state, Op op) {
  const Grid& g = grid(4, 4, 2, state.range(0) != 0);
  bench::reset_peak_memory();
  std::size_t trees_before = 0, trees_after = 0, main_trees = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Joint joined = joined_after_main_choice(g);
    trees_before = joined.trees.size();
    main_trees = 0;
    for (const virtual_tree& t : joined.trees) main_trees += !t.heads.empty() && t.heads[0]->is_main ? 1 : 0;
    state.ResumeTiming();
    {
      bench::Quiet quiet;
      op(joined);
    }
    state.PauseTiming();
    trees_after = joined.trees.size();
    joined = Joint();
    node_arena().clear();
    state.ResumeTiming();
  }
  state.counters["trees_before"] = static_cast<double>(trees_before);
  state.counters["trees_after"] = static_cast<double>(trees_after);
  state.counters["main_trees"] = static_cast<double>(main_trees);
  state.counters["peak_MB"] = bench::peak_memory_mb();
}

void BM_ExtendPass(benchmark::State& state) { operator_pass(state, [](Joint& j) { PipeLine::extend(j); }); }
void BM_InsertPass(benchmark::State& state) { operator_pass(state, [](Joint& j) { PipeLine::insert(j); }); }
void BM_ModifyPass(benchmark::State& state) { operator_pass(state, [](Joint& j) { PipeLine::modify(j); }); }

// Trees in a result file: its root lines (parent -1).
int result_trees(const fs::path& file) {
  std::ifstream in(file);
  int trees = 0;
  double id, type, x, y, z, radius, parent;
  while (in >> id >> type >> x >> y >> z >> radius >> parent) trees += parent == -1 ? 1 : 0;
  return trees;
}

// A whole run on a route the settings hook picks; trees counted in the
// route's file of the whole set. The all-close step is quadratic in trees.
void route_run(benchmark::State& state, const std::function<void(JointParam&)>& route, const char* whole_file) {
  const Grid& g = state_grid(state);
  run_grid(state, g, route);
  state.counters["trees"] = result_trees(g.out / "Global_res" / whole_file);
}

void BM_RunAllCloseRoute(benchmark::State& state) {
  route_run(state, [](JointParam& p) { p.connect_all_close = 1; }, "testfull_res3.5.swc");
}

void BM_RunFreeHeadRoute(benchmark::State& state) {
  route_run(state, [](JointParam& p) { p.full_route = false; }, "_5.swc");
}

// The whole run on dense grids (arguments: cells along x, y and z, and 1 for
// the reference k-nearest search of the scans, 0 for the bounded one), so the
// two stand side by side; seconds per cell, peak MB, skeleton points and
// pieces per cell.
void BM_RunLongRangeDense(benchmark::State& state) {
  const int nx = static_cast<int>(state.range(0)), ny = static_cast<int>(state.range(1)),
            nz = static_cast<int>(state.range(2));
  const Grid& g = dense_grid(nx, ny, nz);
  std::size_t points = 0, pieces = 0;
  for (const auto& cell : patch_gen::grid_cells(nx, ny, nz)) {
    const patch_gen::PatchText t = patch_gen::cut_patch(patch_gen::dense_fibres(nx, ny, nz, 1), cell);
    pieces += t.trees.size();
    for (const auto& lines : t.trees) points += lines.size();
  }
  set_kdtree_reference_search(state.range(3) != 0);
  const auto start = std::chrono::steady_clock::now();
  const RunReport report = run_grid(state, g);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  set_kdtree_reference_search(false);
  const double cells = static_cast<double>(report.cells);
  state.counters["cells"] = cells;
  state.counters["s_per_cell"] = seconds / static_cast<double>(state.iterations()) / cells;
  state.counters["points_per_cell"] = static_cast<double>(points) / cells;
  state.counters["pieces_per_cell"] = static_cast<double>(pieces) / cells;
}

#define GRID_SIZES Args({1, 1, 1})->Args({2, 2, 1})->Args({4, 4, 2})->Args({8, 8, 2})

BENCHMARK(BM_RunLongRange)->GRID_SIZES->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CombinePatches)->GRID_SIZES->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ExtendPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ModifyPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RunLongRangeDense)
    ->ArgNames({"nx", "ny", "nz", "reference"})
    ->ArgsProduct({{1}, {1}, {1}, {1, 0}})
    ->ArgsProduct({{4}, {4}, {1}, {1, 0}})
    ->ArgsProduct({{4}, {4}, {4}, {1, 0}})
    ->ArgsProduct({{8}, {8}, {4}, {1, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_RunAllCloseRoute)->Args({2, 2, 1})->Args({4, 4, 2})->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_RunFreeHeadRoute)->Args({2, 2, 1})->Args({4, 4, 2})->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
