#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_text.h"
#include "fork_fixtures.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "test_support/temp_test_folder.h"
#include "utility/console_colors.h"

namespace {

class PruningTest : public JointTest {};

bool on_branch_lists(const Joint& set, const virtual_node* n) {
  for (const phy_tree& t : set.skel.phy_trees)
    for (const branch& b : t.branches)
      for (const auto& entry : b.branch_nodes)
        if (entry.first == n) return true;
  return false;
}

// The branch node lists as patch preparation fills them.
void enter_branch_lists(Joint& set) {
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
}

bool reachable(virtual_node* head, const virtual_node* n) {
  const std::vector<virtual_node*> all = Merge_Tree::obtain_nodes(head);
  return std::find(all.begin(), all.end(), n) != all.end();
}

TEST_F(PruningTest, ShortLeafTable) {
  // Parent arm along +x to the fork at (19, 0, 0), first arm 30 points on
  // along +x; the side arm is the leaf looked at (its link spans points - 1).
  enum Mark { kNone, kPartner, kSecondParent };
  struct Case {
    const char* name;
    Eigen::Vector3d side_step;
    int side_points;
    Mark mark;
    int removed;  // nodes taken out; 0: the tree is unchanged
  };
  for (const Case& k : {Case{"14 along the first arm: leaf and fork go", {1, 0.2, 0}, 15, kNone, 2},
                        Case{"15 along the first arm: kept", {1, 0.2, 0}, 16, kNone, 0},
                        Case{"14 perpendicular: kept", {0, 0, 1}, 15, kNone, 0},
                        Case{"14 along, with a partner: kept", {1, 0.2, 0}, 15, kPartner, 0},
                        Case{"14 along, with a second parent: kept", {1, 0.2, 0}, 15, kSecondParent, 0}}) {
    ArenaReset reset;
    ForkTree t = build_fork_tree(fork_table(20, {1, 0, 0}, 30, k.side_step, k.side_points));
    enter_branch_lists(t.set);
    if (k.mark == kPartner) copy_node(t.side);
    if (k.mark == kSecondParent) t.side->parent2 = t.head;
    const std::string before = link_dump(t.set.trees);
    int counter = 0;
    Joint::remove_short_branches(t.set.trees[0], t.set.skel, t.set.ranges, counter);
    EXPECT_EQ(counter, k.removed) << k.name;
    if (k.removed == 0) {
      EXPECT_EQ(link_dump(t.set.trees), before) << k.name;
      continue;
    }
    // The fork is dissolved: the head runs straight into the first arm.
    EXPECT_EQ(t.head->left, t.first) << k.name;
    EXPECT_EQ(t.first->parent, t.head) << k.name;
    EXPECT_FALSE(reachable(t.head, t.side)) << k.name;
    EXPECT_FALSE(on_branch_lists(t.set, t.side)) << k.name;
    EXPECT_FALSE(on_branch_lists(t.set, t.fork)) << k.name;
  }
}

TEST_F(PruningTest, ShortBranchPassSkipsMainAndFixedTrees) {
  Joint set = build_joint({fork_table(20, {1, 0, 0}, 30, {1, 0.2, 0}, 15), fork_table(20, {1, 0, 0}, 30, {1, 0.2, 0}, 15),
                           fork_table(20, {1, 0, 0}, 30, {1, 0.2, 0}, 15)},
                          wide_region());
  enter_branch_lists(set);
  set.trees[1].heads[0]->is_main = true;
  set.trees[2].heads[0]->fixed_root = true;
  const std::string kept = link_dump(set.trees[1].nodes) + link_dump(set.trees[2].nodes);
  const std::string out = captured_output([&] { Joint::REMOVE_SHORT_BRANCHES(set); });
  std::ostringstream line;
  line << blue << "remove short branch removed num 2" << reset << "\n";
  EXPECT_EQ(out, line.str());
  ASSERT_EQ(set.trees.size(), 3u);
  EXPECT_EQ(set.trees[0].nodes.size(), 2u);  // renumbered: head and the first arm's end
  EXPECT_EQ(link_dump(set.trees[1].nodes) + link_dump(set.trees[2].nodes), kept);
}

TEST_F(PruningTest, ShortFirstChildLeaf) {
  // Perpendicular to both neighbours: kept, and the side arm continues.
  ForkTree t = build_fork_tree(fork_table(20, {0, 1, 0}, 10, {1, 0, 0}, 30));
  int counter = 0;
  Joint::remove_short_branches(t.set.trees[0], t.set.skel, t.set.ranges, counter);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(t.fork->left, t.side);
  EXPECT_EQ(t.fork->right, t.first);

  // Along the side arm: the leaf goes, the side arm continues the fork.
  ArenaReset reset;
  ForkTree u = build_fork_tree(fork_table(20, {1, 0.2, 0}, 10, {1, 0, 0}, 30));
  enter_branch_lists(u.set);
  Joint::remove_short_branches(u.set.trees[0], u.set.skel, u.set.ranges, counter);
  EXPECT_GE(counter, 1);
  EXPECT_EQ(Joint::node_left_child(u.fork) != nullptr ? u.fork->left : u.head->left, u.side);
  EXPECT_EQ(u.fork->right, nullptr);
  EXPECT_FALSE(reachable(u.head, u.first));
  EXPECT_FALSE(on_branch_lists(u.set, u.first));
}

TEST_F(PruningTest, LeafOnNoSharedBranchIsUnlinked) {
  ForkTree t = build_fork_tree(fork_table(20, {1, 0, 0}, 30, {0, 1, 0}, 20));
  t.side->branch_idx = 77;  // the link between fork and leaf lies on no branch now
  t.side->tree_idx2 = -1;
  int counter = 0;
  Joint::remove_short_branches(t.set.trees[0], t.set.skel, t.set.ranges, counter);
  EXPECT_EQ(counter, 0);
  EXPECT_EQ(t.fork->left, t.first);
  EXPECT_EQ(t.fork->right, nullptr);
  EXPECT_EQ(t.side->parent, nullptr);
}

// Head stub of `head_span` points along -x into the fork; the fibre through
// the fork runs +x (first arm) and back along the stub (side arm, 40 points).
ForkTree head_stub_tree(int head_span) {
  return build_fork_tree(fork_table(head_span + 1, {1, 0, 0}, 20, {-1, 0.5, 0}, 40));
}

TEST_F(PruningTest, StubHeadReRootsUpToThirtyPoints) {
  for (int span : {30, 31}) {
    ArenaReset reset;
    ForkTree t = head_stub_tree(span);
    const std::string before = link_dump(t.set.trees);
    virtual_node* far_end = t.side;
    int counter = 0;
    EXPECT_TRUE(Joint::remove_short_head(t.set, t.set.trees[0], t.set.skel, t.set.ranges, counter)) << span;
    EXPECT_EQ(counter, 0);
    if (span == 31) {
      EXPECT_EQ(link_dump(t.set.trees), before);
      continue;
    }
    ASSERT_EQ(t.set.trees[0].heads.size(), 1u);
    EXPECT_EQ(t.set.trees[0].heads[0], far_end);
    EXPECT_EQ(far_end->parent, nullptr);
    EXPECT_EQ(t.fork->parent, t.side);
    EXPECT_EQ(Joint::node_right_child(t.fork), t.head);
    EXPECT_EQ(Joint::node_left_child(t.fork), t.first);
    EXPECT_EQ(t.head->left, nullptr);
    EXPECT_EQ(Merge_Tree::obtain_nodes(far_end).size(), 4u);
  }
}

TEST_F(PruningTest, StubHeadWithRefusedTurnStaysAsItIs) {
  ForkTree t = head_stub_tree(20);
  // The side series ends in a stale link to a node of another tree whose
  // two slots are taken, so its reversal is refused.
  virtual_node* other = make_node(0, 0);
  virtual_node* foreign = make_node(0, 1);
  link_left(other, foreign);
  link_left(foreign, make_node(0, 2));
  link_right(foreign, make_node(0, 3));
  virtual_node* end = t.side;
  end->left = foreign;
  const std::string before = link_dump(t.set.trees);
  int counter = 0;
  bool kept = false;
  const std::string out = captured_output(
      [&] { kept = Joint::remove_short_head(t.set, t.set.trees[0], t.set.skel, t.set.ranges, counter); });
  EXPECT_TRUE(kept);
  EXPECT_EQ(out, error_in_line(3966, "Merge_Tree::reverse_down"));
  EXPECT_EQ(link_dump(t.set.trees), before);
}

TEST_F(PruningTest, ShortHeadPassCountsHeadOnlyTrees) {
  ForkTree t = head_stub_tree(20);
  virtual_node* lone = make_node(0, 3);
  Merge_Tree::insert_node(t.set.skel.phy_trees[0], lone, 0, 3);
  t.set.trees.emplace_back(lone);
  virtual_node* far_end = t.side;
  const std::string out = captured_output([&] { Joint::REMOVE_SHORT_HEADS(t.set); });
  std::ostringstream line;
  line << blue << "remove short head removed num 1" << reset << "\n";
  EXPECT_EQ(out, line.str());
  ASSERT_EQ(t.set.trees.size(), 1u);
  EXPECT_EQ(t.set.trees[0].heads, std::vector<virtual_node*>{far_end});
  EXPECT_EQ(t.set.trees[0].nodes.size(), 4u);
  EXPECT_FALSE(on_branch_lists(t.set, lone));
}

TEST_F(PruningTest, WorstForkAlongASeries) {
  ForkTree t = build_fork_tree(fork_table(20, {1, 0, 0}, 30, {0, 1, 0}, 20));
  EXPECT_EQ(Joint::detect_worst_fork(t.set, t.head, 1), t.fork);
  EXPECT_EQ(Joint::detect_worst_fork(t.set, t.fork, 1), nullptr);
  EXPECT_EQ(Joint::detect_worst_fork(t.set, t.fork, 2), nullptr);
}

// Trunk (i, 0, 0), i = 0..29, with a side series of 30 points running +y from
// each trunk point of `at`; every side series has two sub-arms of 20 points
// along `sub_step` from its points 10 and 20.
Eigen::MatrixXd trunk_with_forked_sides(const std::vector<int>& at, const Eigen::Vector3d& sub_step) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int x : at) {
    const int first = static_cast<int>(pts.size()) + 1;
    for (int k = 1; k <= 30; ++k) {
      pts.emplace_back(x, k, 0);
      parents.push_back(k == 1 ? x + 1 : first + k - 2);
    }
    for (int from : {10, 20}) {
      for (int j = 1; j <= 20; ++j) {
        pts.push_back(Eigen::Vector3d(x, from, 0) + j * sub_step);
        parents.push_back(j == 1 ? first + from - 1 : static_cast<int>(pts.size()) - 1);
      }
    }
  }
  return swc_table(pts, parents);
}

class WrongTreesTest : public JointTest {
protected:
  TempTestFolder m_dir{CurrentTestFolderPrefix("wrong_trees_")};
  void SetUp() override { joint_param().global_res_dir = m_dir.path().string() + "/"; }
  std::string folder() const { return (m_dir.path() / "detect_wrong").string(); }
};

TEST_F(WrongTreesTest, BackwardSideSeriesIsCutOff) {
  Joint set = build_joint({trunk_with_forked_sides({10}, Eigen::Vector3d(0, -0.6, 0.8))}, wide_region());
  virtual_node* head = set.trees[0].heads[0];
  virtual_node* t = nullptr;
  for (virtual_node* n : set.trees[0].nodes)
    if (Joint::node_right_child(n) != nullptr && n->parent != nullptr && n->pos.y() == 0) t = n;
  ASSERT_NE(t, nullptr);
  virtual_node* side = Joint::node_right_child(t);
  const std::size_t before = Merge_Tree::obtain_nodes(head).size();
  captured_output([&] { Joint::detect_wrong_trees(set); });

  ASSERT_EQ(set.trees.size(), 2u);
  virtual_node* cut = set.trees[1].heads.at(0);
  EXPECT_EQ(cut->partner, t);
  EXPECT_EQ(t->partner, cut);
  EXPECT_EQ(cut->parent, nullptr);
  EXPECT_EQ(cut->left, side);
  EXPECT_EQ(side->parent, cut);
  EXPECT_EQ(t->right, nullptr);
  // Every node stays in one of the two trees; the cut adds its copy.
  EXPECT_EQ(Merge_Tree::obtain_nodes(head).size() + Merge_Tree::obtain_nodes(cut).size(), before + 1);

  const std::vector<std::string> names = files_in(folder());
  ASSERT_EQ(names.size(), 3u);
  const std::string stem = names[0].substr(0, names[0].size() - 4);
  EXPECT_EQ(stem.rfind("Tree_0_score_-", 0), 0u) << stem;
  EXPECT_EQ(names[1], stem + "_branch.swc");
  EXPECT_EQ(names[2], stem + "_modified.swc");
  EXPECT_EQ(read_file(folder() + "/" + names[0]), "");
  EXPECT_EQ(read_file(folder() + "/" + names[2]), "");
  EXPECT_NE(read_file(folder() + "/" + names[1]), "");
}

TEST_F(WrongTreesTest, ZeroScoreAndEqualScores) {
  // Sub-arms perpendicular to the side series score exactly 0: nothing is cut.
  Joint flat = build_joint({trunk_with_forked_sides({10}, Eigen::Vector3d(0, 0, 1))}, wide_region());
  const std::string before = link_dump(flat.trees);
  captured_output([&] { Joint::detect_wrong_trees(flat); });
  EXPECT_EQ(link_dump(flat.trees), before);
  EXPECT_FALSE(std::filesystem::exists(folder()));

  // Two identical backward side series: only the first one met is cut.
  Joint twice = build_joint({trunk_with_forked_sides({8, 20}, Eigen::Vector3d(0, -0.6, 0.8))}, wide_region());
  captured_output([&] { Joint::detect_wrong_trees(twice); });
  ASSERT_EQ(twice.trees.size(), 2u);
  EXPECT_EQ(twice.trees[1].heads.at(0)->pos.x(), 8);
}

TEST_F(WrongTreesTest, MainBranchFiles) {
  Joint set = build_joint({y_table(), line_table()}, wide_region());
  set.trees[1].is_big = true;
  const std::string base = m_dir.path().string() + "/out/main";
  ASSERT_TRUE(Joint::save_main_branches(base, set));
  // Nothing is put between the folder name and the number.
  EXPECT_TRUE(std::filesystem::is_directory(base));
  const std::string one = read_file(base + "1_main.swc");
  EXPECT_FALSE(std::filesystem::exists(base + "0_main.swc"));
  ASSERT_TRUE(Joint::save_main_branch(base + "/all.swc", set));
  EXPECT_EQ(read_file(base + "/all.swc"), one);
  EXPECT_EQ(one.substr(0, one.find('\n')), "1 0 0 0 0 0 -1");
}

}  // namespace
