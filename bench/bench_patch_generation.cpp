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

namespace {

std::shared_ptr<Volume<unsigned short>> crossing_tubes() {
  auto v = std::make_shared<Volume<unsigned short>>();
  v->SetSize(256, 256, 128);
  std::mt19937 gen(20261219);
  std::uniform_real_distribution<double> ux(0, 255), uy(0, 255), uz(0, 127), ur(1.0, 3.0), uv(120, 250);
  for (int t = 0; t < 20; ++t) {
    // Ends on opposite faces so that tubes cross the whole stack.
    Eigen::Vector3d a(ux(gen), uy(gen), uz(gen)), b(ux(gen), uy(gen), uz(gen));
    if (t % 2 == 0) {
      a.x() = 0;
      b.x() = 255;
    } else {
      a.y() = 0;
      b.y() = 255;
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

// Resets the peak resident size so that each run reports its own peak.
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

double g_seconds[2] = {0, 0};

void BM_PatchGeneration(benchmark::State& state) {
  static const std::shared_ptr<Volume<unsigned short>> image = crossing_tubes();
  const int threads = state.range(0) == 0 ? 1 : omp_get_num_procs();
  const int before = omp_get_max_threads();
  omp_set_num_threads(threads);
  size_t points = 0, seeds = 0, shapes = 0;
  double seconds = 0;
  for (auto _ : state) {
    reset_peak_memory();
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
  state.counters["peak_MB"] = peak_memory_mb();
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
