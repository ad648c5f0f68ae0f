// Cluster-point files read by local tracing and traced on a small image, so
// every tracing stage meets damaged clusters too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "fuzz/fuzz_support.h"
#include "localtrace/cluster_point_reader.h"
#include "localtrace/reconstruction.h"

namespace {

// Every input is read; tracing is capped. Only an input whose points lie
// inside a 64^3 image, three 20-point clusters' worth at most, is traced, and
// of those only one in four, picked by the input's bytes. A traced input that
// reaches the engine (more than 30 points) costs about 1.5-3 ms under the
// sanitizers whatever the cap: each cluster and split gets its own ellipsoid
// fit, up to 20 Newton steps of a dense n x n solve, at least 20 x 20. The
// image size barely matters (the masks are the clusters' boxes), so it stays
// at 64; uncapped, points spread over the 32-bit range (which the
// local-tracing tests cover) held the fuzzer to about 200 inputs a second.
constexpr int kImage = 64;
constexpr long kMaxTracedPoints = 60;
constexpr uint32_t kTraceOneIn = 4;

// Picked by an FNV-1a hash of the bytes, so a replayed input is traced
// exactly when it was while fuzzing; its high bits are the well-mixed ones.
bool picked_for_tracing(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 16777619u;
  return (uint64_t(h) * kTraceOneIn) >> 32 == 0;
}

bool inside_the_cap(const std::string& file) {
  std::ostringstream quiet;
  long points = 0;
  for (const Eigen::MatrixXi& cluster : read_cluster_point_file(file, quiet)) {
    points += cluster.cols();
    if ((cluster.array() < 0).any() || (cluster.array() >= kImage).any()) return false;
  }
  return points <= kMaxTracedPoints;
}

}  // namespace

// Tracing allocates small matrices by the thousand; recording a deep stack
// for each was a fifth of the time. Reports keep the faulting stack in full.
extern "C" const char* __asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  // Local tracing asks for 16 threads; one keeps runs reproducible and leaves
  // the machine's cores to parallel fuzzing jobs.
  setenv("OMP_THREAD_LIMIT", "1", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScratch& scratch = fuzz_scratch();
  const std::string file = scratch.write("image_GMMResult.swc", data, size);
  if (!inside_the_cap(file) || !picked_for_tracing(data, size)) return 0;
  const std::filesystem::path out = scratch.path() / "out";
  {
    Reconstruction run(scratch.path());
    run.trace_file(file, out.string(), kImage, kImage, kImage);
  }
  // Skeleton files of one input must not pile up over millions of runs.
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  return 0;
}
