// Main trees from start points: the seed file, re-rooting at the seeded node
// and the per-tree result files of a run.

#include <algorithm>
#include <set>

#include "joint/model/joint_param.h"
#include "pipeline_test_support.h"

using patch_gen::Fibre;
using patch_gen::polyline;

class MainTreeSeeds : public PipelineTest {
protected:
  // Two parallel fibres in one patch, y 200 (tree A) and y 300 (tree B), the
  // second with a side fibre from its point 30 (x 131) along y.
  std::vector<std::string> two_fibres() {
    const std::vector<Fibre> fibres{polyline({{101, 200, 200}, {160, 200, 200}}),
                                    polyline({{101, 300, 200}, {160, 300, 200}}),
                                    patch_gen::fork(1, 30, {{131, 301, 200}, {131, 340, 200}})};
    write("0_0_0.swc", patch_gen::cut_patch(fibres, {0, 0, 0}).text());
    return {"0_0_0.swc"};
  }
  std::string run_seeded(const std::vector<std::string>& names, const std::string& seeds, RunReport& report) {
    const fs::path seed = m_root / "seeds.txt";
    std::ofstream(seed) << seeds;
    return captured_output([&] { run_long_range(in().string(), out().string(), names, seed.string(), report); });
  }
  std::vector<fs::path> result_trees() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(out() / "Global_res" / "res")) files.push_back(e.path());
    return files;
  }
};

TEST_F(MainTreeSeeds, SeedsChooseTheirTreesAndReRootAtTheSeededNode) {
  struct Case {
    const char* name;
    std::string seeds;
    std::size_t files;      // res/i.swc written
    double root_x, root_y;  // root of the single file (files == 1), within a voxel
    int fibre_lines;        // at least this many lines on the seeded fibre's y
    const char* warning;    // a line the console must hold ("" none)
  };
  const std::vector<Case> cases{
      {"fibre end", "160 300 200", 1, 160, 300, 55, ""},
      {"fork", "131 300 200", 1, 131, 300, 25, ""},
      {"side fibre end", "131 340 200\n", 1, 131, 340, 55, ""},
      {"two on one tree, one on another", "101 300 200 160 300 200\n101 200 200", 2, 0, 0, 0,
       "its tree is already chosen, ignored"},
      {"far seed and a good one", "5000 5000 5000 160 200 200", 1, 160, 200, 55, "no node within 1000, skipped"},
      {"header line", "x y z\n160 300 200\n", 0, 0, 0, 0, "start points mark no tree"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(out());
    fs::remove_all(in());
    fs::create_directories(in());
    ArenaReset arena;
    RunReport report;
    const std::string console = run_seeded(two_fibres(), c.seeds, report);
    EXPECT_EQ(console.find(" create failed. "), std::string::npos);
    if (*c.warning != '\0') {
      EXPECT_NE(console.find(c.warning), std::string::npos) << console;
    }
    const auto files = result_trees();
    ASSERT_EQ(files.size(), c.files) << console;
    const auto all = read_swc_lines(out() / "Global_res" / "res.swc");
    for (const fs::path& f : files) {
      const auto lines = read_swc_lines(f);
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(count_roots(lines), 1);
      // Every line of the tree file is a line of res.swc, and each parent
      // lies before its child: no node lost to a cycle.
      std::set<std::tuple<double, double, double>> in_res;
      for (const SwcLine& l : all) in_res.insert({l.x, l.y, l.z});
      for (const SwcLine& l : lines) {
        EXPECT_TRUE(in_res.count({l.x, l.y, l.z}));
        EXPECT_LT(l.parent, l.id);
      }
      if (c.files == 1) {
        // The fibre ends are trimmed by a voxel.
        EXPECT_LE((Eigen::Vector2d(lines.front().x, lines.front().y) - Eigen::Vector2d(c.root_x, c.root_y)).norm(), 1.0);
        // The seeded fibre is there (at a fork the first arm leaves as a
        // tree of its own).
        const double y = c.root_y == 200 ? 200 : 300;
        int on_fibre = 0;
        for (const SwcLine& l : lines) on_fibre += l.y == y ? 1 : 0;
        EXPECT_GE(on_fibre, c.fibre_lines);
      }
    }
  }
}

TEST_F(MainTreeSeeds, ASeedOnTheNodeJoiningTwoPatchesKeepsBothHalvesInTheTreeFile) {
  // One fibre along y over the cells 0_0_0 and 0_487_0: the joined series
  // has an inner node at the patch border (y 493); the seed chooses it.
  const auto names = patch_gen::write_patches(in(), {polyline({{175, 400, 200}, {175, 600, 200}})},
                                              patch_gen::grid_cells(1, 2, 1));
  ASSERT_EQ(names.size(), 2u);
  RunReport report;
  const std::string console = run_seeded(names, "175 493 200", report);
  const auto files = result_trees();
  ASSERT_EQ(files.size(), 1u) << console;
  const auto lines = read_swc_lines(files[0]);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(count_roots(lines), 1);
  EXPECT_NEAR(lines.front().y, 493, 8);
  double low = 1e9, high = -1e9;
  for (const SwcLine& l : lines) {
    low = std::min(low, l.y);
    high = std::max(high, l.y);
  }
  EXPECT_LE(low, 405) << console;
  EXPECT_GE(high, 595) << console;
  EXPECT_EQ(count_roots(read_swc_lines(out() / "Global_res" / "res.swc")), 1);
}

TEST_F(MainTreeSeeds, StartPointsAreReadThreeAtATimeUntilAReadFails) {
  const fs::path seed = m_root / "p.txt";
  const std::vector<std::pair<std::string, std::size_t>> cases{
      {"1 2 3\n4\n5 6 7", 2}, {"1 2 3 4 5", 1}, {"1 2 3 x 4 5 6", 1}, {"", 0}, {"x y z\n1 2 3", 0}};
  for (const auto& c : cases) {
    std::ofstream(seed) << c.first;
    std::vector<Eigen::Vector3d> points;
    EXPECT_TRUE(PipeLine::read_start_points(seed.string(), points));
    EXPECT_EQ(points.size(), c.second) << c.first;
  }
  std::vector<Eigen::Vector3d> points;
  EXPECT_FALSE(PipeLine::read_start_points("", points));
  EXPECT_FALSE(PipeLine::read_start_points((m_root / "missing.txt").string(), points));
}

// Every node reached from the heads, each once: no cycle and nothing dropped.
std::size_t reached_nodes(const Joint& joint) {
  std::set<const virtual_node*> seen;
  std::vector<const virtual_node*> todo;
  for (const virtual_tree& t : joint.trees) todo.push_back(t.heads[0]);
  while (!todo.empty()) {
    const virtual_node* n = todo.back();
    todo.pop_back();
    EXPECT_TRUE(seen.insert(n).second) << "node reached twice";
    if (seen.size() > 100) break;
    if (virtual_node* l = counted_left(n)) todo.push_back(l);
    if (virtual_node* r = counted_right(n)) todo.push_back(r);
  }
  return seen.size();
}

TEST_F(MainTreeSeeds, ReRootAtAnInnerNodeAndAtAForkKeepsEveryNode) {
  for (const bool at_fork : {false, true}) {
    SCOPED_TRACE(at_fork ? "fork" : "inner node");
    ArenaReset arena;
    // a - b - c with a side d under b when at a fork.
    virtual_node* a = make_node(0, 0);
    virtual_node* b = make_node(0, 1);
    virtual_node* c = make_node(0, 2);
    virtual_node* d = make_node(1, 0);
    link_series({a, b, c});
    Joint joint;
    joint.trees.emplace_back(a);
    if (at_fork) link_right(b, d);
    for (virtual_node* n : {a, b, c, d}) n->tree_id = 0;
    PipeLine::reroot_at_node(joint, b);
    EXPECT_EQ(joint.trees[0].heads[0], b);
    EXPECT_EQ(b->parent, nullptr);
    // The writers skip a head's second child: both arms left at b hang
    // under a copy of b, the head's only child.
    EXPECT_EQ(counted_right(b), nullptr);
    virtual_node* inner = counted_left(b);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->pos, b->pos);
    EXPECT_EQ(inner->partner, nullptr);
    // The head's series goes on along a link on b's own branch: the series
    // arm c first, else the turned upper part a (d lies on another branch).
    if (at_fork) {
      ASSERT_EQ(joint.trees.size(), 2u);
      virtual_node* copy = joint.trees[1].heads[0];
      EXPECT_EQ(copy->partner, b);
      EXPECT_EQ(b->partner, copy);
      EXPECT_EQ(counted_left(copy), c);
      EXPECT_EQ(counted_left(inner), a);
      EXPECT_EQ(counted_right(inner), d);
      EXPECT_EQ(reached_nodes(joint), 6u);
    } else {
      ASSERT_EQ(joint.trees.size(), 1u);
      EXPECT_EQ(counted_left(inner), c);
      EXPECT_EQ(counted_right(inner), a);
      EXPECT_EQ(reached_nodes(joint), 4u);
    }
  }
}

TEST_F(MainTreeSeeds, WithoutAFileOnlyBigTreesHeadedAtTheBorderAreMain) {
  // Tree 0 starts 2 voxels from the x face of the region, tree 1 far from
  // every face. Bigness is relative: the longer of the two is big.
  for (const bool border_tree_big : {true, false}) {
    SCOPED_TRACE(border_tree_big ? "border tree big" : "border tree small");
    fs::remove_all(out());
    ArenaReset arena;
    const std::vector<Fibre> fibres{polyline({{2, 200, 200}, {border_tree_big ? 160.0 : 40.0, 200, 200}}),
                                    polyline({{101, 300, 200}, {border_tree_big ? 160.0 : 300.0, 300, 200}})};
    write("0_0_0.swc", patch_gen::cut_patch(fibres, {0, 0, 0}).text());
    RunReport report;
    const std::string console = run({"0_0_0.swc"}, report);
    const auto files = result_trees();
    ASSERT_EQ(files.size(), border_tree_big ? 1u : 0u) << console;
    EXPECT_EQ(console.find(" create failed. "), std::string::npos);
    if (border_tree_big) {
      EXPECT_EQ(count_lines(console, "MAIN : 0"), 1) << console;
      EXPECT_EQ(read_swc_lines(files[0]).front().y, 200.0);
    }
  }
}

TEST_F(MainTreeSeeds, LaterPassesLinkATreeOrReRootItAtItsBorderEndAndRepeatWhileTheyMark) {
  // Four long fibres (big) and a short one: A headed 2 voxels from the x
  // face, B headed inside with its far end at the x face 500, C wholly
  // inside, E headed 6 voxels beside A. Pass 1 marks A; pass 2 re-roots B at
  // its border end and marks it, finds nothing for C and links E into A;
  // pass 3 marks nothing, which ends the choice.
  const std::vector<Fibre> fibres{polyline({{2, 100, 100}, {162, 100, 100}}),
                                  polyline({{352, 300, 100}, {500, 300, 100}}),
                                  polyline({{200, 200, 300}, {348, 200, 300}}),
                                  polyline({{200, 400, 400}, {240, 400, 400}}),
                                  polyline({{80, 106, 100}, {80, 254, 100}})};
  write("0_0_0.swc", patch_gen::cut_patch(fibres, {0, 0, 0}).text());
  RunReport report;
  const std::string console = run({"0_0_0.swc"}, report);
  const auto files = result_trees();
  ASSERT_EQ(files.size(), 2u) << console;
  // The choice's lines, which follow the clean-up's last count line.
  std::vector<std::string> choice;
  {
    std::istringstream in(console.substr(console.rfind("remove short head removed num")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) &&
           (line.rfind("MAIN : ", 0) == 0 || line.rfind("CHECK Main ", 0) == 0 ||
            (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos)))
      choice.push_back(line);
  }
  const std::vector<std::string> passes{"0", "MAIN : 0", "1", "2", "4",             // pass 1
                                        "1", "MAIN : 1", "2", "CHECK Main 2", "4",  // pass 2
                                        "2", "CHECK Main 2"};                       // pass 3
  EXPECT_EQ(choice, passes) << console;
  std::set<double> roots;
  for (const fs::path& f : files) {
    const auto lines = read_swc_lines(f);
    ASSERT_FALSE(lines.empty());
    roots.insert(lines.front().y);
    if (lines.front().y == 300.0) {
      EXPECT_GT(lines.front().x, 490.0) << console;
    } else {
      const auto on_e = std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.x == 80 && l.y > 150; });
      EXPECT_GT(on_e, 90) << console;
    }
  }
  EXPECT_EQ(roots, (std::set<double>{100.0, 300.0})) << console;
}
