// Joining-state files read back by the resumable run: the tree count, the node
// file, the region file and the branch files, then prepared (node lists,
// skeleton index, branch counts, big trees) and saved again as a resumed run
// would. The input holds the files' texts separated by NUL
// bytes in that order: "tree_num.txt", "virtual_nodes.txt", "other_infos.txt",
// "phy_tree0.txt", "phy_tree1.txt", ...; a file not given does not exist.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "joint/joint.h"
#include "joint/joint_param.h"
#include "joint/node_arena.h"
#include "pipeline/pipe_line.h"
#include "utility/stage_error.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path state = fuzz_scratch().path() / "state";
  std::error_code ec;
  fs::remove_all(state, ec);  // no branch file of an earlier input may remain
  fs::create_directories(state / "physic", ec);

  std::vector<std::string> names{"tree_num.txt", "virtual_nodes.txt", "other_infos.txt"};
  const uint8_t* part = data;
  const uint8_t* end = data + size;
  for (std::size_t k = 0; part <= end; ++k) {
    const uint8_t* split = std::find(part, end, uint8_t(0));
    const std::string name = k < names.size() ? names[k] : "physic/phy_tree" + std::to_string(k - 3) + ".txt";
    fuzz_scratch().write("state/" + name, part, size_t(split - part));
    if (split == end) break;
    part = split + 1;
  }

  joint_param().resume_dir = state.string() + "/";
  Joint loaded;
  int count = 0;
  try {
    Joint::load_res_from_file((state / "physic/").string(), count, (state / "virtual_nodes.txt").string(),
                              (state / "other_infos.txt").string(), loaded);
    PipeLine::prepare_resume(loaded);
    Joint::save_res_to_file((state / "again/physic/").string(), (state / "again/virtual/").string(),
                            (state / "again").string(), true, true, true, loaded);
  } catch (const StageError&) {
    // A malformed state is refused with its message; that is the reader's job.
  }
  node_arena().clear();
  return 0;
}
