#pragma once
// Shared pieces of the pipeline tests: a scratch folder per test, file
// reading, SWC line parsing and a quiet long-range run.

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/model/joint_param.h"
#include "joint_kit/joint_kit.h"
#include "patch_grid_generator.h"
#include "pipeline/pipe_line.h"
#include "test_support/temp_test_folder.h"

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed afterwards; nodes and
// settings are reset as in every joint test.
class PipelineTest : public JointTest {
protected:
  void SetUp() override {
    // A folder of this process alone: two builds' suites may run at once.
    m_folder = std::make_unique<TempTestFolder>(CurrentTestFolderPrefix("qm_pipeline_"));
    m_root = m_folder->path();
    fs::create_directories(m_root / "in");
  }
  void TearDown() override { m_folder.reset(); }

  fs::path in() const { return m_root / "in"; }
  fs::path out() const { return m_root / "out"; }
  void write(const std::string& name, const std::string& text) const { std::ofstream(in() / name) << text; }

  // run_long_range on in() into out(), with an optional settings hook and
  // cell-body flag; returns the console text.
  std::string run(const std::vector<std::string>& names, RunReport& report,
                  const std::function<void(JointParam&)>& settings = {}, int cell_body = 0) const {
    return captured_output(
        [&] { run_long_range(in().string(), out().string(), names, "", report, settings, cell_body); });
  }

  std::unique_ptr<TempTestFolder> m_folder;
  fs::path m_root;
};

// For steps called on their own: joint_param().global_res_dir is out(),
// made beforehand, so the steps' files land there.
class PipelineStepTest : public PipelineTest {
protected:
  void SetUp() override {
    PipelineTest::SetUp();
    fs::create_directories(out());
    joint_param().global_res_dir = out().string() + "/";
  }
};

struct SwcLine {
  int id;
  double x, y, z;
  int parent;
};

inline std::vector<SwcLine> read_swc_lines(const fs::path& path) {
  std::vector<SwcLine> lines;
  std::ifstream in(path);
  SwcLine l{};
  int type = 0;
  double radius = 0;
  while (in >> l.id >> type >> l.x >> l.y >> l.z >> radius >> l.parent) lines.push_back(l);
  return lines;
}

inline int count_roots(const std::vector<SwcLine>& lines) {
  int roots = 0;
  for (const SwcLine& l : lines) roots += l.parent == -1 ? 1 : 0;
  return roots;
}

// Lines of the console text that are exactly `text`.
inline int count_lines(const std::string& console, const std::string& text) {
  std::istringstream in(console);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) n += line == text ? 1 : 0;
  return n;
}
