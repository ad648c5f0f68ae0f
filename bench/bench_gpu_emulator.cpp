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

namespace {

std::shared_ptr<Volume<unsigned short>> crossing_tubes() {
  auto v = std::make_shared<Volume<unsigned short>>();
  v->SetSize(192, 192, 64);
  std::mt19937 gen(4);
  std::uniform_real_distribution<double> ux(0, 191), uz(0, 63), ur(1.0, 3.0), uv(120, 250);
  for (int t = 0; t < 12; ++t) {
    Eigen::Vector3d a(ux(gen), ux(gen), uz(gen)), b(ux(gen), ux(gen), uz(gen));
    if (t % 2 == 0) {
      a.x() = 0;
      b.x() = 191;
    } else {
      a.y() = 0;
      b.y() = 191;
    }
    const double radius = ur(gen);
    const auto value = static_cast<unsigned short>(uv(gen));
    const Eigen::Vector3d ab = b - a;
    const double len2 = ab.squaredNorm();
    for (int z = 0; z < v->m_zSize; ++z)
      for (int y = 0; y < v->m_ySize; ++y)
        for (int x = 0; x < v->m_xSize; ++x) {
          const Eigen::Vector3d p(x, y, z);
          const double s = std::clamp((p - a).dot(ab) / len2, 0.0, 1.0);
          if ((p - (a + s * ab)).squaredNorm() <= radius * radius)
            v->m_data[z * v->m_sliceSize + y * v->m_xSize + x] = value;
        }
  }
  return v;
}

void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

enum Route { kCpuMixture = 0, kEmulator = 1, kCudaDevice = 2 };

void BM_Mixture(benchmark::State& state) {
  static const std::shared_ptr<Volume<unsigned short>> image = crossing_tubes();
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
    reset_peak_memory();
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
  state.counters["peak_MB"] = peak_memory_mb();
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
