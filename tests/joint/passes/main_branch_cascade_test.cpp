#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "joint/model/joint_param.h"
#include "joint/reference_main_branch_cascade.h"
#include "joint_kit/joint_kit.h"

namespace {

namespace fs = std::filesystem;

class MainBranchCascadeTest : public JointTest {
protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("quillmoss_cascade_identity_" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

// Four big trunks on x, each with a side arm on y. At each trunk tip and arm
// tip one of five things of other trees, by the seed: rods strewn 1 to 9
// away in any direction, a crossing fork whose side arm carries the fibre on,
// a series passing across its way, a rod running beside its end, or a rod
// carrying on after a gap.
Joint strewn_set(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::vector<Eigen::MatrixXd> tables;
  struct tip {
    Eigen::Vector3d at;
    Eigen::Vector3d along;  // the fibre's way at the tip
    Eigen::Vector3d across;
  };
  std::vector<tip> tips;
  for (int b = 0; b < 4; ++b) {
    const Eigen::Vector3d origin(0, 80.0 * b, 0);
    std::vector<Eigen::Vector3d> pts;
    std::vector<int> parents;
    for (int i = 0; i < 40; ++i) {
      pts.push_back(origin + Eigen::Vector3d(i, 0, 0));
      parents.push_back(i == 0 ? -1 : i);
    }
    for (int k = 1; k <= 12; ++k) {
      pts.push_back(origin + Eigen::Vector3d(20, k, 0));
      parents.push_back(k == 1 ? 21 : static_cast<int>(pts.size()) - 1);
    }
    tables.push_back(swc_table(pts, parents));
    tips.push_back({origin + Eigen::Vector3d(39, 0, 0), {1, 0, 0}, {0, 1, 0}});
    tips.push_back({origin + Eigen::Vector3d(20, 12, 0), {0, 1, 0}, {-1, 0, 0}});
  }
  for (const tip& t : tips) {
    const double gap = 2 + static_cast<double>(rng() % 5);
    switch (rng() % 5) {
      case 0:
        for (int r = 1 + static_cast<int>(rng() % 3); r > 0; --r) {
          const Eigen::Vector3d offset(std::round(9 * unit(rng)), std::round(9 * unit(rng)), std::round(2 * unit(rng)));
          Eigen::Vector3d step(unit(rng), unit(rng), 0.3 * unit(rng));
          if (step.norm() < 0.1) step = Eigen::Vector3d(1, 0, 0);
          tables.push_back(rod_table(t.at + offset, step.normalized(), 6 + static_cast<int>(rng() % 12)));
        }
        break;
      case 1: {
        std::vector<Eigen::Vector3d> pts;
        std::vector<int> parents;
        const Eigen::Vector3d mid = t.at + gap * t.along;
        for (int k = -15; k <= 15; ++k) {
          pts.push_back(mid + k * t.across);
          parents.push_back(k == -15 ? -1 : static_cast<int>(pts.size()) - 1);
        }
        for (int k = 1; k <= 13; ++k) {
          pts.push_back(mid + k * t.along);
          parents.push_back(k == 1 ? 16 : static_cast<int>(pts.size()) - 1);
        }
        tables.push_back(swc_table(pts, parents));
        break;
      }
      case 2:
        tables.push_back(rod_table(t.at + gap * t.along - 10 * t.across, t.across, 21));
        break;
      case 3:
        tables.push_back(rod_table(t.at - 10 * t.along + (rng() % 2 == 0 ? 2 : -2) * t.across, t.along, 12));
        break;
      default:
        tables.push_back(rod_table(t.at + (gap + 2) * t.along, t.along, 10 + static_cast<int>(rng() % 10)));
    }
  }
  // Two more big trunks tip to tip with a rod between them, the rod's record
  // before theirs: once the first has taken the rod in, renumbering gives
  // the rod's nodes the big tree's id, and the second tip must not take it.
  const double gap = 2 + static_cast<double>(rng() % 3);
  tables.insert(tables.begin() + 4, rod_table({39 + gap, 400, 0}, {1, 0, 0}, 16));
  tables.insert(tables.begin() + 5, rod_table({0, 400, 0}, {1, 0, 0}, 40));
  tables.insert(tables.begin() + 6, rod_table({39 + 2 * gap + 16 + 39, 400, 0}, {-1, 0, 0}, 40));
  Joint set = build_joint(tables);
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
  EXPECT_TRUE(Joint::combine_data_new(set));
  for (int b : {0, 1, 2, 3, 5, 6}) set.trees[static_cast<std::size_t>(b)].is_big = true;
  return set;
}

// Rows of ten trees 80 apart, as the structure benchmarks have them: a
// 60-point trunk with an X pair (forks 10 apart whose side arms cross), a
// stub folding along it and a backward side series; the first tree of a row
// is big, the second runs 2 beside its trunk's end, the rest lie 40 apart
// above. `shift` moves the second tree along the trunk.
Joint rows_set(int rows, double shift) {
  std::vector<Eigen::MatrixXd> tables;
  for (int q = 0; q < 10 * rows; ++q) {
    const int row = q / 10, in_row = q % 10;
    const Eigen::Vector3d origin = in_row == 1 ? Eigen::Vector3d(50 + shift, 80.0 * row + 2, 0)
                                               : Eigen::Vector3d(0, 80.0 * row, 40.0 * in_row);
    std::vector<Eigen::Vector3d> pts;
    std::vector<int> parents;
    const auto arm = [&](int on, const Eigen::Vector3d& from, const Eigen::Vector3d& step, int n) {
      for (int k = 1; k <= n; ++k) {
        pts.push_back(from + k * step);
        parents.push_back(k == 1 ? on : static_cast<int>(pts.size()) - 1);
      }
    };
    for (int i = 0; i < 60; ++i) {
      pts.push_back(origin + Eigen::Vector3d(i, 0, 0));
      parents.push_back(i == 0 ? -1 : i);
    }
    const auto at = [&](int i) -> Eigen::Vector3d { return origin + Eigen::Vector3d(i, 0, 0); };
    arm(21, at(20), Eigen::Vector3d(-1, 1, 0).normalized(), 12);
    arm(31, at(30), Eigen::Vector3d(1, -1, 0).normalized(), 12);
    arm(46, at(45), Eigen::Vector3d(1, 0.2, 0).normalized(), 10);
    const int side = static_cast<int>(pts.size()) + 1;
    arm(11, at(10), Eigen::Vector3d(0, 0, 1), 30);
    for (int from : {10, 20})
      arm(side + from - 1, at(10) + Eigen::Vector3d(0, 0, from), Eigen::Vector3d(0.8, 0, -0.6), 20);
    tables.push_back(swc_table(pts, parents));
  }
  Joint set = build_joint(tables);
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
  EXPECT_TRUE(Joint::combine_data_new(set));
  for (int q = 0; q < 10 * rows; q += 10) {
    set.trees[static_cast<std::size_t>(q)].heads[0]->is_main = true;
    set.trees[static_cast<std::size_t>(q)].is_big = true;
  }
  return set;
}

std::string folder_text(const fs::path& folder) {
  std::ostringstream out;
  if (!fs::exists(folder)) return "";
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::ifstream in(f);
    out << fs::relative(f, folder).string() << ":\n" << in.rdbuf();
  }
  return out.str();
}

struct Outcome {
  std::string console;
  std::string set;  // after the first pass, then after the second
  std::string files;
};

template <typename Pass>
Outcome run(unsigned seed, const fs::path& folder, Pass pass) {
  fs::create_directories(folder);
  joint_param().global_res_dir = folder.string() + "/";
  // Odd seeds strew, even ones lay rows (twelve of them every tenth seed).
  const int rows = seed % 10 == 0 ? 12 : 1 + static_cast<int>(seed % 3);
  Joint set = seed % 2 == 1 ? strewn_set(seed) : rows_set(rows, static_cast<double>(seed % 7));
  Outcome o;
  int round = 0;
  o.console = captured_output([&] { pass(set, round); });
  o.set = list_dump(set.trees);
  o.console += captured_output([&] { pass(set, round); });
  o.set += list_dump(set.trees);
  o.files = folder_text(folder);
  return o;
}

// Two passes over each strewn set: the set, the console and the tip files
// are those of the pass that renumbers the whole set after every big tree.
TEST_F(MainBranchCascadeTest, RenumberingTheTouchedTreesGivesTheWholeRenumberingsResult) {
  int linked = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Outcome whole = run(seed, m_dir / ("whole_" + std::to_string(seed)),
                              [](Joint& s, int& r) { reference_modify_main_branches(s, r); });
    const Outcome touched = run(seed, m_dir / ("touched_" + std::to_string(seed)),
                                [](Joint& s, int& r) { Joint::modify_main_branches(s, r); });
    ASSERT_EQ(whole.console, touched.console);
    ASSERT_EQ(whole.set, touched.set);
    ASSERT_EQ(whole.files, touched.files);
    for (std::size_t at = whole.console.find("Update Num: "); at != std::string::npos;
         at = whole.console.find("Update Num: ", at + 1))
      linked += std::stoi(whole.console.substr(at + 12));
  }
  // The sets do reach the crossing kinds.
  EXPECT_GT(linked, 40);
}

}  // namespace
