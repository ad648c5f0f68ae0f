// The CPU mixture of patch generation, the dense reference against the sparse
// code, side by side, on two synthetic stacks of crossing tubes:
//   stack 0: 256 x 256 x 128, twenty tubes (about 73,000 points);
//   stack 1: 512 x 512 x 256, crossing fibres (about 300,000 points).
// Each on one thread and on all cores (the sparse code also on 4 and 8):
// seconds of the mixture, peak memory, memory of the responsibilities, their
// entries and, at the end, one table with the thread speed-ups and one with
// the sparse code's phases. The dense reference runs only where its two
// components x points matrices fit half the machine's memory.
//
//   bench_patch_generation --benchmark_filter='stack:0'   (the smaller stack)
//   bench_patch_generation --benchmark_filter='threads:0' (all cores only)

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>

#include <benchmark/benchmark.h>

#include "GaussCluster/dense_reference_mixture.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/sparse_mixture.h"
#include "GaussCluster/sparse_responsibilities.h"

#include "bench_support.h"

namespace {

struct Input {
  VoxelList points;
  VoxelList seeds;
  NeighbourLists lists;
};

const Input& input(int stack) {
  static std::map<int, Input> inputs;
  auto found = inputs.find(stack);
  if (found != inputs.end()) return found->second;
  const auto image = stack == 0 ? bench::crossing_tubes<unsigned short>(256, 256, 128, 20, 20261219)
                                : bench::crossing_tubes<unsigned short>(512, 512, 256, 44, 20261220);
  Input& in = inputs[stack];
  std::shared_ptr<LabelVolume> labels;
  std::ostringstream quiet;
  std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());
  extract_foreground(*image, 75, in.points, in.seeds, in.lists, labels);
  std::cout.rdbuf(console);
  return in;
}

struct Result {
  double seconds = 0;
  double peakMb = 0;
  double nonzeros = 0;
  double heldMb = 0;  // most memory of responsibilities held at once
  SparseMixtureStats stats;  // the sparse code's phases
  bool ran = false;
};
// (stack, code, threads) -> result; code 0 dense, 1 sparse; threads 0 means all cores.
std::map<std::tuple<int, int, int>, Result> g_results;

int thread_count(int64_t arg) { return arg == 0 ? omp_get_num_procs() : static_cast<int>(arg); }

void BM_Mixture(benchmark::State& state) {
  const int stack = static_cast<int>(state.range(0));
  const int code = static_cast<int>(state.range(1));
  const int threads = thread_count(state.range(2));
  const Input& in = input(stack);
  const double denseBytes = 2.0 * sizeof(double) * double(in.points.size()) * double(in.seeds.size());
  if (code == 0 && denseBytes > 0.5 * double(physical_memory_bytes())) {
    state.SkipWithError(("dense matrices need " + std::to_string(int64_t(denseBytes / 1048576)) +
                         " MB, more than half the machine")
                            .c_str());
    for (auto _ : state) {
    }
    return;
  }
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  Result result;
  for (auto _ : state) {
    ShapeList shapes;
    SparseMixtureStats stats;
    std::ostringstream quiet;
    std::streambuf* console = std::cout.rdbuf(quiet.rdbuf());  // the mixture's progress lines
    bench::reset_peak_memory();
    const auto start = std::chrono::steady_clock::now();
    if (code == 0)
      run_dense_mixture(in.points, in.seeds, in.lists, shapes);
    else
      run_sparse_mixture(in.points, in.seeds, in.lists, shapes, &stats);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakMb = bench::peak_memory_mb();
    std::cout.rdbuf(console);
    result.nonzeros = code == 0 ? double(in.points.size()) * double(in.seeds.size()) : double(stats.finalNonzeros);
    result.heldMb = code == 0 ? 2.0 * result.nonzeros * sizeof(double) / 1048576.0 : double(stats.peakBytes) / 1048576.0;
    result.stats = stats;
    size_t nonEmpty = 0;
    for (const VoxelList& s : shapes) nonEmpty += s.empty() ? 0 : 1;
    state.counters["shapes"] = double(nonEmpty);
  }
  omp_set_num_threads(before);
  result.ran = true;
  g_results[{stack, code, int(state.range(2))}] = result;
  state.counters["threads"] = threads;
  state.counters["points"] = double(in.points.size());
  state.counters["seeds"] = double(in.seeds.size());
  state.counters["peak_MB"] = result.peakMb;
  state.counters["entries"] = result.nonzeros;
  state.counters["held_MB"] = result.heldMb;
}
BENCHMARK(BM_Mixture)
    ->ArgNames({"stack", "code", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
// The sparse code's scaling in between.
BENCHMARK(BM_Mixture)
    ->ArgNames({"stack", "code", "threads"})
    ->ArgsProduct({{0, 1}, {1}, {4, 8}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

void print_table() {
  std::printf("\n%-6s %-7s %10s %10s %8s %10s %10s %14s\n", "stack", "code", "1 thread", "all cores", "speed-up",
              "peak MB", "held MB", "entries");
  for (int stack = 0; stack < 2; ++stack)
    for (int code = 0; code < 2; ++code) {
      const Result& one = g_results[{stack, code, 1}];
      const Result& all = g_results[{stack, code, 0}];
      if (!one.ran && !all.ran) continue;
      const auto seconds = [](const Result& r) { return r.ran ? std::to_string(r.seconds).substr(0, 8) : "-"; };
      const std::string speedUp =
          one.ran && all.ran && all.seconds > 0 ? std::to_string(one.seconds / all.seconds).substr(0, 5) : "-";
      const Result& any = all.ran ? all : one;
      std::printf("%-6d %-7s %10s %10s %8s %10.0f %10.0f %14.0f\n", stack, code == 0 ? "dense" : "sparse",
                  seconds(one).c_str(), seconds(all).c_str(), speedUp.c_str(), std::max(one.peakMb, all.peakMb),
                  any.heldMb, any.nonzeros);
    }
  std::printf("cores: %d; peak MB: the process (the stack's points and lists included); held MB: the\n"
              "responsibilities at their largest; entries: dense K x N, sparse the nonzero ones at the end\n",
              omp_get_num_procs());

  std::printf("\nsparse code, wall seconds over the run\n%-6s %-8s %8s %8s %8s %8s %8s %10s %8s %8s %8s %10s %10s\n",
              "stack", "threads", "seconds", "speed-up", "start", "M-step", "E-step", "smoothing", "density", "pruning",
              "end", "tried M", "reads M");
  for (int stack = 0; stack < 2; ++stack)
    for (const int threads : {1, 4, 8, 0}) {
      const Result& r = g_results[{stack, 1, threads}];
      if (!r.ran) continue;
      const SparseMixtureStats& s = r.stats;
      const Result& one = g_results[{stack, 1, 1}];
      const std::string speedUp = one.ran && r.seconds > 0 ? std::to_string(one.seconds / r.seconds).substr(0, 5) : "-";
      std::printf("%-6d %-8d %8.2f %8s %8.2f %8.2f %8.2f %10.2f %8.2f %8.2f %8.2f %10.1f %10.1f\n", stack,
                  thread_count(threads), r.seconds, speedUp.c_str(), s.startSeconds, s.mStepSeconds, s.eStepSeconds,
                  s.smoothingSeconds, s.densitySeconds, s.pruningSeconds, s.endSeconds, s.eStepCandidates / 1e6,
                  s.smoothingReads / 1e6);
    }
  std::printf("E-step: its tables and reach grid; smoothing: the E-step's densities, made as the smoothing\n"
              "needs them, and the smoothing; density: of that, the densities' thread-seconds; tried: densities\n"
              "evaluated or cut off by the exponent; reads: neighbour entries the smoothing added (M = millions)\n");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  return 0;
}
