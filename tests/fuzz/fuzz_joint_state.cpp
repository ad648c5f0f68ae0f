// Joining-state files read back by the resumable run: the tree count, the node
// file, the region file and the branch files, then prepared (node lists,
// skeleton index, branch counts, big trees) and saved again as a resumed run
// would. The input holds the files' texts separated by NUL
// bytes in that order: "tree_num.txt", "virtual_nodes.txt", "other_infos.txt",
// "phy_tree0.txt", "phy_tree1.txt", ... up to "phy_tree63.txt" (what follows
// is left out: more trees run no code that 64 do not); a file not given does
// not exist.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline/pipe_line.h"
#include "utility/stage_error.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxBranchFiles = 64;

// The state files of one input, in folders kept for the whole run. Making
// and removing folders and files for every input cost most of the time, so
// nothing is ever removed: an input with m branch files writes them into a
// folder of its own for m, which never holds any other; a node or region file
// not given is looked up where no file is ever written.
class StateFiles {
public:
  StateFiles() {
    const fs::path root = fuzz_scratch().path() / "state";
    fs::create_directories(root);
    m_count_folder = root.string() + "/";
  }

  void write(const uint8_t* data, size_t size) {
    std::vector<std::pair<const uint8_t*, size_t>> parts;
    const uint8_t* part = data;
    const uint8_t* end = data + size;
    while (parts.size() < 3 + kMaxBranchFiles) {
      const uint8_t* split = std::find(part, end, uint8_t(0));
      parts.emplace_back(part, size_t(split - part));
      if (split == end) break;
      part = split + 1;
    }
    const std::size_t branches = parts.size() > 3 ? parts.size() - 3 : 0;
    const std::string branch_folder = "state/physic_" + std::to_string(branches) + "/";
    if (!m_folder_made[branches]) {
      fs::create_directories(fuzz_scratch().path() / branch_folder);
      m_folder_made[branches] = true;
    }
    m_branch_folder = (fuzz_scratch().path() / branch_folder).string();

    const char* const names[3] = {"tree_num.txt", "virtual_nodes.txt", "other_infos.txt"};
    for (std::size_t k = 0; k < parts.size(); ++k) {
      const std::string name =
          k < 3 ? "state/" + std::string(names[k]) : branch_folder + "phy_tree" + std::to_string(k - 3) + ".txt";
      const std::string file = fuzz_scratch().write(name, parts[k].first, parts[k].second);
      if (k == 1) m_node_file = file;
      if (k == 2) m_region_file = file;
    }
    const std::string absent = (fuzz_scratch().path() / "state/never_written/").string();
    if (parts.size() < 2) m_node_file = absent + names[1];
    if (parts.size() < 3) m_region_file = absent + names[2];
  }

  const std::string& count_folder() const { return m_count_folder; }
  const std::string& branch_folder() const { return m_branch_folder; }
  const std::string& node_file() const { return m_node_file; }
  const std::string& region_file() const { return m_region_file; }

private:
  std::string m_count_folder, m_branch_folder, m_node_file, m_region_file;
  bool m_folder_made[kMaxBranchFiles + 1] = {};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static StateFiles files;
  files.write(data, size);

  joint_param().resume_dir = files.count_folder();
  Joint loaded;
  int count = 0;
  try {
    Joint::load_res_from_file(files.branch_folder(), count, files.node_file(), files.region_file(), loaded);
    PipeLine::prepare_resume(loaded);
    // Each saved set overwrites the last; branch files of an earlier, larger
    // set stay behind, but nothing reads them.
    const fs::path again = fuzz_scratch().path() / "state" / "again";
    Joint::save_res_to_file((again / "physic/").string(), (again / "virtual/").string(), again.string(), true,
                            true, true, loaded);
  } catch (const StageError&) {
    // A malformed state is refused with its message; that is the reader's job.
  }
  node_arena().clear();
  return 0;
}
