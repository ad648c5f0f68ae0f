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

#include "bench_support.h"

namespace {

namespace fs = std::filesystem;



// Paths shared by the three stages: the scratch folder with all input and output, and the
// cluster-point file inside it that each engine is loaded from.
struct Workspace {
  fs::path dir;
  fs::path clusters;
};

// The stack written as TIFF and turned into its cluster-point file, once.
const Workspace& workspace() {
  // The lambda runs on the first call only, so the stages share one stack and one cluster file.
  // The folder name carries the process id, which lets concurrent runs keep apart and lets main
  // rebuild the same path for removal.
  static const Workspace w = [] {
    Workspace ws;
    ws.dir = fs::temp_directory_path() / ("quillmoss_bench_lt_" + std::to_string(::getpid()));
    fs::create_directories(ws.dir / "Skeleton");
    const fs::path image = ws.dir / "tubes.tif";
    ImageWriter().WriteTiff(image.string(), bench::crossing_tubes<unsigned char>(256, 256, 128, 20, 20261219));
    bench::Quiet quiet;
    GaussClusterClass patches;
    patches.set_image_paths({image.string()});
    patches.set_save_dir(ws.dir.string());
    patches.set_mode(1);
    patches.run();
    ws.clusters = ws.dir / "tubes_GMMResult.swc";
    // These parameters are global and outlive this function; the skeleton stage later takes its
    // output folder from them.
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
  // Row 0 is the lower corner and row 1 the upper, matching the 256 x 256 x 128 stack written in
  // workspace().
  Eigen::MatrixXd bounds(2, 3);
  bounds << 0, 0, 0, 256, 256, 128;
  auto engine = std::make_unique<Connect>("", "tubes", bounds);
  engine->load_data(clusters, joined.cast<double>(), labels);
  return engine;
}

void init(Connect& e) { e.init_clusters(); }
// Expects an engine that has been through init(); the four passes run in this order on the same
// engine and together form the linking stage.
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
    bench::Quiet quiet;
    // Each iteration starts from a new engine, brought untimed to the state its stage needs: for
    // stage 2, loading, init() and link() all run before the clock starts.
    state.PauseTiming();
    std::unique_ptr<Connect> engine;
    if (stage != kInitialisation) {
      engine = load_engine(w);
      init(*engine);
      if (stage == kSkeletons) link(*engine);
    }
    // Resetting after the preparation keeps peaks reached in earlier stages out of this stage's
    // figure.
    bench::reset_peak_memory();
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
    // The peak and the cluster count are read while the engine still exists, and its destruction
    // stays out of the timing.
    state.PauseTiming();
    peak = bench::peak_memory_mb();
    clusters = engine->clusters.size();
    engine.reset();
    state.ResumeTiming();
  }
  // Both counters hold the values of the last iteration, not a mean over the three.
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

// Written out instead of BENCHMARK_MAIN so that the scratch folder can be removed after the last
// case. The error code overload keeps a failed removal from throwing, and a folder that was never
// created, as when a filter skips every case, is no error.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("quillmoss_bench_lt_" + std::to_string(::getpid())), ec);
  return 0;
}
