/*
 * Checks the way from a seven-row SWC table to linked node trees. build_tree_structure cuts a
 * table into branches, each with a head pair naming the branch and point it hangs on;
 * build_tree_structure2 first clips the table to a box and returns one branch list per piece.
 * build_binary_tree_structure then finds a free point in cross_pos for every side branch and links
 * the nodes, and build_joint runs the whole path. The table builders write labels into the table
 * they get, so a table is made afresh before it is used again. Update_nodes renews a tree's node
 * list after its links change.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "test_support/temp_test_folder.h"
#include "utility/console_colors.h"

namespace {

using Nodes = std::vector<virtual_node*>;
namespace fs = std::filesystem;

constexpr const char* kBuild = "Merge_Tree::build_binary_tree_structure";

class NodeTreeBuildTest : public JointTest {};

// A branch of n points (k, 0, 0) with its head pair.
branch straight_branch(int n, int head_branch = -1, int head_point = -1) {
  branch b;
  b.pts = Eigen::Matrix3Xd::Zero(3, n);
  for (int k = 0; k < n; ++k) b.pts(0, k) = k;
  // The head pair is the branch and the point on it where this branch hangs; the default -1, -1
  // makes it the root. branch_id is left as it is. The points are not moved to the parent branch,
  // since these cases test indices and not geometry.
  b.head_tail_info[0] = {head_branch, head_point};
  b.tree_id = 0;
  return b;
}

// Each triple becomes one column, so the result can be compared directly with a branch's pts.
Eigen::Matrix3Xd points_x(std::initializer_list<std::array<double, 3>> list) {
  Eigen::Matrix3Xd m(3, static_cast<Eigen::Index>(list.size()));
  Eigen::Index c = 0;
  for (const auto& p : list) m.col(c++) << p[0], p[1], p[2];
  return m;
}

TEST_F(NodeTreeBuildTest, LineIsOneBranchWithTwoNodes) {
  Eigen::MatrixXd table = line_table();
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(table, branches);
  ASSERT_EQ(branches.size(), 1u);
  EXPECT_EQ(branches[0].head_tail_info[0], std::make_pair(-1, -1));
  EXPECT_EQ(branches[0].pts.cols(), 30);

  Joint set = build_joint({line_table()});
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(set.trees[0].nodes.size(), 2u);
  EXPECT_EQ(set.skel.phy_trees[0].branches[0].cross_pos_v, (std::vector<int>{0, 29}));
  virtual_node* head = set.trees[0].heads[0];
  EXPECT_EQ(head->pt_idx, 0);
  EXPECT_EQ(head->left->pt_idx, 29);
  EXPECT_EQ(head->left->pos, Eigen::Vector3d(29, 0, 0));
  // Columns hold three doubles one after another, so point 29 starts 87 doubles into the branch's
  // own storage. A copy of the branch has other storage, which makes the pointer valid for this
  // skeleton and not for copies.
  EXPECT_EQ(head->left->pt_ptr, set.skel.phy_trees[0].branches[0].pts.data() + 3 * 29);
  EXPECT_EQ(head->ranges, set.ranges);
  EXPECT_EQ(set.signalnum, 30);
}

TEST_F(NodeTreeBuildTest, YFromBothBuilders) {
  Eigen::MatrixXd whole = y_table();
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(whole, branches);
  ASSERT_EQ(branches.size(), 2u);
  EXPECT_EQ(branches[1].head_tail_info[0], std::make_pair(0, 14));
  EXPECT_EQ(branches[1].branch_id, 1);
  // Column 30 is the first point of the side branch, as the trunk fills columns 0 to 29. Row 1
  // takes the branch index and row 5 the point index, so the side branch's last point, in column
  // 44, is labelled 14.
  EXPECT_EQ(whole(1, 30), 1);  // labels: branch and point index
  EXPECT_EQ(whole(5, 44), 14);

  Eigen::MatrixXd clipped = y_table();
  std::vector<std::vector<branch>> lists;
  // The box holds the whole Y, so no point is lost to the box itself. The lengths of 29 and 14,
  // against 30 and 15, come from the end of each run alone.
  Merge_Tree::build_tree_structure2(clipped, lists, {Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(100, 100, 1)});
  ASSERT_EQ(lists.size(), 1u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][1].head_tail_info[0], std::make_pair(0, 14));
  EXPECT_EQ(lists[0][0].pts.cols(), 29);  // a run's last point is never kept
  EXPECT_EQ(lists[0][1].pts.cols(), 14);

  Joint set = build_joint({y_table()});
  EXPECT_EQ(set.skel.phy_trees[0].branches[0].cross_pos_v, (std::vector<int>{0, 14, 29}));
  ASSERT_EQ(set.trees[0].nodes.size(), 4u);
  virtual_node* head = set.trees[0].heads[0];
  // The order is the node, its left part, then its right part: head, fork, trunk end, side end.
  // The indices below rely on it.
  const Nodes nodes = Merge_Tree::obtain_nodes(head);
  ASSERT_EQ(nodes.size(), 4u);
  virtual_node* fork = nodes[1];
  EXPECT_EQ(fork->pt_idx, 14);
  EXPECT_EQ(fork->right, nodes[3]);
  // The fork is one node on two branches. Its second set of fields names the first point of the
  // side branch, (14, 1, 0), which is one step away from the trunk point it sits on.
  EXPECT_EQ(fork->branch_idx2, 1);
  EXPECT_EQ(fork->pt_idx2, 0);
  EXPECT_EQ(fork->pos2, Eigen::Vector3d(14, 1, 0));
  EXPECT_EQ(nodes[2]->left, nullptr);
  EXPECT_EQ(nodes[3]->branch_idx, 1);
  EXPECT_EQ(nodes[3]->pt_idx, 14);
  EXPECT_EQ(nodes[3]->left, nullptr);
  for (virtual_node* n : nodes) {
    EXPECT_EQ(n->tree_id, 0);
    EXPECT_EQ(n->tree_idx, 0);
    EXPECT_EQ(n->head_index, 0);
  }
}

TEST_F(NodeTreeBuildTest, TableOutOfPreorderIsReordered) {
  Eigen::MatrixXd table = out_of_preorder_table();
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(table, branches);
  ASSERT_EQ(branches.size(), 2u);
  // Old ids 1, 2, 3, 6, 7 and 4, 5.
  EXPECT_EQ(branches[0].pts, points_x({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}));
  // The side branch hangs on point 1 of branch 0, although its rows stand in the table between
  // those of points 2 and 3 of that branch.
  EXPECT_EQ(branches[1].pts, points_x({{1, 1, 0}, {1, 2, 0}}));
  EXPECT_EQ(branches[1].head_tail_info[0], std::make_pair(0, 1));
  // Four nodes: the head, the fork and one end for each branch.
  EXPECT_EQ(build_joint({out_of_preorder_table()}).trees[0].nodes.size(), 4u);

  // Read in file order, the same table would make a branch hanging at point -1.
  std::vector<branch> raw{straight_branch(3), straight_branch(2, 0, 1), straight_branch(2, 1, -1)};
  expect_stage_error([&] { Merge_Tree::build_binary_tree_structure(raw, true, {}); },
                     error_in_line(93, kBuild));
}

TEST_F(NodeTreeBuildTest, BadTablesNameTheColumnAndId) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::function<void(Eigen::MatrixXd&)> spoil;
    std::string why;
  };
  // Columns count from 0, and the id shown is the value found in that column. In the last case id
  // 4 gets parent 5 while 5 has parent 4: both parents exist, but the two form a loop cut off from
  // the root, and the first of them in the table is named.
  const std::vector<Case> cases = {
      {[&](Eigen::MatrixXd& t) { t(3, 2) = nan; }, "column 2 (id 3): a value is not finite"},
      {[](Eigen::MatrixXd& t) { t(0, 2) = 2.5; }, "column 2 (id 2.5): the id is not a positive integer"},
      {[](Eigen::MatrixXd& t) { t(0, 3) = 0; }, "column 3 (id 0): the id is not a positive integer"},
      {[](Eigen::MatrixXd& t) { t(0, 3) = 2; }, "column 3 (id 2): the id repeats column 1"},
      {[](Eigen::MatrixXd& t) { t(6, 0) = 3; }, "column 0 (id 1): the first point is not the root"},
      {[](Eigen::MatrixXd& t) { t(6, 4) = -1; }, "column 4 (id 5): a second root"},
      {[](Eigen::MatrixXd& t) { t(6, 4) = 9; }, "column 4 (id 5): parent 9 is not an id of the table"},
      {[](Eigen::MatrixXd& t) { t(6, 3) = 5; }, "column 3 (id 4): not reachable from the root"},
  };
  for (const Case& c : cases) {
    // A valid chain in which column c holds id c + 1, so each case breaks the table through a
    // single cell.
    Eigen::MatrixXd table = swc_table({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
                                      {-1, 1, 2, 3, 4});
    c.spoil(table);
    std::vector<branch> out;
    expect_stage_error([&] { Merge_Tree::build_tree_structure(table, out); },
                       "\033[0;1;31mSWC table " + c.why + "\033[0m\n");
    std::vector<std::vector<branch>> lists;
    // The table is not rebuilt between the two calls, so the first refusal must leave the spoiled
    // cell as it was. The box would cut off part of the chain, yet the same table error is
    // expected.
    expect_stage_error(
        [&] { Merge_Tree::build_tree_structure2(table, lists, {Eigen::Vector3d::Zero(), Eigen::Vector3d::Ones()}); },
        "\033[0;1;31mSWC table " + c.why + "\033[0m\n");
  }
  Eigen::MatrixXd six_rows = Eigen::MatrixXd::Zero(6, 2);
  std::vector<branch> out;
  expect_stage_error([&] { Merge_Tree::build_tree_structure(six_rows, out); },
                     "\033[0;1;31mSWC table has 6 rows, not 7\033[0m\n");
  Eigen::MatrixXd line = line_table();
  std::vector<std::vector<branch>> lists;
  // A box needs two corners, the low one and the high one.
  expect_stage_error([&] { Merge_Tree::build_tree_structure2(line, lists, {Eigen::Vector3d::Zero()}); },
                     "\033[0;1;31mpatch box of 1 corners in Merge_Tree::build_tree_structure2\033[0m\n");
}

TEST_F(NodeTreeBuildTest, ClippingCases) {
  // x = 0..9 with points 4 and 5 outside the box: intervals 0..3 and 6..8.
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  // Point i has id i + 1, so writing i as its parent links it to the point before it.
  for (int i = 0; i < 10; ++i) {
    pts.emplace_back(i, (i == 4 || i == 5) ? 50 : 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  const std::vector<Eigen::Vector3d> box{Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(20, 1, 1)};
  Eigen::MatrixXd table = swc_table(pts, parents);
  std::vector<std::vector<branch>> lists;
  Merge_Tree::build_tree_structure2(table, lists, box);
  ASSERT_EQ(lists.size(), 2u);
  // Point 4, the first one outside, ends this run, so all four points inside the box are kept.
  EXPECT_EQ(lists[0][0].pts.cols(), 4);
  EXPECT_EQ(lists[1][0].pts.cols(), 3);  // 6..8: point 9 ends the run
  // A piece is a tree in its own right: its first branch becomes a root with a head pair of -1,
  // -1, and branch ids start again at 0.
  EXPECT_EQ(lists[1][0].pts(0, 0), 6);
  EXPECT_EQ(lists[1][0].head_tail_info[0], std::make_pair(-1, -1));
  EXPECT_EQ(lists[1][0].branch_id, 0);
  // Row 6 held the parent ids and now holds tree labels, so this table can't be built from again;
  // the call below gets a new one.
  EXPECT_EQ(table(6, 7), 1);  // tree label
  EXPECT_EQ(table(1, 4), -1);  // outside: no label
  Joint pieces = build_joint_clipped({swc_table(pts, parents)}, box);
  ASSERT_EQ(pieces.trees.size(), 2u);
  EXPECT_EQ(pieces.trees[1].nodes.size(), 2u);
  EXPECT_EQ(pieces.trees[1].heads[0]->tree_idx, 1);
  EXPECT_EQ(pieces.trees[1].heads[0]->ranges, box);

  // A line re-entering the box 150 times: every piece is a tree of its own.
  pts.clear();
  parents.clear();
  // Of every four points the last lies outside, which gives 151 runs of three. The final point,
  // 603, is outside too, so the last run also keeps its three points.
  for (int i = 0; i < 151 * 4; ++i) {
    pts.emplace_back(i, i % 4 == 3 ? 50 : 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  table = swc_table(pts, parents);
  Merge_Tree::build_tree_structure2(table, lists, {Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(1e4, 1, 1)});
  // lists still held the two pieces from above, so the count also shows that the builder replaces
  // the old content.
  EXPECT_EQ(lists.size(), 151u);
  EXPECT_EQ(build_phy_trees_clipped(table = swc_table(pts, parents),
                                    {Eigen::Vector3d(-1, -1, -1), Eigen::Vector3d(1e4, 1, 1)})
                .size(),
            151u);
}

TEST_F(NodeTreeBuildTest, ProbingForAFreePoint) {
  // Three branches at point 5 of branch 0, one at point 0 of branch 0, and
  // one at point 0 of branch 1 (so it hangs where branch 1 hangs).
  std::vector<branch> branches{straight_branch(10),   straight_branch(3, 0, 5), straight_branch(3, 0, 5),
                               straight_branch(3, 0, 5), straight_branch(3, 0, 0), straight_branch(3, 1, 0)};
  Merge_Tree::build_binary_tree_structure(branches, true, {});
  // Branches 1, 2 and 3 take points 5, 4 and 3. Branch 4 wants point 0, which belongs to the head,
  // and moves up to 1. Branch 5 climbs to point 5 of branch 0, finds 5, 4 and 3 taken and gets 2.
  EXPECT_EQ(branches[0].cross_pos, (std::map<int, int>{{0, -1}, {1, 4}, {2, 5}, {3, 3}, {4, 2}, {5, 1}, {9, -1}}));

  // Downward to point 1, then upward past the start.
  std::vector<branch> up{straight_branch(5), straight_branch(2, 0, 2), straight_branch(2, 0, 2),
                         straight_branch(2, 0, 2), straight_branch(2, 0, 2)};
  Merge_Tree::build_binary_tree_structure(up, true, {});
  // Branch 1 takes point 2 and branch 2 goes down to 1. Point 0 is the head's, so branch 3 goes up
  // to 3 and branch 4 to 4. That is the tail, where the branch index replaces the usual -1: the
  // branch continues the trunk there.
  EXPECT_EQ(up[0].cross_pos, (std::map<int, int>{{0, -1}, {1, 2}, {2, 1}, {3, 3}, {4, 4}}));

  // Forks on consecutive first points (2 at point 0 of 1, 3 at point 0 of
  // 2, as a valid table gives them): both climb to where branch 1 hangs.
  std::vector<branch> chained{straight_branch(6), straight_branch(3, 0, 3), straight_branch(3, 1, 0),
                              straight_branch(3, 2, 0)};
  Merge_Tree::build_binary_tree_structure(chained, true, {});
  // Branches 2 and 3 both end up asking for point 3 of branch 0, where branch 1 sits, and take 2
  // and 1 going down.
  EXPECT_EQ(chained[0].cross_pos, (std::map<int, int>{{0, -1}, {1, 3}, {2, 2}, {3, 1}, {5, -1}}));

  // Two branches on point 1 of a two-point branch: the second would hang past its end.
  std::vector<branch> crowded{straight_branch(5), straight_branch(2, 0, 3), straight_branch(2, 1, 1),
                              straight_branch(2, 1, 1)};
  expect_stage_error([&] { Merge_Tree::build_binary_tree_structure(crowded, true, {}); },
                     error_in_line(93, kBuild));

  // line is the number the printed error carries, so a case passes just when the list is refused
  // for the expected reason.
  struct Exit {
    std::vector<branch> list;
    int line;
  };
  // In order: no branches; a second root; the loop; a head branch 7 that does not exist; and point
  // 4 on a branch whose points end at 3. The last two share one check.
  std::vector<Exit> exits = {
      {{}, 54},
      {{straight_branch(4), straight_branch(2)}, 68},
      // Head pairs in a loop (no table gives one).
      {{straight_branch(4), straight_branch(2, 2, 0), straight_branch(2, 1, 0)}, 81},
      {{straight_branch(4), straight_branch(2, 7, 1)}, 93},
      {{straight_branch(4), straight_branch(2, 0, 4)}, 93},
  };
  // The lists are taken by plain reference because the builder writes cross_pos into them.
  for (Exit& e : exits)
    expect_stage_error([&] { Merge_Tree::build_binary_tree_structure(e.list, true, {}); },
                       error_in_line(e.line, kBuild));
}

TEST_F(NodeTreeBuildTest, BrokenMapsAtAMiddleNodeAreReported) {
  // A preset middle position without a branch: the builder cannot tell what
  // hangs there.
  std::vector<branch> list{straight_branch(10), straight_branch(3, 0, 7)};
  // A -1 is normal at the first and last point of a branch, where a node ends it. At point 5 it
  // claims a fork without saying which branch leaves there.
  list[0].cross_pos[5] = -1;
  // The output is captured by hand because just its beginning and its end are compared, not the
  // text between them.
  testing::internal::CaptureStdout();
  EXPECT_THROW(Merge_Tree::build_binary_tree_structure(list, true, {}), StageError);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string head = "CHECK 0 0 CHECK 5 5 CHECK 7 7 CHECK 9 9 \n";
  const std::string tail =
      "\nbranch infos: {\ntree id 0\nbranch id -1\npt num : 10\nhead info -1 -1\ntail info -1 -1\n}\n\n" +
      error_in_line(209, kBuild);
  // Without this check a short output would make the subtraction below wrap round, and substr
  // would throw instead of the test failing cleanly.
  ASSERT_GT(out.size(), head.size() + tail.size());
  EXPECT_EQ(out.substr(0, head.size()), head);
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(NodeTreeBuildTest, CrowdedShortBranchBecomesATreeOfItsOwn) {
  // Branch A (points a0 a1 a2) hangs on the trunk; three two-point branches
  // hang on a1. The second takes A's tail; the third finds no free point.
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 10; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  // k = 1 hangs on id 6, and the next two points hang on the ids before them, 11 and 12.
  for (int k = 1; k <= 3; ++k) {  // A: ids 11..13 on trunk point 5 (id 6)
    pts.emplace_back(5, k, 0);
    parents.push_back(k == 1 ? 6 : 10 + k - 1);
  }
  for (int c = 0; c < 3; ++c) {  // two points each on a1 (id 12)
    pts.emplace_back(6 + c, 2, 0);
    parents.push_back(12);
    pts.emplace_back(6 + c, 3, 0);
    // After the second point is added, the size equals that point's own id, so one less is the id
    // of the point before it: 15 - 1 = 14 for the first pair.
    parents.push_back(static_cast<int>(pts.size()) - 1);
  }
  std::vector<phy_tree> trees;
  const std::string out = captured_output([&] { trees = build_phy_trees(swc_table(pts, parents)); });
  // The first branch takes a1 and the second the tail a2. a0 is not offered, as it is the first
  // point of A, so nothing is left for the third, which is branch 4.
  EXPECT_EQ(out, "\033[0;1;33mbranch 4 at (8, 2, 0) finds no free point on branch 1 and becomes a tree of its own\033[0m\n");
  ASSERT_EQ(trees.size(), 2u);
  ASSERT_EQ(trees[0].branches.size(), 4u);
  ASSERT_EQ(trees[1].branches.size(), 1u);
  EXPECT_EQ(trees[1].tree_id, 1);
  EXPECT_EQ(trees[1].branches[0].head_tail_info[0], std::make_pair(-1, -1));
  EXPECT_EQ(trees[1].branches[0].pts(0, 0), 8);
  long kept = 0;
  for (const phy_tree& t : trees)
    for (const branch& b : t.branches) kept += b.pts.cols();
  // 10 trunk points, 3 of A and 3 times 2 add up to 19: splitting off the branch loses no point.
  EXPECT_EQ(kept, static_cast<long>(pts.size()));

  Joint set;
  testing::internal::CaptureStdout();
  set = build_joint({swc_table(pts, parents)});
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(set.trees.size(), 2u);
  // Three nodes lie on the trunk, two on A and one at the end of each remaining side branch. A's
  // tail and the start of the branch that continues it are the same node.
  EXPECT_EQ(set.trees[0].nodes.size(), 7u);  // the continuation shares a node
  EXPECT_EQ(set.trees[1].nodes.size(), 2u);
}

TEST_F(NodeTreeBuildTest, CountCheckReportsAndWritesDotOnlyIntoTheDebugFolder) {
  // A preset side at point 0 of branch 0 makes the root a fork too (158), and
  // the node count no longer matches (241).
  auto broken = [] {
    std::vector<branch> list{straight_branch(10), straight_branch(3, 0, 5)};
    list[0].cross_pos[0] = 1;
    return list;
  };
  const std::string expected = error_in_line(158, kBuild) + "{\033[0;1;34mtree id 0\033[0m\n4 3}\n" +
                               error_in_line(241, kBuild);
  // The working folder may already hold a 1.dot from elsewhere, so the last check asks that
  // nothing changed, not that the file is absent.
  const bool dot_before = fs::exists("1.dot");
  std::vector<branch> list = broken();
  EXPECT_EQ(captured_output([&] { Merge_Tree::build_binary_tree_structure(list, true, {}); }), expected);

  TempTestFolder folder(CurrentTestFolderPrefix("joint_"));
  // debug_dir is shared state that the builder reads through joint_param(). A folder that does not
  // exist is not created, and the printed text stays the same.
  joint_param().debug_dir = (folder.path() / "missing").string();
  list = broken();
  EXPECT_EQ(captured_output([&] { Merge_Tree::build_binary_tree_structure(list, true, {}); }), expected);
  EXPECT_FALSE(fs::exists(folder.path() / "missing"));

  joint_param().debug_dir = folder.path().string();
  list = broken();
  EXPECT_EQ(captured_output([&] { Merge_Tree::build_binary_tree_structure(list, true, {}); }), expected);
  EXPECT_TRUE(fs::exists(folder.path() / "1.dot"));
  EXPECT_EQ(fs::exists("1.dot"), dot_before);
}

TEST_F(NodeTreeBuildTest, SaveDotWritesTheLinkLines) {
  virtual_node* h = make_node(0, 0);
  virtual_node* a = make_node(0, 10);
  virtual_node* b = make_node(1, 0);
  link_left(h, a);
  link_right(a, b);
  TempTestFolder folder(CurrentTestFolderPrefix("joint_"));
  const fs::path file = folder.path() / "1.dot";
  Merge_Tree::save_dot(h, file.string());
  std::ifstream in(file);
  // The extra parentheses around the first iterator keep the line from being read as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A node is named by its branch and point, as in i0_p10. Left links are drawn blue and right
  // links red.
  EXPECT_EQ(text, "digraph {\ni0_p0->i0_p10 [color=blue]\ni0_p10->i1_p0 [color=red]\n}\n");

  // A stale link at the end of a path: the console gets the 6384 line.
  b->left = make_node(1, 5);
  std::ostringstream os;
  EXPECT_EQ(captured_output([&] { Merge_Tree::write2dot(os, {a, b, b->left}); }),
            error_in_line(6384, "Merge_Tree::write2dot"));
  EXPECT_EQ(os.str(), "i0_p10->i1_p0 [color=red]\n");
}

TEST_F(NodeTreeBuildTest, UpdateNodesOfAComb) {
  // A trunk of 10,003 points with a two-point side branch on points 1..10,001.
  const int sides = 10001;
  // Side branch s hangs on trunk point s, which has id s + 1. The trunk gives 10,003 nodes (both
  // ends and 10,001 forks) and the side branches 10,001 ends, together 20,004 = 2 * 10,002.
  // Walking down the trunk passes 10,002 links in a row.
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < sides + 2; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int s = 1; s <= sides; ++s) {
    pts.emplace_back(s, 1, 0);
    parents.push_back(s + 1);
    pts.emplace_back(s, 2, 0);
    parents.push_back(static_cast<int>(pts.size()) - 1);
  }
  Joint set = build_joint({swc_table(pts, parents)});
  EXPECT_EQ(set.trees[0].nodes.size(), 2u * (sides + 1));
}

TEST_F(NodeTreeBuildTest, UpdateNodesCases) {
  Joint set = build_joint({hfl_table()});
  virtual_tree& tree = set.trees[0];
  Merge_Tree::Update_nodes(tree, 3, "step a");
  Merge_Tree::Update_nodes(tree, 3, "");
  for (virtual_node* n : tree.nodes) {
    EXPECT_EQ(n->tree_id, 3);
    // Both calls set tree_id to 3, but the history still holds one entry after the second.
    EXPECT_EQ(n->history, (std::vector<std::pair<std::string, int>>{{"step a", 3}}));
  }

  // A right-only child becomes the left child.
  virtual_node* head = tree.heads[0];
  virtual_node* fork = head->left;
  virtual_node* leaf = fork->left;
  // Cutting leaf off leaves the fork with its branch 1 child in the right slot. Update_nodes moves
  // that child to the left, so a node with one child has it there. leaf drops out of the list but
  // keeps the fork as its parent, which the next case uses.
  fork->left = nullptr;
  Merge_Tree::Update_nodes(tree, 0, "");
  EXPECT_EQ(tree.nodes.size(), 3u);
  EXPECT_EQ(fork->right, nullptr);
  EXPECT_NE(fork->left, nullptr);
  EXPECT_EQ(fork->left->branch_idx, 1);

  // A head whose left child hangs elsewhere: only the head and its side series.
  virtual_node* h = make_node(0, 0);
  virtual_node* s1 = make_node(1, 1);
  virtual_node* s2 = make_node(1, 4);
  h->left = leaf;  // leaf's parent is the fork
  link_right(h, s1);
  link_left(s1, s2);
  virtual_tree side_only(h);
  Merge_Tree::Update_nodes(side_only, 1, "");
  // h->left points to leaf, but leaf names the fork as its parent, so the link is not followed.
  // Both directions must agree for a child to count.
  EXPECT_EQ(side_only.nodes, (Nodes{h, s1, s2}));

  // Loops and head counts.
  virtual_tree loop(make_node(0, 0));
  virtual_node* tail = make_node(0, 9);
  link_left(loop.heads[0], make_node(0, 4));
  link_left(loop.heads[0]->left, tail);
  // Following left links from the head now leads back to it after three steps. The walk has to
  // notice this, or it would not end.
  link_left(tail, loop.heads[0]);  // the head's parent is its own series tail
  expect_stage_error([&] { Merge_Tree::Update_nodes(loop, 0, ""); }, "there is loop.\n");
  virtual_tree two(h);
  two.heads.push_back(make_node(0, 0));
  expect_stage_error([&] { Merge_Tree::Update_nodes(two, 0, ""); },
                     error_in_line(6127, "Merge_Tree::Update_nodes"));
  virtual_tree none;
  // A record without a head is no error: the node it still lists is dropped and the list ends up
  // empty.
  none.nodes.push_back(h);
  Merge_Tree::Update_nodes(none, 0, "x");
  EXPECT_TRUE(none.nodes.empty());
}

}  // namespace
