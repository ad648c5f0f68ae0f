// Patch generation of one synthetic 256 x 256 x 128 stack with about twenty
// crossing tubes of radius 1 to 3: foreground, seeds and lists, then the CPU
// mixture, on one thread and on all cores. Prints the thread speed-up.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <omp.h>

#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_multi_thread.h"

#include "bench_support.h"

namespace {



double g_seconds[2] = {0, 0};

void BM_PatchGeneration(benchmark::State& state) {
  static const std::shared_ptr<Volume<unsigned short>> image = bench::crossing_tubes<unsigned short>(256, 256, 128, 20, 20261219);
  const int threads = state.range(0) == 0 ? 1 : omp_get_num_procs();
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  size_t points = 0, seeds = 0, shapes = 0;
  double seconds = 0;
  for (auto _ : state) {
    bench::reset_peak_memory();
    const auto start = std::chrono::steady_clock::now();
    auto p = std::make_shared<VoxelList>();
    auto s = std::make_shared<VoxelList>();
    auto l = std::make_shared<NeighbourLists>();
    std::shared_ptr<LabelVolume> labels;
    std::streambuf* console = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());  // the mixture's progress lines
    extract_foreground(*image, 75, *p, *s, *l, labels);
    labels.reset();
    GaussMultiThread mixture;
    mixture.set_points(p);
    mixture.set_seeds(s);
    mixture.set_neighbour_lists(l);
    mixture.update();
    std::cout.rdbuf(console);
    shapes = 0;
    for (const VoxelList& shape : *mixture.get_output()) shapes += shape.empty() ? 0 : 1;
    points = p->size();
    seeds = s->size();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  omp_set_num_threads(before);
  g_seconds[state.range(0)] = seconds;
  state.counters["threads"] = threads;
  state.counters["points"] = static_cast<double>(points);
  state.counters["seeds"] = static_cast<double>(seeds);
  state.counters["shapes"] = static_cast<double>(shapes);
  state.counters["peak_MB"] = bench::peak_memory_mb();
}
BENCHMARK(BM_PatchGeneration)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_seconds[0] > 0 && g_seconds[1] > 0)
    std::printf("thread speed-up (1 thread / %d threads): %.2f\n", omp_get_num_procs(),
                g_seconds[0] / g_seconds[1]);
  return 0;
}
