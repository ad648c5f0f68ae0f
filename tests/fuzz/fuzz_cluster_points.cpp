// Cluster-point files read by local tracing and traced on a small image, so
// every tracing stage meets damaged clusters too.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fuzz/fuzz_support.h"
#include "localtrace/reconstruction.h"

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
  const std::filesystem::path out = scratch.path() / "out";
  {
    Reconstruction run(scratch.path());
    run.trace_file(file, out.string(), 64, 64, 64);
  }
  // Skeleton files of one input must not pile up over millions of runs.
  std::error_code ec;
  std::filesystem::remove_all(out, ec);
  return 0;
}
