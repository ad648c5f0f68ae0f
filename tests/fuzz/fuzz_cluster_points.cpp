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

// The image traced, capped: every input is read, but only one whose points
// lie inside a 64^3 image, three clusters' worth of them at most, is traced.
// Tracing costs a dense ellipsoid fit per cluster and split, and a mask of
// the cluster's box (up to 2^28 voxels for points spread over the 32-bit
// range, which the local-tracing tests cover); uncapped, it held the fuzzer
// to about 200 inputs a second.
constexpr int kImage = 64;
constexpr long kMaxTracedPoints = 64;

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
  const FuzzScratch& scratch = fuzz_scratch();
  const std::string file = scratch.write("image_GMMResult.swc", data, size);
  if (!inside_the_cap(file)) return 0;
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
