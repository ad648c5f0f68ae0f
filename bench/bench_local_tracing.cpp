// Local tracing of the cluster-point file of the patch-generation benchmark's
// stack (256 x 256 x 128, about twenty crossing tubes), made once with the CPU
// patch generation. Times and peak memory per stage: initialisation (reading,
// loading, ellipsoid fits and splits), linking (first pass, end tree, 0-1
// assignment, final pass) and skeletons (growth, joining, summary file).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "GaussCluster/gauss_cluster_class.h"
#include "dataobjects/image_writer.h"
#include "localtrace/cluster_point_reader.h"
#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"

namespace {

namespace fs = std::filesystem;

// The stack of bench_patch_generation (same generator and seed), 8-bit.
std::shared_ptr<Volume<unsigned char>> crossing_tubes() {
  auto v = std::make_shared<Volume<unsigned char>>();
  v->SetSize(256, 256, 128);
  std::mt19937 gen(20261219);
  std::uniform_real_distribution<double> ux(0, 255), uy(0, 255), uz(0, 127), ur(1.0, 3.0), uv(120, 250);
  for (int t = 0; t < 20; ++t) {
    Eigen::Vector3d a(ux(gen), uy(gen), uz(gen)), b(ux(gen), uy(gen), uz(gen));
    if (t % 2 == 0) {
      a.x() = 0;
      b.x() = 255;
    } else {
      a.y() = 0;
      b.y() = 255;
    }
    const double radius = ur(gen);
    const auto value = static_cast<unsigned char>(uv(gen));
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

// Silences the stages' progress lines for the life of the object.
class Quiet {
public:
  Quiet() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~Quiet() { std::cout.rdbuf(saved_); }

private:
  std::ostringstream sink_;
  std::streambuf* saved_;
};

struct Workspace {
  fs::path dir;
  fs::path clusters;
};

// The stack written as TIFF and turned into its cluster-point file, once.
const Workspace& workspace() {
  static const Workspace w = [] {
    Workspace ws;
    ws.dir = fs::temp_directory_path() / ("quillmoss_bench_lt_" + std::to_string(::getpid()));
    fs::create_directories(ws.dir / "Skeleton");
    const fs::path image = ws.dir / "tubes.tif";
    ImageWriter().WriteTiff(image.string(), crossing_tubes());
    Quiet quiet;
    GaussClusterClass patches;
    patches.set_image_paths({image.string()});
    patches.set_save_dir(ws.dir.string());
    patches.set_mode(1);
    patches.run();
    ws.clusters = ws.dir / "tubes_GMMResult.swc";
    LocalTracingParams& p = local_tracing_params();
    p.output_root = ws.dir.string() + "/";
    p.file_stem = "tubes";
    p.image_size = Eigen::Vector3d(256, 256, 128);
    p.set_output_dirs();
    return ws;
  }();
  return w;
}

enum Stage { kInitialisation, kLinking, kSkeletons };

std::unique_ptr<Connect> load_engine(const Workspace& w) {
  std::ostringstream log;
  const std::vector<Eigen::MatrixXi> clusters = read_cluster_point_file(w.clusters.string(), log);
  Eigen::MatrixXi joined;
  std::vector<int> labels;
  concat_cluster_points(clusters, joined, labels);
  Eigen::MatrixXd bounds(2, 3);
  bounds << 0, 0, 0, 256, 256, 128;
  auto engine = std::make_unique<Connect>("", "tubes", bounds);
  engine->load_data(clusters, joined.cast<double>(), labels);
  return engine;
}

void init(Connect& e) { e.init_clusters(); }
void link(Connect& e) {
  e.connect();
  e.build_end_tree();
  e.match_0_1();
  e.final_connect();
}

void BM_LocalTracingStage(benchmark::State& state) {
  const Workspace& w = workspace();
  const auto stage = static_cast<Stage>(state.range(0));
  double peak = 0;
  std::size_t clusters = 0;
  for (auto _ : state) {
    Quiet quiet;
    state.PauseTiming();
    std::unique_ptr<Connect> engine;
    if (stage != kInitialisation) {
      engine = load_engine(w);
      init(*engine);
      if (stage == kSkeletons) link(*engine);
    }
    reset_peak_memory();
    state.ResumeTiming();
    switch (stage) {
      case kInitialisation:
        engine = load_engine(w);
        init(*engine);
        break;
      case kLinking:
        link(*engine);
        break;
      case kSkeletons:
        engine->build_skeletons(local_tracing_params().skeleton_dir + "tubes");
        break;
    }
    state.PauseTiming();
    peak = peak_memory_mb();
    clusters = engine->clusters.size();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["clusters"] = static_cast<double>(clusters);
  state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_LocalTracingStage)
    ->ArgName("stage")  // 0 initialisation, 1 linking, 2 skeletons
    ->Arg(kInitialisation)
    ->Arg(kLinking)
    ->Arg(kSkeletons)
    ->Unit(benchmark::kSecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("quillmoss_bench_lt_" + std::to_string(::getpid())), ec);
  return 0;
}
