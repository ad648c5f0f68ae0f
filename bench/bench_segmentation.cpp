// Segmentation of a 256 x 256 x 128 stack with a tiny TorchScript network, so
// the patching and I/O around inference is what gets measured.
#include <filesystem>

#include <benchmark/benchmark.h>
#include <torch/script.h>

#include "dataobjects/image_writer.h"
#include "segmentation/weak_segment.h"
#include "bench_support.h"

namespace fs = std::filesystem;

namespace {

// Constructing this writes both input files, the model and the stack, into a temporary folder.
struct Inputs {
  // Must stay declared before model and stack, whose initialisers read it.
  fs::path dir = fs::temp_directory_path() / "quillmoss_bench_segmentation";
  fs::path model = dir / "tiny.pt";
  fs::path stack = dir / "stack.tif";

  Inputs() {
    fs::create_directories(dir);
    torch::jit::Module module("TinySegmenter");
    // The network has no weights: it joins -x and x along the channel dimension, doubling the
    // channels.
    module.define("def forward(self, x):\n    return torch.cat([-x, x], 1)\n");
    module.save(model.string());
    auto volume = std::make_shared<Volume<unsigned char>>();
    volume->SetSize(256, 256, 128);
    // Repeatable noise from bits 24 to 31 of the product: voxel 1 gets 158, voxel 2 gets 60.
    for (std::int64_t i = 0; i < 256LL * 256 * 128; ++i)
      volume->m_data[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    ImageWriter().WriteTiff(stack.string(), volume);
  }
};

void BM_SegmentStack(benchmark::State& state) {
  // Static, so the files are written once, before the timed loop.
  static Inputs inputs;
  for (auto _ : state) {
    WeakSegment segment;
    segment.SetModelPath(inputs.model.string());
    segment.SetImagePathList({inputs.stack.string()});
    segment.SetSavePath(true, (inputs.dir / "out").string());
    benchmark::DoNotOptimize(segment.Run());
  }
  // The peak is not reset here, so it also covers creating the inputs.
  state.counters["peak_MB"] = bench::peak_memory_mb();
}
BENCHMARK(BM_SegmentStack)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
