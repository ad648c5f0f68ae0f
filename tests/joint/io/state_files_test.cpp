/*
 * Builds small joint sets in memory, saves them as a folder of text files, loads them back, and
 * compares the two sides through a text dump of every saved field. small_state gives a hand-linked
 * set whose file contents are known exactly, while joined_patches and repaired_crossing give sets
 * that went through the real joining and repairing code. The fixture's save_checkpoint and
 * load_checkpoint lay out one folder: branch files in physic, node records in virtual, and two
 * loose text files beside them. Nodes refer to each other by pointer in memory and by serial in
 * the files, so most tests turn on how serials are given out, checked and turned back into links.
 * The failure tests spoil either the set before a save or one item of the files before a load,
 * then check the printed line and that nothing was half done.
 */
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <unordered_map>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "patch_fixtures.h"
#include "test_support/temp_test_folder.h"
#include "utility/console_colors.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. Tests that
// compare two files therefore first check that one of them is not empty.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces the whole file. The folder must already exist, since opening a stream makes no folders
// and a failed open passes silently here. The temporary stream closes at the end of the statement,
// so the text is on disk when the function returns.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Changes the first match only, so `from` must carry enough context to hit the intended record. If
// it is absent, the ASSERT fails the test but returns from this helper alone: the file stays as it
// was and the caller runs on.
void replace_once(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from << " not in " << path;
  text.replace(at, from.size(), to);
  write_file(path, text);
}

// Points become the columns of a 3 x n matrix; an empty list gives 3 x 0. cross_pos has to be in
// place before rebuild_cross_pos_v, which derives the position list from it: in small_state {0:
// -1, 2: 1} is saved as cross_pos_v 0 2.
branch make_branch(std::vector<Eigen::Vector3d> points, std::map<int, int> cross_pos) {
  branch b;
  b.pts.resize(3, static_cast<Eigen::Index>(points.size()));
  for (std::size_t k = 0; k < points.size(); ++k) b.pts.col(static_cast<Eigen::Index>(k)) = points[k];
  b.cross_pos = std::move(cross_pos);
  b.rebuild_cross_pos_v();
  return b;
}

// `tree` is the index of the phy_tree the node sits on, `tree_id` the virtual tree it belongs to;
// they are separate fields even though small_state gives them equal values. `ordinal` ends up in
// pos_idx, the place among the branch's nodes, and `point` in pt_idx, the column in its points.
// The node comes from the shared arena, so callers hold a plain pointer and do not delete it.
virtual_node* make_node(int tree, int br, int ordinal, int point, const Eigen::Vector3d& pos, int tree_id) {
  virtual_node* n = node_arena().make(br, ordinal, point, nullptr, pos);
  n->tree_idx = tree;
  n->tree_id = tree_id;
  return n;
}

// Two trees over two phy_trees: h0 - n1 - n2 on a fork of two branches, and
// h1 - t1; n2 and t1 are cross twins; n2 has no region; the second phy_tree
// holds a branch without points.
Joint small_state() {
  const std::vector<Eigen::Vector3d> region{{0, 0, 0}, {20, 20, 20}};
  Joint set;
  set.skel.phy_trees.resize(2);
  // The trunk's last point and the fork branch's first are the same place, (2.5, 0, 0), which is
  // where n1 sits on both.
  set.skel.phy_trees[0].branches = {
      make_branch({{0, 0, 0}, {1, 0, 0}, {2.5, 0, 0}}, {{0, -1}, {2, 1}}),
      make_branch({{2.5, 0, 0}, {2.5, 1, 0}}, {{0, -1}, {1, -1}})};
  set.skel.phy_trees[1].branches = {make_branch({{10, 0, 0}, {10, 2, 0}}, {{0, -1}, {1, -1}}),
                                    make_branch({}, {})};

  virtual_node* h0 = make_node(0, 0, 0, 0, {0, 0, 0}, 0);
  virtual_node* n1 = make_node(0, 0, 1, 2, {2.5, 0, 0}, 0);
  virtual_node* n2 = make_node(0, 1, 1, 1, {2.5, 1, 0}, 0);
  virtual_node* h1 = make_node(1, 0, 0, 0, {10, 0, 0}, 1);
  virtual_node* t1 = make_node(1, 0, 1, 1, {10, 2, 0}, 1);
  // n1's second attachment: point 0 of branch 1, besides point 2 of branch 0. Nodes without one
  // are saved with -1 indices and a pos2 of -1000 on each axis.
  n1->tree_idx2 = 0;
  n1->branch_idx2 = 1;
  n1->pos_idx2 = 0;
  n1->pt_idx2 = 0;
  n1->pos2 = {2.5, 0, 0};
  // Links are set by hand in both directions. A child counts as part of the tree only when its
  // parent pointer leads back, so leaving out either half would drop the node from the dump.
  h0->left = n1;
  n1->parent = h0;
  n1->left = n2;
  n2->parent = n1;
  h1->left = t1;
  t1->parent = h1;
  n2->partner = t1;
  t1->partner = n2;
  n2->cross_twin = t1->cross_twin = true;
  // n2 is left out on purpose of the round trip: its empty region has to be written as two (-1,
  // -1, -1) corners.
  for (virtual_node* n : {h0, n1, h1, t1}) n->ranges = region;
  h0->history = {{"ini", 0}};
  t1->history = {{"ini", 1}, {"mid", 1}};

  // Pairs of node and point index, sorted along the branch. n1 is listed twice, at point 2 of the
  // trunk and at point 0 of the fork branch, matching its two attachments.
  set.skel.phy_trees[0].branches[0].branch_nodes = {{h0, 0}, {n1, 2}};
  set.skel.phy_trees[0].branches[1].branch_nodes = {{n1, 0}, {n2, 1}};
  set.skel.phy_trees[1].branches[0].branch_nodes = {{h1, 0}, {t1, 1}};
  set.trees = {virtual_tree(h0), virtual_tree(h1)};
  set.trees[0].nodes = {h0, n1, n2};
  set.trees[1].nodes = {h1, t1};
  // The 20.5 shows that these numbers are written in default format, "20.5 20 20", unlike the four
  // fixed decimals of points and nodes.
  set.ranges = {{0, 0, 0}, {20.5, 20, 20}};
  set.range_boxes = {{{0, 0, 0}, {10, 10, 10}}, {{10, 0, 0}, {20.5, 20, 20}}};
  // Runs parallel to range_boxes: entry k belongs to box k.
  set.intensities = {2, 0};
  set.signalnum = 77;
  return set;
}

// Every saved field of a set, doubles to 4 decimals, nodes numbered in the
// order they are reached from the heads (first child, then second), links by
// those numbers. A node region that is not two corners reads as two
// (-1, -1, -1) corners, the way it is saved.
std::string state_dump(const Joint& set) {
  // Serves both as the numbering and as the queue of the walk below; `number` is the reverse
  // lookup.
  std::vector<const virtual_node*> order;
  std::unordered_map<const virtual_node*, int> number;
  // emplace reports whether the node is new, so a node reached twice keeps its first number and is
  // queued once. This also ends the walk if links form a loop.
  auto visit = [&](const virtual_node* n) {
    if (n && number.emplace(n, static_cast<int>(order.size())).second) order.push_back(n);
  };
  for (const virtual_tree& tree : set.trees)
    for (const virtual_node* head : tree.heads) {
      // Breadth first from this head: `from` chases the end of `order` while visit appends to it.
      // Indexing is needed because push_back may move the storage. For small_state the result is
      // h0 0, n1 1, n2 2, h1 3, t1 4, the same as the serials in the saved files. A head already
      // visited adds nothing and the loop does not run.
      std::size_t from = order.size();
      visit(head);
      for (; from < order.size(); ++from) {
        const virtual_node* n = order[from];
        if (n->left && n->left->parent == n) visit(n->left);
        if (n->right && n->right->parent == n) visit(n->right);
      }
    }
  // -1 stands for no link, -2 for a link to a node that no head reaches, so a dangling link cannot
  // pass for an absent one.
  auto id = [&](const virtual_node* n) { return n ? (number.count(n) ? number.at(n) : -2) : -1; };
  std::ostringstream out;
  out << std::fixed << std::setprecision(4);
  for (const phy_tree& pt : set.skel.phy_trees) {
    out << "phy_tree\n";
    for (const branch& b : pt.branches) {
      out << "branch " << b.pts.transpose() << "\n nodes";
      for (const auto& e : b.branch_nodes) out << " " << id(e.first) << "@" << e.second;
      out << "\n cross";
      for (const auto& kv : b.cross_pos) out << " " << kv.first << ":" << kv.second;
      out << "\n v";
      for (int v : b.cross_pos_v) out << " " << v;
      out << "\n";
    }
  }
  for (const virtual_tree& tree : set.trees) {
    out << "tree heads";
    for (const virtual_node* h : tree.heads) out << " " << id(h);
    out << "\n";
  }
  for (const virtual_node* n : order) {
    out << id(n) << ": " << n->branch_idx << " " << n->branch_idx2 << " " << n->pos_idx << " "
        << n->pos_idx2 << " " << n->tree_idx << " " << n->tree_idx2 << " " << n->pos.transpose() << " "
        << n->pos2.transpose() << " " << n->pt_idx << " " << n->pt_idx2 << " " << n->tree_id << " |";
    // Puts an empty region and its reloaded form on the same text; without this n2 would differ
    // after every round trip.
    const Eigen::Vector3d unset(-1, -1, -1);
    const bool two = n->ranges.size() == 2;
    out << (two ? n->ranges[0] : unset).transpose() << " " << (two ? n->ranges[1] : unset).transpose();
    out << "| " << id(n->parent) << " " << id(n->left) << " " << id(n->right) << " " << id(n->partner)
        << " " << id(n->parent2) << " " << n->cross_twin << n->copy_twin << " history";
    for (const auto& h : n->history) out << " " << h.first << "=" << h.second;
    out << "\n";
  }
  // The precision of 4 stays in force, but after defaultfloat it means significant digits, not
  // decimals. This part indexes directly, so the set must have two range corners and one intensity
  // for each box.
  out << std::defaultfloat << "ranges " << set.ranges[0].transpose() << " " << set.ranges[1].transpose()
      << "\n";
  for (std::size_t k = 0; k < set.range_boxes.size(); ++k)
    out << "box " << set.range_boxes[k][0].transpose() << " " << set.range_boxes[k][1].transpose() << " "
        << set.intensities[k] << "\n";
  out << "signalnum " << set.signalnum << "\n";
  return out.str();
}

// Gives each test its own temporary folder and the two halves of a checkpoint round trip. The
// helpers must agree on the layout, because the loader is handed the paths that the save was
// given.
class StateFilesTest : public JointTest {
protected:
  TempTestFolder m_folder{CurrentTestFolderPrefix("quillmoss_state_")};
  // Must stay below m_folder: members are initialised in declaration order and this one reads it.
  const fs::path m_root = m_folder.path();

  // A checkpoint folder as the pipeline writes it; gives what the save printed.
  std::string save_checkpoint(Joint& set, const fs::path& folder) {
    // The ASSERT leaves only the lambda, so a failed save still reaches the write below and the
    // test body goes on.
    const std::string printed = captured_output([&] {
      ASSERT_TRUE(Joint::save_res_to_file((folder / "physic/").string(), (folder / "virtual/").string(),
                                          folder.string(), true, true, true, set));
    });
    // Written after the save because the save makes the folder and write_file cannot. It holds the
    // number of phy_trees, not of virtual trees.
    write_file(folder / "tree_num.txt", std::to_string(set.skel.phy_trees.size()) + "\n");
    return printed;
  }

  void load_checkpoint(const fs::path& folder, Joint& into, int& count) {
    // None of the paths passed to the load names tree_num.txt; its folder comes from this global
    // setting, so it has to be set before the call.
    joint_param().resume_dir = folder.string() + "/";
    Joint::load_res_from_file((folder / "physic/").string(), count,
                              (folder / "virtual" / "virtual_nodes.txt").string(),
                              (folder / "other_infos.txt").string(), into);
  }
};

// Pins the exact bytes of the files, including trailing blanks, so a change of format shows here
// even if save and load still agree with each other.
TEST_F(StateFilesTest, FilesHoldTheSavedFieldsInTheirFormat) {
  Joint set = small_state();
  const std::string printed = captured_output([&] {
    EXPECT_TRUE(Joint::save_res_to_file((m_root / "b").string(), (m_root / "n").string(),
                                        (m_root / "o").string(), true, true, true, set));
  });
  EXPECT_EQ(printed, "Save 0\nSave 0\nSAVE temp res in 0 s.\n");
  // Branch count first, then for each branch a header of index and point count, the points, and
  // three keyword lines. "branch_nodes 0 0 1 2" reads as serial 0 at point 0 and serial 1 at point
  // 2.
  EXPECT_EQ(read_file(m_root / "b" / "phy_tree0.txt"),
            "2\n0 3\n0.0000 0.0000 0.0000\n1.0000 0.0000 0.0000\n2.5000 0.0000 0.0000\n"
            "branch_nodes 0 0 1 2 \ncross_pos 0 -1 2 1 \ncross_pos_v 0 2 \n"
            "1 2\n2.5000 0.0000 0.0000\n2.5000 1.0000 0.0000\n"
            "branch_nodes 1 0 2 1 \ncross_pos 0 -1 1 -1 \ncross_pos_v 0 1 \n");
  // A branch without points still gets its header "1 0" and three empty lists, so branch indices
  // hold after a load.
  EXPECT_EQ(read_file(m_root / "b" / "phy_tree1.txt"),
            "2\n0 2\n10.0000 0.0000 0.0000\n10.0000 2.0000 0.0000\n"
            "branch_nodes 3 0 4 1 \ncross_pos 0 -1 1 -1 \ncross_pos_v 0 1 \n"
            "1 0\nbranch_nodes \ncross_pos \ncross_pos_v \n");
  // A record is the serial, the index pairs for branch, place and phy_tree, both positions, the
  // point pair and the tree id; then the region corners; then the links parent, left, right,
  // partner, parent2 and the two twin flags. Record 4 ends "3 -1 -1 2 -1 1 0": parent h1, no
  // children, partner n2, a cross twin. History follows on its own line.
  EXPECT_EQ(read_file(m_root / "n" / "virtual_nodes.txt"),
            "0 0 -1 0 -1 0 -1 0.0000 0.0000 0.0000 -1000.0000 -1000.0000 -1000.0000 0 -1 0  "
            "0.0000 0.0000 0.0000 20.0000 20.0000 20.0000 -1 1 -1 -1 -1 0 0 \nhistory: ini 0 \n"
            "1 0 1 1 0 0 0 2.5000 0.0000 0.0000 2.5000 0.0000 0.0000 2 0 0  "
            "0.0000 0.0000 0.0000 20.0000 20.0000 20.0000 0 2 -1 -1 -1 0 0 \nhistory: \n"
            "2 1 -1 1 -1 0 -1 2.5000 1.0000 0.0000 -1000.0000 -1000.0000 -1000.0000 1 -1 0 "
            " -1 -1 -1 -1 -1 -1 1 -1 -1 4 -1 1 0 \nhistory: \n"
            "3 0 -1 0 -1 1 -1 10.0000 0.0000 0.0000 -1000.0000 -1000.0000 -1000.0000 0 -1 1  "
            "0.0000 0.0000 0.0000 20.0000 20.0000 20.0000 -1 4 -1 -1 -1 0 0 \nhistory: \n"
            "4 0 -1 1 -1 1 -1 10.0000 2.0000 0.0000 -1000.0000 -1000.0000 -1000.0000 1 -1 1  "
            "0.0000 0.0000 0.0000 20.0000 20.0000 20.0000 3 -1 -1 2 -1 1 0 \nhistory: ini 1 mid 1 \n");
  EXPECT_EQ(read_file(m_root / "o" / "other_infos.txt"),
            "ranges 0 0 0 20.5 20 20\nrange&&intensity 2\n0 0 0 10 10 10 2\n10 0 0 20.5 20 20 0\n"
            "signalnum 77");
}

TEST_F(StateFilesTest, SavedStateLoadsBackIntoAFreshSet) {
  Joint set = small_state();
  const fs::path folder = m_root / "temp_res" / "ini";  // nested folders are made
  save_checkpoint(set, folder);

  // count starts at -1 so that the 2 below can only come from the load, which takes it from
  // tree_num.txt.
  Joint loaded;
  int count = -1;
  EXPECT_EQ(captured_output([&] { load_checkpoint(folder, loaded, count); }), "LOAD TREE \n");
  EXPECT_EQ(count, 2);
  EXPECT_EQ(state_dump(loaded), state_dump(set));
  ASSERT_EQ(loaded.trees.size(), 2u);
  // The loader restores heads and links but leaves the flat node lists empty; a caller that needs
  // them runs Update_tree_nodes.
  EXPECT_TRUE(loaded.trees[0].nodes.empty());
  // The node without a region comes back with two (-1, -1, -1) corners.
  const virtual_node* n2 = loaded.trees[0].heads[0]->left->left;
  ASSERT_EQ(n2->ranges.size(), 2u);
  EXPECT_EQ(n2->ranges[1], Eigen::Vector3d(-1, -1, -1));
  EXPECT_TRUE(loaded.skel.phy_trees[1].branches[1].branch_nodes.empty());
  EXPECT_EQ(loaded.skel.phy_trees[1].branches[1].pts.cols(), 0);
}

// The two patches joined into one set, with branch node lists.
Joint joined_patches() {
  // The trees' nodes are entered in the branch lists before the join, since those lists are part
  // of what the save writes. The patches are moved into the record and the result moved out of it,
  // so none of a, b or record is of use afterwards. EXPECT is used because ASSERT cannot return
  // from a function that gives a value.
  Joint a = low_patch(), b = high_patch();
  for (Joint* set : {&a, &b})
    for (const virtual_tree& tree : set->trees) Merge_Tree::insert_tree_nodes(set->skel, tree);
  Joint::connect_patches record;
  record.fill(std::move(a), std::move(b));
  EXPECT_TRUE(record.combine());
  Joint joined;
  std::move(record).take_result(joined);
  return joined;
}

// Two Y trees whose forks are re-paired as an x crossing: cross twins, and a
// tree split off.
Joint repaired_crossing() {
  Eigen::MatrixXd second = y_table();
  second.row(4).array() += 40.0;
  Joint set = build_joint({y_table(), second});
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
  // In each Y tree the fork is the head's first child; the repair works on the pair of forks.
  virtual_node* fork_a = set.trees[0].heads[0]->left;
  virtual_node* fork_b = set.trees[1].heads[0]->left;
  EXPECT_TRUE(Merge_Tree::process_x_cross_nodes2(fork_a, fork_b, set, 0));
  Joint::Update_tree_nodes(set.trees, "repair");
  return set;
}

TEST_F(StateFilesTest, JoinedAndRepairedSetsRoundTripToTheSameTreesAndResult) {
  for (const bool twins : {false, true}) {
    SCOPED_TRACE(twins ? "cross twins" : "joined patches");
    Joint set = twins ? repaired_crossing() : joined_patches();
    // Makes sure the set really is the kind under test before it is saved. In the dump the two
    // twin flags are printed without a gap, so "10 history" means cross_twin set and copy_twin
    // not.
    if (twins)
      EXPECT_NE(state_dump(set).find(" 10 history repair=2"), std::string::npos);  // a cross twin
    else
      EXPECT_EQ(set.trees.size(), 1u);
    const fs::path folder = m_root / (twins ? "twins" : "joined");
    save_checkpoint(set, folder);
    Joint loaded;
    int count = 0;
    captured_output([&] { load_checkpoint(folder, loaded, count); });
    // Refills the node lists that the load leaves empty, before the loaded trees are written as a
    // result file.
    Joint::Update_tree_nodes(loaded.trees, "");
    EXPECT_EQ(state_dump(loaded), state_dump(set));
    EXPECT_EQ(loaded.trees.size(), set.trees.size());

    captured_output([&] {
      ASSERT_TRUE(Merge_Tree::save_timed((folder / "res_saved").string(), set, 0));
      ASSERT_TRUE(Merge_Tree::save_timed((folder / "res_loaded").string(), loaded, 0));
    });
    // If a save above failed, both files could read as empty and compare equal; the check for
    // emptiness rules that out.
    const std::string saved_res = read_file(folder / "res_saved.swc");
    EXPECT_FALSE(saved_res.empty());
    EXPECT_EQ(read_file(folder / "res_loaded.swc"), saved_res);
  }
}

TEST_F(StateFilesTest, RegionKeywordsLoadInAnyOrderWithTheLastLineUnended) {
  Joint set = small_state();
  save_checkpoint(set, m_root);
  // Overwrites the saved region file: the box count comes before the ranges, a line with an
  // unknown keyword lies between, and no newline ends the file. The box line splits into corners
  // (1, 2, 3) and (4, 5, 6) and intensity 2.
  write_file(m_root / "other_infos.txt",
             "range&&intensity 1\n1 2 3 4 5 6 2\nunknown 12\nranges 0 0 0 20.5 20 20\nsignalnum 9");
  Joint loaded;
  int count = 0;
  captured_output([&] { load_checkpoint(m_root, loaded, count); });
  EXPECT_EQ(loaded.ranges[1], Eigen::Vector3d(20.5, 20, 20));
  ASSERT_EQ(loaded.range_boxes.size(), 1u);
  EXPECT_EQ(loaded.range_boxes[0][1], Eigen::Vector3d(4, 5, 6));
  EXPECT_EQ(loaded.intensities, std::vector<int>{2});
  EXPECT_EQ(loaded.signalnum, 9);
}

TEST_F(StateFilesTest, StaleNodeListsAndBranchEntriesAreMendedSoTheStateLoadsBack) {
  // Node lists left behind by an edit: t1 listed in both trees, and a branch
  // entry of a node that left every tree. The lists are rebuilt from the
  // heads and the entry dropped before numbering, so the files name only
  // saved records and load back to the same trees.
  Joint set = small_state();
  virtual_node* t1 = set.trees[1].nodes[1];
  set.trees[0].nodes.push_back(t1);
  branch& trunk = set.skel.phy_trees[0].branches[0];
  // The stray node goes between h0 at point 0 and n1 at point 2, so the list stays sorted by
  // point. The following lines add its cross position and move n1 to place 2, which makes the
  // branch consistent with three nodes; the save has to undo all of it.
  trunk.branch_nodes.insert(trunk.branch_nodes.begin() + 1, {make_node(0, 0, 1, 1, {1, 0, 0}, 0), 1});
  trunk.cross_pos[1] = -1;
  trunk.rebuild_cross_pos_v();
  set.trees[0].nodes[1]->pos_idx = 2;
  const std::string printed = save_checkpoint(set, m_root);
  EXPECT_EQ(printed.find("error in"), std::string::npos) << printed;
  // Numbering follows the heads, where t1 comes fifth. Counting along the stale list of tree 0
  // would have given it 3.
  EXPECT_EQ(t1->serial, 4);
  EXPECT_NE(read_file(m_root / "physic" / "phy_tree0.txt").find("branch_nodes 0 0 1 2 \n"), std::string::npos);

  Joint loaded;
  int count = 0;
  captured_output([&] { load_checkpoint(m_root, loaded, count); });
  // Compared with a fresh small_state, not with the edited set: n1 must be back at place 1 and the
  // extra cross position gone.
  EXPECT_EQ(state_dump(loaded), state_dump(small_state()));
  captured_output([&] {
    ASSERT_TRUE(Merge_Tree::save_timed((m_root / "res_saved").string(), set, 0));
    ASSERT_TRUE(Merge_Tree::save_timed((m_root / "res_loaded").string(), loaded, 0));
  });
  EXPECT_FALSE(read_file(m_root / "res_saved.swc").empty());
  EXPECT_EQ(read_file(m_root / "res_loaded.swc"), read_file(m_root / "res_saved.swc"));
}

TEST_F(StateFilesTest, LinksToNodesInNoTreeAreReportedAndSavedAsNone) {
  // A partner and an uncounted first-child pointer to nodes outside every
  // tree: not part of any tree, so the save goes on and writes -1.
  Joint set = small_state();
  virtual_node* h0 = set.trees[0].heads[0];
  virtual_node* t1 = set.trees[1].nodes[1];
  h0->partner = make_node(0, 0, 0, 0, {0, 0, 0}, 5);
  // The new node has no parent pointer back to t1, so it does not count as a child and is not
  // numbered.
  t1->left = make_node(0, 0, 1, 1, {10, 2, 0}, 5);
  t1->serial = 2;  // left over from an earlier save: must not be written
  const std::string printed = captured_output([&] {
    EXPECT_TRUE(Joint::save_res_to_file((m_root / "b").string(), (m_root / "n").string(),
                                        (m_root / "o").string(), true, true, true, set));
  });
  EXPECT_NE(printed.find(error_in_line(9325, "Joint::save_res_to_file")), std::string::npos);
  EXPECT_NE(printed.find(error_in_line(9346, "Joint::save_res_to_file")), std::string::npos);
  const std::string nodes = read_file(m_root / "n" / "virtual_nodes.txt");
  // h0 keeps its first child, serial 1, while the partner slot after the two child slots is
  // written as -1.
  EXPECT_NE(nodes.find(" -1 1 -1 -1 -1 0 0 \nhistory: ini 0"), std::string::npos) << nodes;
  EXPECT_NE(nodes.find("\n4 0 -1 1 -1 1 -1 "), std::string::npos) << nodes;
  // The 2 here is t1's true partner n2, which happens to equal the stale serial; the record's own
  // serial, checked above, is 4 again.
  EXPECT_NE(nodes.find(" 3 -1 -1 2 -1 1 0 \nhistory: ini 1 mid 1"), std::string::npos) << nodes;
}

// Sets whose trees the loader could not rebuild: it starts a tree at each
// root record. The save refuses before it writes anything.
TEST_F(StateFilesTest, TreesTheLoaderCannotRebuildAreRefusedBeforeAnyFile) {
  // `spoil` edits the set in memory before the save; `item` is the tail of the one line the save
  // should print.
  struct Case {
    const char* name;
    std::function<void(Joint&)> spoil;
    std::string item;
  };
  const std::vector<Case> cases = {
      {"a record without a head", [](Joint& set) { set.trees.emplace_back(); }, "tree 2 has no head"},
      {"two heads", [](Joint& set) { set.trees[1].heads.push_back(make_node(1, 0, 0, 0, {10, 0, 0}, 1)); },
       "tree 1 has 2 heads"},
      {"a head hanging in another tree",
       [](Joint& set) {
         // n2 has serial 2 in head order, hence "node record 2" in the message once tree 1's head
         // is linked under it.
         virtual_node* n2 = set.trees[0].nodes[2];
         link_left(n2, set.trees[1].heads[0]);
       },
       "the head of tree 1 hangs from node record 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared ahead of the set, so it is constructed before this case's nodes are made and
    // destroyed after the set that points to them.
    ArenaReset reset;
    const fs::path folder = m_root / c.name;
    Joint set = small_state();
    c.spoil(set);
    const std::string node_dir = (folder / "n").string();
    // Starts as true so that a false can only come from the save itself.
    bool saved = true;
    const std::string printed = captured_output([&] {
      saved = Joint::save_res_to_file((folder / "b").string(), node_dir, (folder / "o").string(), true, true,
                                      true, set);
    });
    EXPECT_FALSE(saved);
    // The whole output is compared, so progress lines would fail the case as well; together with
    // the missing folder this shows the refusal comes first.
    EXPECT_EQ(printed, error_in_line(9300, "Joint::save_res_to_file") +
                           (fs::path(node_dir) / "virtual_nodes.txt").string() + ": " + c.item + "\n");
    EXPECT_FALSE(fs::exists(folder));
  }
}

TEST_F(StateFilesTest, UnwritableFolderGivesFalseWithItsLine) {
  // A plain file takes the place of a parent folder, so the node folder below it cannot be made.
  write_file(m_root / "blocker", "a file where a folder should be");
  const std::string node_dir = (m_root / "blocker" / "virtual").string();
  Joint set = small_state();
  const std::string printed = captured_output([&] {
    EXPECT_FALSE(Joint::save_res_to_file((m_root / "b").string(), node_dir, m_root.string(), false, true,
                                         true, set));
  });
  EXPECT_NE(printed.find(node_dir + " cannot be written."), std::string::npos);
  // m_root itself can be written to, so the absent file shows that the save stopped at the node
  // folder instead of going on to the region file.
  EXPECT_FALSE(fs::exists(m_root / "other_infos.txt"));
}

// Each case spoils one item of a saved state; the load names file and item,
// throws, and leaves the target as it was.
TEST_F(StateFilesTest, MalformedFilesThrowNamingFileAndItem) {
  const fs::path tree0 = m_root / "physic" / "phy_tree0.txt";
  const fs::path tree1 = m_root / "physic" / "phy_tree1.txt";
  const fs::path nodes = m_root / "virtual" / "virtual_nodes.txt";
  const fs::path region = m_root / "other_infos.txt";
  const fs::path count_file = m_root / "tree_num.txt";
  // Tail of h0's record, long enough to be found only there; the case that uses it turns the left
  // serial 1 into 7, past the last serial 4.
  const std::string h0_links = "20.0000 -1 1 -1 -1 -1 0 0 \nhistory: ini 0";
  // `spoil` edits files already saved, `line` is the number expected in the error line, and `file`
  // and `item` are what the message must name.
  struct Case {
    const char* name;
    std::function<void()> spoil;
    int line;
    fs::path file;
    std::string item;
  };
  // Oversized counts fail at the first item that is missing: a claim of 2000000000 branches stops
  // at "branch 2 header", after the two real ones. Positions are checked against the point count,
  // so 2 is out of range on a branch of two points. Giving n2 parent -1 makes record 2 a root of
  // tree 0 when tree 1 is due, and giving t1 parent 2 leaves it in no tree, because n2 does not
  // list it as a child.
  const std::vector<Case> cases = {
      {"no tree count file", [&] { fs::remove(count_file); }, 8722, count_file, "cannot be opened"},
      {"negative tree count", [&] { write_file(count_file, "-1\n"); }, 8722, count_file, "tree count"},
      {"branch 1 with header 0", [&] { replace_once(tree0, "\n1 2\n", "\n0 2\n"); }, 8754, tree0,
       "branch 1 header"},
      {"missing keyword", [&] { replace_once(tree0, "branch_nodes 0 0 1 2 \n", ""); }, 8777, tree0,
       "branch 0 branch_nodes"},
      {"negative branch count", [&] { replace_once(tree1, "2\n0 2\n", "-2\n0 2\n"); }, 8744, tree1,
       "branch count"},
      {"huge branch count", [&] { replace_once(tree1, "2\n0 2\n", "2000000000\n0 2\n"); }, 8754, tree1,
       "branch 2 header"},
      {"huge point count", [&] { replace_once(tree1, "2\n0 2\n", "2\n0 2000000000\n"); }, 8763, tree1,
       "branch 0 point 2"},
      {"cross_pos_v past the points", [&] { replace_once(tree1, "cross_pos_v 0 1 ", "cross_pos_v 0 2 "); },
       8803, tree1, "branch 0 cross_pos_v"},
      {"huge box count", [&] { replace_once(region, "intensity 2", "intensity 99999999"); }, 8875, region,
       "range&&intensity box 2"},
      {"link serial past the nodes", [&] { replace_once(nodes, h0_links, "20.0000 -1 7 -1 -1 -1 0 0 \nhistory: ini 0"); },
       8817, nodes, "node record 0 left serial 7"},
      {"record cut short", [&] { replace_once(nodes, "history: ini 1 mid 1 \n", ""); }, 8817, nodes,
       "node record 4 cut short"},
      {"serial not its record number", [&] { replace_once(nodes, "\n1 0 1 1 0 0 0 ", "\n3 0 1 1 0 0 0 "); },
       8817, nodes, "node record 1 has serial 3"},
      {"attachment past the phy_trees", [&] { replace_once(nodes, "\n3 0 -1 0 -1 1 ", "\n3 0 -1 0 -1 2 "); },
       8817, nodes, "node record 3 attachment outside the loaded branches"},
      // A root that does not start the next tree: a second root of tree 0,
      // and a root naming a tree past the next one.
      {"second root of a tree", [&] { replace_once(nodes, " -1 -1 -1 -1 -1 -1 1 -1 -1 4 ", " -1 -1 -1 -1 -1 -1 -1 -1 -1 4 "); },
       8817, nodes, "node record 2 is a root of tree 0 where tree 1 comes next"},
      {"root of a later tree", [&] { replace_once(nodes, "0 -1 1  0.0000 0.0000 0.0000 20.0000 20.0000 20.0000 -1 4 ",
                                                  "0 -1 2  0.0000 0.0000 0.0000 20.0000 20.0000 20.0000 -1 4 "); },
       8817, nodes, "node record 3 is a root of tree 2 where tree 1 comes next"},
      {"record whose parent does not list it", [&] { replace_once(nodes, " 3 -1 -1 2 -1 1 0 \nhistory: ini 1", " 2 -1 -1 2 -1 1 0 \nhistory: ini 1"); },
       8817, nodes, "node record 4 is in no tree"},
      {"no region file", [&] { fs::remove(region); }, 8846, region, "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Joint set = small_state();
    // Saving again in each round rewrites or restores whatever the previous case edited or
    // removed, so each case differs from a good checkpoint by one item.
    save_checkpoint(set, m_root);
    c.spoil();
    // The target holds data already, so a load that changed it before failing would show in the
    // dump; count gets an odd value for the same reason.
    Joint target = small_state();
    const std::string before = state_dump(target);
    int count = -7;
    // The tree count is read before the banner is printed, so the two cases that fail there give
    // the error line alone.
    const std::string loading = c.line == 8722 ? "" : "LOAD TREE \n";
    expect_stage_error([&] { load_checkpoint(m_root, target, count); },
                       loading + error_in_line(c.line, "Joint::load_res_from_file") + c.file.string() +
                           ": " + c.item + "\n");
    EXPECT_EQ(state_dump(target), before);
    EXPECT_EQ(count, -7);
  }
}

TEST_F(StateFilesTest, BranchNodeSerialPastTheNodesThrowsWith908) {
  Joint set = small_state();
  save_checkpoint(set, m_root);
  const fs::path tree0 = m_root / "physic" / "phy_tree0.txt";
  // With five records the serials end at 4, so 9 names none. The file is well formed otherwise,
  // and the failure comes from build_node_relationship, where serials are turned into node links,
  // not from the reading code covered above.
  replace_once(tree0, "branch_nodes 1 0 2 1 ", "branch_nodes 1 0 9 1 ");
  Joint target;
  int count = 0;
  expect_stage_error([&] { load_checkpoint(m_root, target, count); },
                     "LOAD TREE \n" + error_in_line(908, "Joint::build_node_relationship") + "4 9\n" +
                         (m_root / "physic/").string() + "phy_tree0.txt: branch 1 branch_nodes serial 9\n");
  EXPECT_TRUE(target.trees.empty());
}

}  // namespace
