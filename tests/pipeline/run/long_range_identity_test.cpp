// Whole long-range runs over a few generated grids, every file they write
// compared byte for byte with the files kept under
// tests/fixtures/long_range/<case>/. Most cases come from the stress driver's
// generator: dense and sparse grids, with and without a start-point file, on
// the full chain and on the two other routes. One grid is at the density of
// traced data. The searches, the assignment and the edit steps all run on
// crossings, bundles, gaps and borders.
//
// A change that is meant to leave results alone must pass this unchanged.
// When results are meant to change, write the fixtures anew with
//
//   QUILLMOSS_WRITE_LONG_RANGE_FIXTURES=1 build/tests/pipeline/test_pipeline --gtest_filter='*LongRangeIdentity*'
//
// and review the diff of tests/fixtures/long_range/ before committing it.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pipeline_test_support.h"
#include "stress/stress_cases.h"

namespace {

enum class Route { full, all_close, free_head };

struct IdentityCase {
  const char* name;
  unsigned seed;
  bool dense;
  Route route;
  bool start_points;
  bool cell_bodies;  // the generator draws cell bodies too (whether it makes some is the seed's)
  int traced_density_cells = 0;  // > 0: that many cells along x of fibres at the density of traced data
};

// Small grids (one to four cells), so the fixtures stay small.
const IdentityCase kCases[] = {
    {"sparse_full", 50, false, Route::full, false, false},
    {"sparse_full_start_points", 54, false, Route::full, true, false},
    {"dense_full", 7, true, Route::full, false, false},
    {"dense_full_start_points", 35, true, Route::full, true, false},
    {"dense_full_cell_body", 2, true, Route::full, true, true},
    {"dense_all_close", 17, true, Route::all_close, false, false},
    {"dense_free_head", 49, true, Route::free_head, true, false},
    {"sparse_free_head", 57, false, Route::free_head, false, false},
    {"traced_density_full", 1, true, Route::full, false, false, 2},
};

stress::Case make_identity_case(const IdentityCase& k) {
  stress::RouteChoice choice;
  choice.dense = k.dense;
  choice.vary_cell_body = k.cell_bodies;
  stress::Case c = stress::make_case(k.seed, choice);
  if (k.traced_density_cells > 0) {
    c.nx = k.traced_density_cells;
    c.ny = c.nz = 1;
    c.fibres = patch_gen::dense_fibres(c.nx, c.ny, c.nz, k.seed);
    c.kinds.assign(c.fibres.size(), "traced_density");
  }
  c.all_close = k.route == Route::all_close;
  c.full_route = k.route != Route::free_head;
  c.seed_file = k.start_points;
  if (!k.start_points) {
    c.start_points.clear();
  } else if (c.start_points.empty()) {
    // Two points on fibres: a main tree is chosen from each.
    const auto& first = c.fibres.front().points;
    const auto& last = c.fibres.back().points;
    c.start_points = {first[first.size() / 2], last.front()};
  }
  return c;
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under `root` by its path relative to it, less `skip`.
std::map<std::string, std::string> files_under(const fs::path& root, const std::set<std::string>& skip) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (skip.count(relative) == 0) files[relative] = file_text(entry.path());
  }
  return files;
}

class LongRangeIdentity : public PipelineTest, public testing::WithParamInterface<IdentityCase> {
protected:
  // Writes the case's patch files, start points and cell-body inputs as the
  // stress driver does; returns the patch names and the input files placed
  // in the output folder (relative to it).
  std::vector<std::string> write_inputs(const stress::Case& c, std::string& seed_path,
                                        std::set<std::string>& placed) const {
    const auto names = patch_gen::write_patches(in(), c.fibres, patch_gen::grid_cells(c.nx, c.ny, c.nz));
    if (c.seed_file) {
      seed_path = (m_root / "seeds.txt").string();
      std::ofstream seeds(seed_path);
      for (const Eigen::Vector3d& p : c.start_points) seeds << p.x() << " " << p.y() << " " << p.z() << "\n";
    }
    if (c.cell_body != 0) {
      const fs::path global = out() / "Global_res";
      fs::create_directories(global / "soma_res");
      fs::create_directories(global / "projection_res");
      std::ofstream heads(global / "head.txt");
      for (const Eigen::Vector3d& p : c.body_positions) heads << p.x() << " " << p.y() << " " << p.z() << "\n";
      placed.insert("Global_res/head.txt");
      auto write_chain = [&](const std::string& relative, const std::vector<Eigen::Vector3d>& points) {
        std::ofstream file(out() / relative);
        for (std::size_t i = 0; i < points.size(); ++i)
          file << i + 1 << " 1 " << points[i].x() << " " << points[i].y() << " " << points[i].z() << " 1 "
               << (i == 0 ? -1 : static_cast<long>(i)) << "\n";
        placed.insert(relative);
      };
      for (std::size_t i = 0; i < c.bodies.size(); ++i) {
        write_chain("Global_res/soma_res/" + std::to_string(i) + ".swc", c.bodies[i]);
        write_chain("Global_res/projection_res/" + std::to_string(i) + ".swc", c.projections[i]);
      }
    }
    return names;
  }
};

TEST_P(LongRangeIdentity, RunWritesTheKeptFiles) {
  const IdentityCase& k = GetParam();
  const stress::Case c = make_identity_case(k);
  SCOPED_TRACE(c.describe());
  std::string seed_path;
  std::set<std::string> placed;
  const std::vector<std::string> names = write_inputs(c, seed_path, placed);
  ASSERT_FALSE(names.empty());
  RunReport report;
  const std::string console = captured_output([&] {
    run_long_range(in().string(), out().string(), names, seed_path, report,
                   [&](JointParam& p) {
                     p.connect_all_close = c.all_close ? 1 : 0;
                     p.full_route = c.full_route;
                   },
                   c.cell_body);
  });
  ASSERT_TRUE(report.files_failed.empty()) << console;
  const std::map<std::string, std::string> written = files_under(out(), placed);
  ASSERT_FALSE(written.empty()) << console;

  const fs::path kept = fs::path(QUILLMOSS_FIXTURES_DIR) / "long_range" / k.name;
  if (std::getenv("QUILLMOSS_WRITE_LONG_RANGE_FIXTURES") != nullptr) {
    fs::remove_all(kept);
    for (const auto& [relative, text] : written) {
      fs::create_directories((kept / relative).parent_path());
      std::ofstream(kept / relative, std::ios::binary) << text;
    }
    GTEST_SKIP() << "fixtures written to " << kept;
  }
  ASSERT_TRUE(fs::is_directory(kept)) << kept << " is missing";
  const std::map<std::string, std::string> expected = files_under(kept, {});
  for (const auto& [relative, text] : expected) {
    const auto it = written.find(relative);
    if (it == written.end()) {
      ADD_FAILURE() << relative << " is not written";
      continue;
    }
    EXPECT_TRUE(it->second == text) << relative << " differs from the kept file";
  }
  for (const auto& [relative, text] : written)
    EXPECT_EQ(expected.count(relative), 1u) << relative << " is written but not kept";
}

INSTANTIATE_TEST_SUITE_P(GeneratedGrids, LongRangeIdentity, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<IdentityCase>& info) { return info.param.name; });

}  // namespace
