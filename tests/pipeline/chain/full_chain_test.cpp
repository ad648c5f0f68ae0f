// The whole edit chain on a small grid of crossing fibres with one start
// point per fibre: the steps in table order, one result tree per seeded fibre
// and res.swc agreeing with the "res/" folder.

#include <algorithm>
#include <set>
#include <tuple>

#include "pipeline_test_support.h"

namespace {

using Point = std::tuple<double, double, double>;

// One point set per tree of an SWC file written by the series writers: a
// root line starts the next tree.
std::vector<std::set<Point>> trees_of(const std::vector<SwcLine>& lines) {
  std::vector<std::set<Point>> trees;
  for (const SwcLine& l : lines) {
    if (l.parent == -1 || trees.empty()) trees.emplace_back();
    trees.back().insert({l.x, l.y, l.z});
  }
  return trees;
}

}  // namespace

class FullChain : public PipelineTest {
protected:
  // Two fibres along x and two along y (each with a fork stub) over 2 x 2 x 1
  // cells, and a start point near the first end of each fibre.
  void SetUp() override {
    PipelineTest::SetUp();
    m_names = patch_gen::write_patches(in(), patch_gen::crossing_fibres(2, 2, 1), patch_gen::grid_cells(2, 2, 1));
    m_seeds = (m_root / "seeds.txt").string();
    std::ofstream(m_seeds) << "20 150 120\n20 637 120\n300 20 140\n787 20 140\n";
  }
  std::vector<std::string> m_names;
  std::string m_seeds;
};

TEST_F(FullChain, StepsRunInOrderAndEachSeededFibreIsOneResultTree) {
  RunReport report;
  const std::string console =
      captured_output([&] { run_long_range(in().string(), out().string(), m_names, m_seeds, report); });
  EXPECT_EQ(report.steps_run,
            (std::vector<std::string>{"original_res0", "original_res1", "original_res2", "original_res3", "original_res4",
                                      "original_res5", "original_res6", "original_res7", "original_res8",
                                      "original_res9"}));
  // Every start point chose a tree of its own.
  EXPECT_EQ(console.find("start point"), std::string::npos) << console;
  const fs::path global = out() / "Global_res";
  const std::vector<std::set<Point>> all = trees_of(read_swc_lines(global / "res.swc"));
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(global / "res")) files.push_back(e.path());
  ASSERT_EQ(files.size(), 4u) << console;
  std::set<std::size_t> matched;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<SwcLine> lines = read_swc_lines(file);
    EXPECT_EQ(count_roots(lines), 1);
    // The whole fibre, across both cells it runs through (14 to 986).
    double lo_x = 1e9, hi_x = -1e9, lo_y = 1e9, hi_y = -1e9;
    for (const SwcLine& l : lines) {
      lo_x = std::min(lo_x, l.x), hi_x = std::max(hi_x, l.x);
      lo_y = std::min(lo_y, l.y), hi_y = std::max(hi_y, l.y);
    }
    EXPECT_GE(std::max(hi_x - lo_x, hi_y - lo_y), 960.0);
    const std::vector<std::set<Point>> own = trees_of(lines);
    ASSERT_EQ(own.size(), 1u);
    const auto it = std::find(all.begin(), all.end(), own[0]);
    ASSERT_TRUE(it != all.end()) << "not a tree of res.swc";
    matched.insert(static_cast<std::size_t>(it - all.begin()));
  }
  EXPECT_EQ(matched.size(), 4u);
}

// Two parallel fibres 3 apart, each its own main tree: the correction
// between main trees hands the second's whole fibre to the first's tip. The
// head left behind is no result tree, so no empty file is written for it.
TEST_F(PipelineTest, AMainTreeEmptiedByTheCorrectionWritesNoEmptyFile) {
  const std::vector<patch_gen::Fibre> fibres{patch_gen::polyline({{486, 177, 298}, {486, 151, 533}}),
                                             patch_gen::polyline({{483, 179, 298}, {483, 153, 533}})};
  const std::vector<std::string> names = patch_gen::write_patches(in(), fibres, patch_gen::grid_cells(3, 2, 2));
  const std::string seeds = (m_root / "seeds.txt").string();
  std::ofstream(seeds) << "908 164 948\n483 166.83 408\n483 172.694 355\n";
  RunReport report;
  const std::string console =
      captured_output([&] { run_long_range(in().string(), out().string(), names, seeds, report); });
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out() / "Global_res" / "res")) {
    SCOPED_TRACE(e.path().filename().string());
    const std::vector<SwcLine> lines = read_swc_lines(e.path());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const SwcLine& l) { return l.parent == -1; })) << console;
    ++files;
  }
  EXPECT_GE(files, 1u);
}
