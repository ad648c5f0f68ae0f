// Patch SWC files of the long-range run, read and prepared as one patch of
// the grid: the number table, the per-tree checks, the cut to the region and
// the whole preparation of the trees that survive it.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline/patch/process.h"
#include "utility/stage_error.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch().write("0_0_0.swc", data, size);
  joint_param().large_voxel = false;
  {
    PROCESS process;
    std::vector<virtual_tree> trees;
    skeleton_data skel;
    Eigen::Vector3d offset = Eigen::Vector3d::Zero();
    int counter = 0;
    try {
      process.run_patch(fuzz_scratch().path().string() + "/", fuzz_scratch().path().string() + "/", "0_0_0/", 0, 0,
                        0, {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, trees, skel, offset,
                        counter, false);
    } catch (const StageError&) {
      // A fatal condition of the preparation is reported, not a crash.
    }
  }
  node_arena().clear();
  return 0;
}
