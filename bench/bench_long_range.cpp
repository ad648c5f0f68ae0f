// The long-range run from generated patch files to res.swc on crossing-fibre
// grids of 1, 2 x 2 x 1, 4 x 4 x 2 and 8 x 8 x 2 cells (seconds, peak MB,
// nodes of the prepared patches), and the combining of the loaded records
// alone per size.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "joint/joint_param.h"
#include "joint/node_arena.h"
#include "pipeline/pipe_line.h"

#include "bench_support.h"
#include "../tests/pipeline/patch_grid_generator.h"

namespace {

namespace fs = std::filesystem;

struct Grid {
  fs::path in, out;
  std::vector<std::string> names;
};

// The patch files of an nx x ny x nz crossing-fibre grid, written once per size.
const Grid& grid(int nx, int ny, int nz) {
  static std::vector<std::pair<std::string, Grid>> made;
  const std::string key = std::to_string(nx) + "x" + std::to_string(ny) + "x" + std::to_string(nz);
  for (const auto& [k, g] : made)
    if (k == key) return g;
  Grid g;
  const fs::path root = fs::temp_directory_path() / ("qm_bench_long_range_" + key);
  fs::remove_all(root);
  g.in = root / "in";
  g.out = root / "out";
  fs::create_directories(g.in);
  g.names = patch_gen::write_patches(g.in, patch_gen::crossing_fibres(nx, ny, nz), patch_gen::grid_cells(nx, ny, nz));
  made.emplace_back(key, g);
  return made.back().second;
}

void BM_RunLongRange(benchmark::State& state) {
  const Grid& g = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<int>(state.range(2)));
  bench::reset_peak_memory();
  RunReport report;
  for (auto _ : state) {
    bench::Quiet quiet;
    joint_param().restore_defaults();
    run_long_range(g.in.string(), g.out.string(), g.names, "", report);
  }
  state.counters["cells"] = static_cast<double>(report.cells);
  state.counters["nodes"] = static_cast<double>(report.nodes);
  state.counters["peak_MB"] = bench::peak_memory_mb();
}

void BM_CombinePatches(benchmark::State& state) {
  const Grid& g = grid(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<int>(state.range(2)));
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

#define GRID_SIZES Args({1, 1, 1})->Args({2, 2, 1})->Args({4, 4, 2})->Args({8, 8, 2})

BENCHMARK(BM_RunLongRange)->GRID_SIZES->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CombinePatches)->GRID_SIZES->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
