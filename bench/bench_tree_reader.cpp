// Reading an SWC tree and rebuilding its branching, on 10^5 and 10^6 points,
// as one unbranched chain and as a tree where every point forks (a complete
// binary tree in breadth-first order: every line starts a curve of its own).
// ReadTree is the whole read of a file; SortDendrites the rebuild alone. The
// first, quadratic rebuild runs beside it on 10^4 points for scale.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "dataobjects/swc_segment_reader.h"
#include "dataobjects/tree_reader.h"
#include "dataobjects/tree_rebuild_reference.h"

namespace fs = std::filesystem;

namespace {

enum Shape { kChain = 0, kBranched = 1 };

// Points 3 apart on a lattice, so that only shared points touch.
std::string SwcText(Shape shape, int points) {
  std::ostringstream os;
  for (int id = 1; id <= points; ++id) {
    const int parent = id == 1 ? -1 : (shape == kChain ? id - 1 : id / 2);
    os << id << " 3 " << 3 * (id % 100) << ' ' << 3 * (id / 100 % 100) << ' ' << 3 * (id / 10000) << " 1 "
       << parent << '\n';
  }
  return os.str();
}

class Files {
public:
  Files() : m_dir(fs::temp_directory_path() / ("quillmoss_bench_swc_" + std::to_string(::getpid()))) {
    fs::create_directories(m_dir);
  }
  ~Files() { fs::remove_all(m_dir); }
  const std::string& Path(Shape shape, int points) {
    std::string& path = m_paths[{shape, points}];
    if (path.empty()) {
      path = (m_dir / ((shape == kChain ? "chain_" : "branched_") + std::to_string(points) + ".swc")).string();
      std::ofstream(path) << SwcText(shape, points);
    }
    return path;
  }

private:
  fs::path m_dir;
  std::map<std::pair<int, int>, std::string> m_paths;
};

Files& files() {
  static Files f;
  return f;
}

// The tree as the reader hands it to the rebuild (curves cleaned, flat topology).
std::shared_ptr<NeuronTree> UnsortedTree(Shape shape, int points) {
  const SwcReadResult read = ParseSwcText(SwcText(shape, points));
  auto tree = std::make_shared<NeuronTree>();
  auto* root = tree->m_topology.Insert(tree->m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  for (const SwcSegment& segment : read.segments) {
    if (segment.finishedAtCut)
      tree->m_topology.AddChild(root, CurveNode(tree->m_curves.size(), CurveTypeFromSwcType(segment.cutType)));
    tree->m_curves.push_back(segment.points);
  }
  std::vector<bool> remove(tree->m_curves.size(), false);
  for (std::size_t i = 0; i < tree->m_curves.size(); ++i) {
    auto& curve = tree->m_curves[i];
    const auto head = curve.begin() + long(std::min<std::size_t>(curve.size(), 10));
    curve.erase(RemoveNearDuplicatePoints(curve.begin(), head), head);
    remove[i] = curve.size() < 2;
  }
  tree->RemoveCurves(remove);
  return tree;
}

void BM_ReadTree(benchmark::State& state) {
  const Shape shape = Shape(state.range(0));
  const std::string& path = files().Path(shape, int(state.range(1)));
  std::size_t curves = 0;
  for (auto _ : state) {
    bench::Quiet quiet;
    TreeReader reader;
    reader.SetFileList({path});
    const auto status = reader.Update();
    const auto population = std::dynamic_pointer_cast<NeuronPopulation>(reader.ReleaseOutput());
    if (!status->m_success || population->m_trees.size() != 1) state.SkipWithError("read failed");
    else curves = population->m_trees[0]->m_curves.size();
  }
  state.counters["curves"] = double(curves);
}

template <bool kReference>
void BM_SortDendrites(benchmark::State& state) {
  const Shape shape = Shape(state.range(0));
  const auto input = UnsortedTree(shape, int(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_shared<NeuronTree>();
    tree->m_curves = input->m_curves;
    tree->m_topology = input->m_topology;
    const Point5D start = tree->m_curves.front().front();
    state.ResumeTiming();
    bench::Quiet quiet;
    const bool ok = kReference ? ReferenceSortDendrites(*tree, start.x, start.y, start.z, 0.5, true, true, true)
                               : tree->SortDendrites(start.x, start.y, start.z, 0.5, true, true, true);
    if (!ok) state.SkipWithError("rebuild failed");
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.counters["input_curves"] = double(input->m_curves.size());
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int shape : {kChain, kBranched})
    for (int points : {100000, 1000000}) b->Args({shape, points});
  b->ArgNames({"branched", "points"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_ReadTree)->Apply(Sizes);
BENCHMARK(BM_SortDendrites<false>)->Apply(Sizes);
BENCHMARK(BM_SortDendrites<true>)
    ->Args({kChain, 10000})
    ->Args({kBranched, 10000})
    ->ArgNames({"branched", "points"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
