#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "file_text.h"
#include "joint_kit/joint_kit.h"
#include "test_support/temp_test_folder.h"
#include "utility/console_colors.h"

namespace {

class SwcWritersTest : public JointTest {
protected:
  TempTestFolder m_dir{CurrentTestFolderPrefix("swc_writers_")};
  std::string path(const std::string& name) const { return (m_dir.path() / name).string(); }
};


std::string line(int id, double x, double y, double z, int parent) {
  std::ostringstream out;
  out << id << " 0 " << x << " " << y << " " << z << " 0 " << parent << "\n";
  return out.str();
}

// The points (i, 0, 0), i = 0..n-1, as a chain.
Eigen::MatrixXd line_of(int n) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < n; ++i) {
    pts.emplace_back(i, 0, 0);
    parents.push_back(i == 0 ? -1 : i);
  }
  return swc_table(pts, parents);
}

// The H-F-L tree as written: trunk points 0..19 on lines 1..20, the side
// branch's points 0..7 on lines 21..28, line 21 hanging from `fork_line`.
std::string hfl_lines(int fork_line) {
  std::string text;
  for (int k = 1; k <= 20; ++k) text += line(k, k - 1, 0, 0, k == 1 ? -1 : k - 1);
  for (int j = 0; j < 8; ++j) text += line(21 + j, 10, j + 1, 0, j == 0 ? fork_line : 20 + j);
  return text;
}

TEST_F(SwcWritersTest, TheLineIsOneRootSegmentInBothForms) {
  Joint set = build_joint({line_table()});
  std::string want;
  for (int k = 1; k <= 29; ++k) want += line(k, k - 1, 0, 0, k - 1 == 0 ? -1 : k - 1);
  const std::string printed = captured_output([&] { EXPECT_TRUE(Merge_Tree::save_timed(path("res"), set, 20)); });
  EXPECT_EQ(read_file(path("res.swc")), want);
  EXPECT_EQ(printed, "SAVE " + path("res.swc") + "\nSAVE COST TIME 0s.\n");
  ASSERT_TRUE(Merge_Tree::save_tree_new(set.trees[0], set.skel, path("tree.swc")));
  EXPECT_EQ(read_file(path("tree.swc")), want);
}

TEST_F(SwcWritersTest, SideSeriesHangFromTheirForksLine) {
  Joint set = build_joint({hfl_table()});
  captured_output([&] { EXPECT_TRUE(Merge_Tree::save_timed(path("res"), set, 20)); });
  EXPECT_EQ(read_file(path("res.swc")), hfl_lines(11));
  // The table form lowers the side's first parent by one where the fork's
  // left and parent stretches start at the same point.
  ASSERT_TRUE(Merge_Tree::save_tree_new(set.trees[0], set.skel, path("tree.swc")));
  EXPECT_EQ(read_file(path("tree.swc")), hfl_lines(10));
  ASSERT_TRUE(Merge_Tree::save_patch_trees(path("patch.swc"), set.skel, set.trees));
  EXPECT_EQ(read_file(path("patch.swc")), hfl_lines(10));
  joint_param().save_prefix = "_p";
  EXPECT_EQ(captured_output([&] { EXPECT_TRUE(Merge_Tree::save_whole(path("whole"), set)); }),
            "Save " + path("whole") + "_p.swc done.\n");
  EXPECT_EQ(read_file(path("whole_p.swc")), hfl_lines(10));
}

TEST_F(SwcWritersTest, AHeadWhoseFirstLinkSharesNoBranchIsARoot) {
  Joint set = build_joint({line_table()});
  virtual_node* first = set.trees[0].heads[0];
  virtual_node* head = make_node(0, 0, 7);  // on no branch of this set
  head->pos = first->pos;
  link_left(head, first);
  virtual_tree tree(head);
  ASSERT_TRUE(Merge_Tree::save_tree_new(tree, set.skel, path("table.swc")));
  const std::string table = read_file(path("table.swc"));
  EXPECT_EQ(table.substr(0, table.find('\n') + 1), line(1, 0, 0, 0, -1));
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 30);

  // The plain form writes nothing for that link; its first line is a root.
  std::ostringstream out;
  int counter = 1;
  Merge_Tree::node_line_table lines;
  Merge_Tree::save_serias_nodes(head, {first, first->left}, set.skel, out, counter, false, lines);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1), line(1, 0, 0, 0, -1));
  EXPECT_EQ(counter, 30);
}

TEST_F(SwcWritersTest, ZeroLengthLinksAndSingleNodes) {
  Joint set = build_joint({line_table()});
  virtual_node* head = set.trees[0].heads[0];
  virtual_node* same = make_node(0, 0, 0);  // on the head's point
  std::ostringstream plain, table;
  int plain_counter = 1, table_counter = 1;
  Merge_Tree::node_line_table lines;
  Merge_Tree::save_serias_nodes(head, {same}, set.skel, plain, plain_counter, false, lines);
  Merge_Tree::save_serias_nodes_new(head, lines, {same}, set.skel, table, table_counter);
  EXPECT_EQ(plain.str(), "");
  EXPECT_EQ(table.str(), line(1, 0, 0, 0, -1));

  virtual_tree lone(make_node(0, 3, 0));
  ASSERT_TRUE(Merge_Tree::save_tree_new(lone, set.skel, path("lone.swc")));
  EXPECT_EQ(read_file(path("lone.swc")), "");
}

int count_roots(const std::string& text) {
  int roots = 0;
  for (std::size_t at = text.find(" -1\n"); at != std::string::npos; at = text.find(" -1\n", at + 1)) ++roots;
  return roots;
}

// Every line's parent is -1 or a line written before it since the last root,
// so each tree of the file reads parents first.
void expect_parents_first_within_trees(const std::string& text) {
  std::istringstream lines(text);
  std::set<int> tree;
  int id = 0, type = 0, parent = 0;
  double x = 0, y = 0, z = 0, r = 0;
  while (lines >> id >> type >> x >> y >> z >> r >> parent) {
    if (parent == -1)
      tree.clear();
    else
      EXPECT_EQ(tree.count(parent), 1u) << "line " << id << " hangs from " << parent;
    tree.insert(id);
  }
}

// A fork reached through links that write nothing (two nodes on the same
// point of their shared branch) before its series' first line still hangs
// its side series in its tree: from the line its series hangs from, or, in a
// head's series, from that series' first line. A link past its branch in the
// table form leaves its start at the last line written.
TEST_F(SwcWritersTest, ForksBeforeTheFirstLineOfTheirSeriesHangInTheirTree) {
  struct Case {
    const char* name;
    bool side;          // the fork in the side series of the H-F-L tree, else in the line's head series
    bool table_form;    // save_tree_new, else save_timed
    int fork_line;      // the line the fork's side series hangs from
    int first_side_line;
    long lines;
  };
  const std::vector<Case> cases = {
      {"side series, plain form", true, false, 11, 29, 32},
      {"head series, plain form", false, false, 1, 30, 44},
      {"link past its branch, table form", false, true, 10, 11, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint set = build_joint({c.side ? hfl_table() : line_table()});
    virtual_node* head = set.trees[0].heads[0];
    if (c.side) {
      // F's side series becomes F - Z - Y - S with Z and Y on F's point of
      // the side branch; Z forks to W, four points along that branch.
      virtual_node* f = head->left;
      virtual_node* s = counted_right(f);
      ASSERT_NE(s, nullptr);
      const int br = s->branch_idx;
      const int at = f->branch_idx2 == br ? f->pt_idx2 : f->pt_idx;
      virtual_node* z = make_node(br, at);
      virtual_node* y = make_node(br, at);
      f->right = nullptr;
      link_right(f, z);
      link_left(z, y);
      link_left(y, s);
      link_right(z, make_node(br, at + 4));
    } else {
      // H - M - N - leaf with M and N on H's point, M forking to W on point
      // 15; or (table form) H - M - leaf with M on point 10 and the leaf's
      // point past the branch.
      virtual_node* leaf = head->left;
      virtual_node* fork = make_node(0, c.table_form ? 10 : 0);
      head->left = nullptr;
      link_left(head, fork);
      if (c.table_form) {
        link_left(fork, leaf);
        leaf->pt_idx = 99;
      } else {
        virtual_node* n = make_node(0, 0);
        link_left(fork, n);
        link_left(n, leaf);
      }
      link_right(fork, make_node(0, 15));
    }
    Joint::Update_tree_nodes(set.trees, "");
    std::string text;
    if (c.table_form) {
      captured_output([&] { ASSERT_TRUE(Merge_Tree::save_tree_new(set.trees[0], set.skel, path("tree.swc"))); });
      text = read_file(path("tree.swc"));
    } else {
      captured_output([&] { ASSERT_TRUE(Merge_Tree::save_timed(path("res"), set, 0)); });
      text = read_file(path("res.swc"));
    }
    expect_parents_first_within_trees(text);
    std::istringstream lines(text);
    int id = 0, type = 0, parent = -2;
    double x = 0, y = 0, z = 0, r = 0;
    while (lines >> id >> type >> x >> y >> z >> r >> parent && id < c.first_side_line) {
    }
    EXPECT_EQ(id, c.first_side_line) << text;
    EXPECT_EQ(parent, c.fork_line) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.lines) << text;
    EXPECT_EQ(count_roots(text), 1) << text;
  }
}

TEST_F(SwcWritersTest, LinksPastTheirBranchAreReportedOrFatalByForm) {
  Joint set = build_joint({line_table()});
  virtual_node* head = set.trees[0].heads[0];
  virtual_node* past = make_node(0, 99, 0);
  std::ostringstream out;
  int counter = 1;
  Merge_Tree::node_line_table lines;
  std::ostringstream addresses;
  addresses << static_cast<const void*>(head) << " " << static_cast<const void*>(past) << "\n";
  EXPECT_EQ(captured_output([&] { Merge_Tree::save_serias_nodes(head, {past}, set.skel, out, counter, false, lines); }),
            addresses.str() + error_in_line(5232, "Merge_Tree::save_serias_nodes"));
  EXPECT_EQ(captured_output([&] { Merge_Tree::save_serias_nodes_new(head, lines, {past}, set.skel, out, counter); }),
            addresses.str() + error_in_line(5612, "Merge_Tree::save_serias_nodes_new"));
  expect_stage_error(
      [&] {
        Merge_Tree::save_serias_nodes(head, {past}, set.skel, out, counter, false, lines, Eigen::Vector3d(1, 1, 1),
                                      Eigen::Vector3d(2, 2, 2));
      },
      error_in_line(5751, "Merge_Tree::save_serias_nodes"));
  std::vector<int> ids;
  expect_stage_error([&] { Merge_Tree::save_serias_nodes_new(head, {past}, {}, set.skel, out, counter, ids, -1); },
                     addresses.str() + error_in_line(5391, "Merge_Tree::save_serias_nodes_new"));
  EXPECT_EQ(out.str(), "");
}

TEST_F(SwcWritersTest, OffsetFormShiftsEachAxisByTheProduct) {
  Joint set = build_joint({line_of(3)});
  virtual_node* head = set.trees[0].heads[0];
  std::ostringstream out;
  int counter = 1;
  Merge_Tree::node_line_table lines;
  Merge_Tree::save_serias_nodes(head, {head->left}, set.skel, out, counter, false, lines, Eigen::Vector3d(1, 2, 3),
                                Eigen::Vector3d(10, 10, 0.5));
  EXPECT_EQ(out.str(), line(1, 10, 20, 1.5, -1) + line(2, 11, 20, 1.5, 1));
}

TEST_F(SwcWritersTest, ResultFileKeepsTreesOfLengthTwentyAndMore) {
  Joint set = build_joint({line_of(20), line_of(21)});  // lengths 19 and 20
  captured_output([&] { Merge_Tree::save_all_series(set.skel, set, path("res.swc"), 20); });
  const std::string kept = read_file(path("res.swc"));
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 20);
  EXPECT_EQ(kept.substr(0, kept.find('\n') + 1), line(1, 0, 0, 0, -1));
  captured_output([&] { Merge_Tree::save_all_series(set.skel, set, path("all.swc"), 0); });
  const std::string all = read_file(path("all.swc"));
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 39);
}

TEST_F(SwcWritersTest, MainTreesGoToFilesNamedByTheirIndex) {
  Joint set = build_joint({line_table(), line_table(), line_table(), line_table()});
  set.trees[1].heads[0]->is_main = true;
  set.trees[3].heads[0]->is_main = true;
  const std::string folder = path("Global_res/res");
  ASSERT_TRUE(Merge_Tree::save_trees_to_folder(folder, set));
  EXPECT_EQ(files_in(folder), (std::vector<std::string>{"1.swc", "3.swc"}));
  EXPECT_EQ(read_file(folder + "/3.swc").size(), read_file(folder + "/1.swc").size());
}

TEST_F(SwcWritersTest, UnwritablePathsFailWithTheirLine) {
  Joint set = build_joint({line_table()});
  set.trees[0].heads[0]->is_main = true;
  std::ofstream(path("plain_file")) << "x";
  const std::string file = path("plain_file") + "/res.swc";
  bool ok = true;
  std::ostringstream want;
  want << red << file << " cannot be written." << reset << "\n";
  EXPECT_EQ(captured_output([&] { ok = Merge_Tree::save_tree_new(set.trees[0], set.skel, file); }), want.str());
  EXPECT_FALSE(ok);
  captured_output([&] { ok = Merge_Tree::save_timed(path("plain_file") + "/res", set, 20); });
  EXPECT_FALSE(ok);
  const std::string folder = path("plain_file") + "/res";
  const std::string printed = captured_output([&] { ok = Merge_Tree::save_trees_to_folder(folder, set); });
  EXPECT_FALSE(ok);
  std::ostringstream folder_line;
  folder_line << red << folder << " cannot be written." << reset << "\n";
  EXPECT_NE(printed.find(folder_line.str()), std::string::npos);
}

TEST_F(SwcWritersTest, BoundedSeriesStopsWhereItMeetsAnIndexedPointInTheBox) {
  Joint set = build_joint({line_table()});
  virtual_node* head = set.trees[0].heads[0];
  cl_kdtree other;
  ASSERT_TRUE(other.build(Eigen::MatrixXd(Eigen::Vector3d(20, 1, 0)), 3));
  Eigen::Matrix<double, 2, 3> box;
  box << 15, -5, -5, 40, 5, 5;
  EXPECT_TRUE(Joint::point_in_box(Eigen::Vector3d(15, 5, 0), box));  // on a face
  std::ostringstream out;
  int counter = 1, stop_index = -1;
  bool stop = false;
  EXPECT_TRUE(Merge_Tree::save_serias_nodes_with_bound(head, {head->left}, set.skel.phy_trees, out, counter, false,
                                                       box, other, stop, stop_index));
  EXPECT_TRUE(stop);
  EXPECT_EQ(stop_index, 0);
  // Points 0..16 written (17 is within 4 of the indexed point), a root first.
  EXPECT_EQ(counter, 18);
  EXPECT_EQ(out.str().substr(0, out.str().find('\n') + 1), line(1, 0, 0, 0, -1));
  // With the stop already set the series gives up at its first inside point.
  EXPECT_FALSE(Merge_Tree::save_serias_nodes_with_bound(head, {head->left}, set.skel.phy_trees, out, counter, true,
                                                        box, other, stop, stop_index));
}

TEST_F(SwcWritersTest, SeriesListWritesEachSeriesBelowTheNodeAsARootSegment) {
  Joint set = build_joint({hfl_table()});
  virtual_node* head = set.trees[0].heads[0];
  std::ofstream file(path("list.swc"));
  ASSERT_TRUE(Merge_Tree::save_series_list(head, set.skel, file, 1));
  EXPECT_FALSE(file.is_open());
  std::string want;
  for (int k = 1; k <= 20; ++k) want += line(k, k - 1, 0, 0, k == 1 ? -1 : k - 1);
  for (int j = 0; j < 8; ++j) want += line(21 + j, 10, j + 1, 0, j == 0 ? -1 : 20 + j);
  EXPECT_EQ(read_file(path("list.swc")), want);
}

}  // namespace
