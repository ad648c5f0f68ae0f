#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class VCrossingsTest : public JointTest {};

// A straight rod of `n` points from `from` along +x.
Eigen::MatrixXd rod(const Eigen::Vector3d& from, int n) { return rod_table(from, {1, 0, 0}, n); }

// The set as the joined run holds it before its searches: branch node lists
// filled and the skeleton index built.
Joint indexed_set(const std::vector<Eigen::MatrixXd>& tables) {
  Joint set = build_joint(tables, wide_region());
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
  EXPECT_TRUE(Joint::combine_data_new(set));
  return set;
}

// Through counted children (a head may be a fork here).
bool reaches(virtual_node* head, const std::vector<virtual_node*>& nodes) {
  std::vector<virtual_node*> all;
  std::vector<virtual_node*> work{head};
  while (!work.empty() && all.size() <= node_arena().size()) {
    virtual_node* n = work.back();
    work.pop_back();
    all.push_back(n);
    if (virtual_node* c = Joint::node_left_child(n)) work.push_back(c);
    if (virtual_node* c = Joint::node_right_child(n)) work.push_back(c);
  }
  for (virtual_node* n : nodes)
    if (std::find(all.begin(), all.end(), n) == all.end()) return false;
  return true;
}

TEST_F(VCrossingsTest, CandidateDistanceTable) {
  // Tree 0 a main rod along y = 0; tree 1 a rod `gap` above it (not main);
  // the query is a point of tree 1.
  struct Case {
    double gap;
    double radius;
    bool main;
    double expected;
  };
  for (const Case& k : {Case{2, 4, true, 4}, Case{3, 4, true, 9}, Case{3, 2.9, true, -1}, Case{2, 4, false, -1}}) {
    ArenaReset reset;
    Joint set = indexed_set({rod({0, 0, 0}, 30), rod({5, k.gap, 0}, 20)});
    set.trees[0].heads[0]->is_main = k.main;
    EXPECT_EQ(Joint::process_v_candidate(set, Eigen::Vector3d(10, k.gap, 0), k.radius), k.expected)
        << k.gap << " " << k.radius;
  }
}

TEST_F(VCrossingsTest, NearestOtherTreeDecidesTheTreeForm) {
  // From tree 0: tree 1 (not main) lies 2 away, tree 2 (main) 3 away.
  Joint set = indexed_set({rod({0, 0, 0}, 20), rod({0, 2, 0}, 20), rod({0, -3, 0}, 20)});
  set.trees[2].heads[0]->is_main = true;
  std::vector<int> found;
  std::vector<std::vector<double>> rows;
  const Eigen::Vector3d q(10, 0, 0);
  EXPECT_EQ(Joint::process_v_cross_tree(set, q, found, rows, 3.0), -1);
  EXPECT_TRUE(found.empty());
  EXPECT_TRUE(rows.empty());
  // The other V operations pass over the tree that is not main.
  EXPECT_EQ(Joint::process_v_candidate(set, q, 3.0), 9);

  set.trees[1].heads[0]->is_main = true;
  EXPECT_EQ(Joint::process_v_cross_tree(set, q, found, rows, 3.0), 2);
  EXPECT_EQ(found, std::vector<int>{1});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<double>{4, 0, 0, 10, 1, 0, 10}));
}

TEST_F(VCrossingsTest, CrossCutsTheHomeTreeAndLinksIt) {
  Joint set = indexed_set({rod({0, 0, 0}, 30), rod({5, 2, 0}, 20)});
  set.trees[0].heads[0]->is_main = true;
  std::vector<virtual_node*> home = set.trees[1].nodes;
  bool linked = false;
  const std::string out = captured_output([&] { linked = Joint::process_v_cross(set, Eigen::Vector3d(10, 2, 0), 4); });
  EXPECT_TRUE(linked);
  EXPECT_EQ(out, "0\n");
  EXPECT_TRUE(reaches(set.trees[0].heads[0], home));
  Joint::remove_merged_trees(set.trees);
  EXPECT_EQ(set.trees.size(), 1u);
}

TEST_F(VCrossingsTest, TooFewPointsFindNothing) {
  Joint set = indexed_set({rod({0, 0, 0}, 2)});
  EXPECT_EQ(Joint::process_v_candidate(set, Eigen::Vector3d(0, 0, 0), 5), -1);
  EXPECT_FALSE(Joint::process_v_cross(set, Eigen::Vector3d(0, 0, 0), 5));
}

// Tree 0: a rod along y = 10 from x = 0 to 30 with a fork at x = 10 whose
// side arm rises along (1, 0, 1); tree 1: a big rod along y = 10 + gap over the x
// range given, or from (big_from, 10 + gap, big_z) by `big_step`.
Joint isolate_set(double gap, int big_from, int big_points, const Eigen::Vector3d& big_step = {1, 0, 0},
                  double big_z = 0) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i <= 30; ++i) {
    pts.emplace_back(i, 10, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= 15; ++k) {
    pts.emplace_back(10 + k, 10, k);
    parents.push_back(k == 1 ? 11 : static_cast<int>(pts.size()) - 1);
  }
  Joint set = indexed_set({swc_table(pts, parents), rod_table({double(big_from), 10 + gap, big_z}, big_step, big_points)});
  set.trees[1].is_big = true;
  return set;
}

TEST_F(VCrossingsTest, IsolatedBranchLinksOnTheSideThatHits) {
  struct Case {
    const char* name;
    double gap;
    int big_from, big_points;
    const char* printed_end;
  };
  // Down: the big rod lies 3 beside the end part only; up: 4 beside the head part only.
  for (const Case& k : {Case{"down", 3, 15, 11, "OK 1\n"}, Case{"up", 4, 0, 9, "OK\n"}}) {
    ArenaReset reset;
    Joint set = isolate_set(k.gap, k.big_from, k.big_points);
    const std::vector<virtual_node*> small = set.trees[0].nodes;
    const std::size_t nodes_before = small.size() + set.trees[1].nodes.size();
    const std::string out = captured_output([&] { Joint::process_isolate_branches(set, 0); });
    ASSERT_GE(out.size(), std::string(k.printed_end).size()) << k.name;
    EXPECT_EQ(out.substr(out.size() - std::string(k.printed_end).size()), k.printed_end) << k.name << out;
    EXPECT_TRUE(reaches(set.trees[1].heads[0], small)) << k.name;
    Joint::remove_merged_trees(set.trees);
    ASSERT_EQ(set.trees.size(), 1u) << k.name;
    // Nothing lost; the new node joins (and the link may add a copy on the big tree).
    EXPECT_GE(Merge_Tree::obtain_nodes(set.trees[0].heads[0]).size(), nodes_before + 1) << k.name;
  }
}

TEST_F(VCrossingsTest, IsolatedBranchFarFromBigTreesStaysAsItIs) {
  Joint set = isolate_set(6, 0, 30);
  const std::string before = link_dump(set.trees);
  captured_output([&] { Joint::process_isolate_branches(set, 0); });
  EXPECT_EQ(link_dump(set.trees), before);
}

}  // namespace

namespace {

// Cross twins at both ends of a rod refuse every link into its middle.
void refuse_links_into(Joint& set, int tree) {
  for (virtual_node* n : set.trees[tree].nodes) n->cross_twin = true;
}

TEST_F(VCrossingsTest, FailedCrossLeavesTheHomeTreeLedByTheCut) {
  Joint set = indexed_set({rod({0, 0, 0}, 30), rod({5, 2, 0}, 20)});
  set.trees[0].heads[0]->is_main = true;
  refuse_links_into(set, 0);
  const std::vector<virtual_node*> home = set.trees[1].nodes;
  const std::vector<virtual_node*> before = all_tree_nodes(set);
  ASSERT_EQ(written_line_count(set), 48u);
  bool linked = true;
  const std::string out = captured_output([&] { linked = Joint::process_v_cross(set, Eigen::Vector3d(10, 2, 0), 4); });
  EXPECT_FALSE(linked);
  EXPECT_EQ(out, error_in_line(10678, "Joint::process_v_cross"));
  ASSERT_EQ(set.trees[1].heads.size(), 1u);
  virtual_node* cut = set.trees[1].heads[0];
  EXPECT_EQ(cut->parent, nullptr);
  EXPECT_EQ(cut->pos, Eigen::Vector3d(10, 2, 0));
  EXPECT_TRUE(reaches(cut, home));
  // Both sides of the cut are still written.
  Joint::Update_all_nodes(set.trees, "");
  expect_set_invariants(set, before);
  expect_every_node_written(set);
  EXPECT_EQ(written_line_count(set), 48u);
}

TEST_F(VCrossingsTest, RefusedIsolateLinkLeavesTheTreeAsItWas) {
  Joint set = isolate_set(3, 15, 21);
  refuse_links_into(set, 1);
  const std::string before = link_dump(set.trees);
  const std::size_t written = written_line_count(set);
  const std::string out = captured_output([&] { Joint::process_isolate_branches(set, 0); });
  EXPECT_NE(out.find(error_in_line(10544, "Joint::process_isolate_branches")), std::string::npos) << out;
  EXPECT_NE(out.find("the big tree refuses the link; the tree stays"), std::string::npos) << out;
  EXPECT_EQ(link_dump(set.trees), before);
  Joint::remove_merged_trees(set.trees);
  EXPECT_EQ(set.trees.size(), 2u);
  Joint::Update_all_nodes(set.trees, "");
  expect_every_node_written(set);
  EXPECT_EQ(written_line_count(set), written);
}

// The root lines (parent -1) of a written SWC text.
int root_lines(const std::string& path) {
  std::ifstream in(path);
  int roots = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    double v[7];
    for (double& f : v) fields >> f;
    if (fields && v[6] == -1) ++roots;
  }
  return roots;
}

TEST_F(VCrossingsTest, RefusedIsolateLinksOverTheFinalRoundsKeepOneRootPerTree) {
  // The final step repeats the attachment in rounds. A split kept after a
  // refused link became the head, the next round split again at its point,
  // and the head series ended as nodes on one point with no line written:
  // each arm below was then written as a root of its own (3 roots, and a
  // later arm hanging from the first root's lines).
  Joint set = isolate_set(2.5, 15, 21, {1, 0, 0.5}, -2.5);
  refuse_links_into(set, 1);
  const std::size_t written = written_line_count(set);
  captured_output([&] {
    for (int round = 0; round < 5; ++round) {
      Joint::process_isolate_branches(set, 0);
      Joint::remove_merged_trees(set.trees);
      Joint::Update_all_nodes(set.trees, "");
    }
  });
  ASSERT_EQ(set.trees.size(), 2u);
  expect_every_node_written(set);
  EXPECT_EQ(written_line_count(set), written);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("quillmoss_isolate_rounds_" + std::to_string(::getpid()) + ".swc");
  captured_output([&] { ASSERT_TRUE(Merge_Tree::save_all_series(set.skel, set, file.string(), 0)); });
  EXPECT_EQ(root_lines(file.string()), 2);
  std::filesystem::remove(file);
}

}  // namespace
