// The GPU mixture on the host emulator against the CPU mixture on the same
// synthetic stack (192 x 192 x 64, a dozen crossing tubes): seconds and peak
// memory of each, so the emulator's cost is known. Where a CUDA device is
// present the third case times the same GaussCuda run on the CUDA back end.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_multi_thread.h"
#include "GaussCluster/gpu/gauss_cuda.h"

#include "bench_support.h"

namespace {



enum Route { kCpuMixture = 0, kEmulator = 1, kCudaDevice = 2 };

void BM_Mixture(benchmark::State& state) {
  static const std::shared_ptr<Volume<unsigned short>> image = bench::crossing_tubes<unsigned short>(192, 192, 64, 12, 4);
  const Route route = static_cast<Route>(state.range(0));
  if (route == kCudaDevice) {
    set_gpu_device(nullptr);
    if (gpu_device().is_emulator()) {
      state.SkipWithError("no CUDA device");
      return;
    }
  } else if (route == kEmulator) {
    set_gpu_device(&host_emulator());
  }
  auto points = std::make_shared<VoxelList>();
  auto seeds = std::make_shared<VoxelList>();
  auto lists = std::make_shared<NeighbourLists>();
  std::streambuf* console = std::cout.rdbuf();
  std::ostringstream quiet;
  std::cout.rdbuf(quiet.rdbuf());  // progress lines of the stages
  {
    std::shared_ptr<LabelVolume> labels;
    extract_foreground(*image, 75, *points, *seeds, *lists, labels);
  }
  size_t shapes = 0;
  bool ok = true;
  for (auto _ : state) {
    bench::reset_peak_memory();
    std::shared_ptr<ShapeList> output;
    if (route == kCpuMixture) {
      GaussMultiThread mixture;
      mixture.set_points(points);
      mixture.set_seeds(seeds);
      mixture.set_neighbour_lists(lists);
      ok = mixture.update();
      output = mixture.get_output();
    } else {
      GaussCuda cuda;
      cuda.set_points(points);
      cuda.set_seeds(seeds);
      cuda.set_neighbour_lists(lists);
      cuda.set_volume(image);
      ok = cuda.update();
      output = cuda.get_output();
    }
    shapes = 0;
    for (const VoxelList& shape : *output) shapes += shape.empty() ? 0 : 1;
  }
  std::cout.rdbuf(console);
  if (!ok) state.SkipWithError("the mixture failed");
  state.counters["points"] = static_cast<double>(points->size());
  state.counters["seeds"] = static_cast<double>(seeds->size());
  state.counters["shapes"] = static_cast<double>(shapes);
  state.counters["peak_MB"] = bench::peak_memory_mb();
}
BENCHMARK(BM_Mixture)
    ->ArgName("route")  // 0 CPU mixture, 1 GPU mixture on the emulator, 2 on a CUDA device
    ->Arg(kCpuMixture)
    ->Arg(kEmulator)
    ->Arg(kCudaDevice)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
