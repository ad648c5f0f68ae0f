/*
 * Checks the files that the debug writers leave behind, by exact text or by exact folder listing.
 * Each test builds a small tree set, saves it into a temporary folder and reads the result back
 * with read_file and files_in. Trees of known size make line numbers and parent ids predictable,
 * so a change in the numbering or in the links between series shows up as a different line.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "file_text.h"
#include "joint_kit/joint_kit.h"
#include "test_support/temp_test_folder.h"
#include "utility/console_colors.h"

namespace {

// gtest makes a new fixture object for each test, so every test gets its own m_dir and the folder
// listings hold only what that test wrote.
class DebugDumpsTest : public JointTest {
protected:
  TempTestFolder m_dir{CurrentTestFolderPrefix("debug_dumps_")};
  std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }
};



TEST_F(DebugDumpsTest, MarkerIsTwoLinesAtTheNode) {
  virtual_node* node = make_node(0, 0);
  node->pos = {1, 2, 3};
  // read_file gives empty text for a file it can't open, so the save is asserted first to tell a
  // failed write from wrong content.
  ASSERT_TRUE(Merge_Tree::save_marker(node, path("m.swc")));
  // The marker is a root at the node and a second point 0.01 further on each axis, with the root
  // as its parent.
  EXPECT_EQ(read_file(path("m.swc")), "1 0 1 2 3 0 -1\n2 0 1.01 2.01 3.01 0 1 \n");
}

TEST_F(DebugDumpsTest, RegionTagTruncatesTheCorners) {
  // Fractions are cut toward zero, not rounded or floored: 499.5 gives 499 and -0.7 gives 0.
  EXPECT_EQ(Merge_Tree::region_tag({{12.5, 12.5, 12.5}, {499.5, 499.5, 499.5}}), "12_12_12T499_499_499");
  EXPECT_EQ(Merge_Tree::region_tag({{-0.7, 3, 4}, {5, 6, 7.9}}), "0_3_4T5_6_7");
}

TEST_F(DebugDumpsTest, RegionTagWritesCornersBeyondTheIntegerRangeAsTheyAre) {
  // A saved region read back may hold anything a double can; none is cast.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Casting a double outside the integer's range is undefined in C++, so such corners are printed
  // in full. The last two values lie at the ends of the 64-bit range.
  EXPECT_EQ(Merge_Tree::region_tag({{0, 0, 1e20}, {-1e19, 9223372036854774784.0, -9223372036854775808.0}}),
            "0_0_100000000000000000000T-10000000000000000000_9223372036854774784_-9223372036854775808");
  // A corner that can't be cast does not affect the others: 3.5 is still cut to 3.
  EXPECT_EQ(Merge_Tree::region_tag({{nan, inf, -inf}, {1, 2, 3.5}}), "nan_inf_-infT1_2_3");
}

TEST_F(DebugDumpsTest, RegionDumpNumbersOnlyTheTreesItWrites) {
  // Three trees: the first short, the second long but small, the third long and big.
  std::vector<Eigen::Vector3d> short_pts = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  Joint set = build_joint({swc_table(short_pts, {-1, 1, 2}), line_table(), hfl_table()},
                          {Eigen::Vector3d(12.5, 12.5, 12.5), Eigen::Vector3d(499.5, 499.5, 499.5)});
  // Only the third tree is both marked big and at least 20 long. Its files start with 0, the count
  // of trees written so far, while the 2 in 0_2.swc is its index in the set.
  set.trees[0].is_big = true;
  set.trees[2].is_big = true;
  const std::string base = path("final_res/removed");
  ASSERT_TRUE(Merge_Tree::save_debug_dump(base, set, 20, true));
  const std::string folder = base + "12_12_12T499_499_499";
  EXPECT_EQ(files_in(folder),
            (std::vector<std::string>{"0_2.swc", "0_head.swc", "0_line.swc", "0_op_head.swc"}));
  EXPECT_EQ(read_file(folder + "/0_head.swc"), "1 0 0 0 0 0 -1\n2 0 0.01 0.01 0.01 0 1 \n");
  EXPECT_EQ(read_file(folder + "/0_op_head.swc"), "1 0 20 0 0 0 -1\n2 0 20.01 0.01 0.01 0 1 \n");
  // Branch lines: every series a root segment of its own.
  const std::string lines = read_file(folder + "/0_2.swc");
  EXPECT_NE(lines.find("21 0 10 1 0 0 -1\n"), std::string::npos);

  // Folder form: no structured tree; every tree of length 20 or more.
  ASSERT_TRUE(Merge_Tree::save_debug_dump(path("patch"), set.trees, set.skel, 20, false));
  EXPECT_EQ(files_in(path("patch")), (std::vector<std::string>{"0_1.swc", "0_head.swc", "0_op_head.swc", "1_2.swc",
                                                                "1_head.swc", "1_op_head.swc"}));
}

TEST_F(DebugDumpsTest, AHeadWithoutAFirstChildGetsNoFarEndMarker) {
  Joint set = build_joint({line_table()});
  virtual_node* head = set.trees[0].heads[0];
  // Clearing the child's link back is enough: head->left still points to it, yet it no longer
  // counts as a first child. The length limit of 0 keeps the tree itself in the dump.
  head->left->parent = nullptr;
  ASSERT_TRUE(Merge_Tree::save_debug_dump(path("dump"), set.trees, set.skel, 0, false));
  EXPECT_EQ(files_in(path("dump")), (std::vector<std::string>{"0_0.swc", "0_head.swc"}));
}

TEST_F(DebugDumpsTest, WholePatchHangsSideSeriesFromTheirForks) {
  Joint set = build_joint({line_table(), hfl_table()});
  std::string printed =
      captured_output([&] { EXPECT_TRUE(Joint::save_whole_patch_data_with_structure0(set.skel, set.trees, path("w.swc"))); });
  EXPECT_EQ(printed, "");
  const std::string text = read_file(path("w.swc"));
  // The line (29 lines), then the H-F-L trunk (20) and its side hanging from
  // the fork's line 29 + 11.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 29 + 28);
  EXPECT_NE(text.find("\n30 0 0 0 0 0 -1\n"), std::string::npos);
  EXPECT_NE(text.find("\n50 0 10 1 0 0 40\n"), std::string::npos);

  // A fork that ends its series is never a link start: the lists fall out of step.
  Joint y = build_joint({y_table()});
  virtual_node* fork = y.trees[0].heads[0]->left;
  // The child's parent link has to be cleared first, since fork->left is the only way used here to
  // reach it.
  fork->left->parent = nullptr;
  fork->left = nullptr;
  printed = captured_output([&] { Joint::save_whole_patch_data_with_structure0(y.skel, y.trees, path("y.swc")); });
  EXPECT_EQ(printed, error_in_line(6704, "Joint::save_whole_patch_data_with_structure0"));
}

}  // namespace
