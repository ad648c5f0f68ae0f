/*
 * Checks how two box-shaped patches of fibre trees are joined across a common box face, from
 * finding that face to relinking the nodes. The end-to-end tests put two Joints into a
 * connect_patches record, run combine and inspect the resulting box, trees and pointers; the
 * others drive a single step with small hand-built trees. The record relinks the same nodes the
 * patches hold, so pointers taken before a join are still used to check it afterwards. For the
 * same reason a test that needs untouched nodes has to build new ones. Several expected values are
 * literal printed text, including line numbers in error messages.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "patch_fixtures.h"
#include "test_support/temp_test_folder.h"
#include "utility/console_colors.h"

namespace fs = std::filesystem;

namespace {

using Box = std::vector<Eigen::Vector3d>;

// A file that cannot be opened gives an empty list rather than an error, so a missing output shows
// up as a failed comparison or size check in the caller.
std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class PatchCombinationTest : public JointTest {
protected:
  TempTestFolder m_folder{CurrentTestFolderPrefix("quillmoss_join_")};
};

// ---- two patches end to end ----

TEST_F(PatchCombinationTest, TwoPatchesSharingAFaceBecomeOneTree) {
  const Joint a = low_patch();
  const Joint b = high_patch();
  // The fibre is held as two linked nodes, its head and its tail, so the head's first child is
  // already the far end.
  virtual_node* a_head = a.trees[0].heads[0];
  virtual_node* a_tail = a_head->left;
  virtual_node* b_head = b.trees[0].heads[0];

  Box out{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  std::array<double, 6> face_ranges{};
  int face = -1;
  Joint::connect_patches::compute_ranges(a.ranges, b.ranges, out, face_ranges, face);
  std::vector<virtual_node*> list_a, list_b;
  // Only ends close to the shared face are collected. A's tail at z 497 is 2.5 away from the face
  // at 499.5 and B's head at 501 is 1.5 away, so each list holds exactly one node.
  Joint::connect_patches::collect_boundary_nodes(a.trees, list_a, face, face_ranges);
  Joint::connect_patches::collect_boundary_nodes(b.trees, list_b, face, face_ranges);
  EXPECT_EQ(list_a, std::vector<virtual_node*>{a_tail});
  EXPECT_EQ(list_b, std::vector<virtual_node*>{b_head});

  {  // the cost of the pair, on fresh copies of both patches with B's phy_trees appended
    // Appending shifts the tree indices stored in B's nodes. Doing that to b itself would shift
    // them a second time when combine runs below, hence the separate patches.
    const Joint fresh_a = low_patch();
    const Joint fresh_b = high_patch();
    Joint::connect_patches costs;
    costs.fill(fresh_a, fresh_b);
    // The cost looks up both fibres in skel_a, so B's phy_trees must be appended there before a
    // node of B can be measured.
    costs.append_phy_trees();
    EXPECT_EQ(Joint::compute_distance2(costs, fresh_a.trees[0].heads[0]->left, fresh_b.trees[0].heads[0], false),
              0.0);
  }

  const fs::path debug = m_folder.path();
  // With a debug folder set, combine also writes the boundary nodes of both patches. The file name
  // checked below carries the corners of the joined box cut to whole numbers, so 12.5 becomes 12
  // and 986.5 becomes 986.
  joint_param().debug_dir = debug.string();
  Joint::connect_patches record;
  record.fill(a, b);
  ASSERT_TRUE(record.combine());
  EXPECT_EQ(face, 2);
  EXPECT_EQ(record.ranges_out, (Box{{12.5, 12.5, 12.5}, {499.5, 499.5, 986.5}}));
  // Code 1: B's head hangs below A's tail.
  EXPECT_EQ(a_tail->left, b_head);
  EXPECT_EQ(b_head->parent, a_tail);
  ASSERT_EQ(record.trees_out.size(), 1u);
  EXPECT_EQ(record.trees_out[0].heads[0], a_head);
  // B's only phy_tree had index 0 and now sits behind A's single one, so the node's index becomes
  // 0 + 1.
  EXPECT_EQ(b_head->tree_idx, 1);
  ASSERT_EQ(record.skel_a.phy_trees.size(), 2u);
  EXPECT_EQ(record.skel_a.phy_trees[1].tree_id, 0);  // B's phy_tree keeps its own id
  EXPECT_TRUE(Merge_Tree::check_pair_node(record.trees_out));
  EXPECT_EQ(read_lines(debug / "boundary_nodes_12_12_12T499_499_986.swc"),
            (std::vector<std::string>{"1 0 250 250 497 0 -1", "2 0 250 250 501 0 -1"}));

  Joint joined;
  record.take_result(joined);
  EXPECT_EQ(joined.ranges, record.ranges_out);
  EXPECT_EQ(joined.signalnum, 0);
  EXPECT_TRUE(joined.range_boxes.empty());
  const fs::path res = m_folder.path() / "res";
  // The capture keeps the saver's console output out of the test log. A failed assertion in the
  // lambda leaves only the lambda; the line count below then ends the test if nothing was written.
  captured_output([&] { ASSERT_TRUE(Merge_Tree::save_timed(res.string(), joined, 20)); });
  const std::vector<std::string> lines = read_lines(res.string() + ".swc");
  ASSERT_EQ(lines.size(), 396u);
  int roots = 0;
  // A sample whose parent is -1 is a root, and one joined tree may have just one. The length test
  // comes first because size() - 3 would wrap around on a shorter line.
  for (const std::string& line : lines) roots += line.size() > 3 && line.substr(line.size() - 3) == " -1";
  EXPECT_EQ(roots, 1);
  // Index 197 holds sample 198, the point at z 501 where B's fibre begins. Its parent 197 is the
  // last sample of A's fibre, so the join survives in the saved file.
  EXPECT_EQ(lines[197], "198 0 250 250 501 0 197");
}

TEST_F(PatchCombinationTest, SwappedPatchesJoinTheSameRegionWithCode0) {
  const Joint low = low_patch();
  const Joint high = high_patch();
  virtual_node* low_tail = low.trees[0].heads[0]->left;
  virtual_node* high_head = high.trees[0].heads[0];
  Joint::connect_patches record;
  // Set A is now the upper patch, so the node from A is a head and the one from B is a tail. The
  // upper fibre must still hang below the lower one, and the lower head must still lead the tree.
  record.fill(high, low);
  ASSERT_TRUE(record.combine());
  EXPECT_EQ(record.ranges_out, (Box{{12.5, 12.5, 12.5}, {499.5, 499.5, 986.5}}));
  EXPECT_EQ(low_tail->left, high_head);
  EXPECT_EQ(high_head->parent, low_tail);
  ASSERT_EQ(record.trees_out.size(), 1u);
  EXPECT_EQ(record.trees_out[0].heads[0], low.trees[0].heads[0]);
}

TEST_F(PatchCombinationTest, MovedSetsJoinAndComeBackAfterAFalseCombine) {
  Joint a = low_patch();
  // This box starts at 600 on each axis while the low box ends at 499.5 on x and y, so the two
  // have no face in common and combine has to return false.
  Joint far = build_joint({z_fibre(501, 700)}, {{600, 600, 600}, {700, 700, 700}});
  const std::string a_links = link_dump(a.trees), far_links = link_dump(far.trees);
  Joint::connect_patches record;
  // Both sets are moved into the record, so a and far must not be read until hand_back has
  // returned them.
  record.fill(std::move(a), std::move(far));
  EXPECT_FALSE(record.combine());
  record.hand_back(a, far);
  EXPECT_EQ(link_dump(a.trees), a_links);
  EXPECT_EQ(link_dump(far.trees), far_links);
  EXPECT_EQ(a.ranges, kLowBox);
  // A single phy_tree shows that the failed attempt left none of the other patch's phy_trees
  // behind in A.
  EXPECT_EQ(a.skel.phy_trees.size(), 1u);

  Joint b = high_patch();
  Joint::connect_patches join;
  // The returned set is used for a real join, which proves that it came back complete enough to
  // work with and not merely equal in its printed links.
  join.fill(std::move(a), std::move(b));
  ASSERT_TRUE(join.combine());
  Joint joined;
  std::move(join).take_result(joined);
  EXPECT_EQ(joined.trees.size(), 1u);
  EXPECT_EQ(joined.skel.phy_trees.size(), 2u);
  EXPECT_EQ(joined.ranges[1], Eigen::Vector3d(499.5, 499.5, 986.5));
}

TEST_F(PatchCombinationTest, AppendingShiftsEachOfBsNodesOnceAndLeavesUnsetAttachments) {
  Joint::connect_patches record;
  // Three phy_trees in A make the shift 3. The shared node's attachments 1 and 0 must therefore
  // become 4 and 3, while an attachment of -1 means unset and must stay -1.
  record.skel_a.phy_trees.resize(3);
  record.skel_b.phy_trees.resize(2);
  record.skel_b.phy_trees[1].tree_id = 7;
  virtual_node* shared = make_node(0, 4, 1);
  shared->tree_idx2 = 0;
  virtual_node* loose = make_node(0, 1, -1);  // no first attachment
  virtual_node* plain = make_node(0, 2, 0);
  record.trees_b.resize(2);
  // The shared node is listed in both trees. Its second appearance, at position 1 of tree 1, must
  // be reported in red and skipped, since a second shift would turn 4 into 7.
  record.trees_b[0].nodes = {plain, shared};
  record.trees_b[1].nodes = {loose, shared};
  const std::string printed = captured_output([&] { record.append_phy_trees(); });
  std::ostringstream repeat;
  repeat << red << shared << " 1 1" << reset << "\n";
  EXPECT_EQ(printed, repeat.str());
  EXPECT_EQ(plain->tree_idx, 3);
  EXPECT_EQ(plain->tree_idx2, -1);
  EXPECT_EQ(shared->tree_idx, 4);
  EXPECT_EQ(shared->tree_idx2, 3);
  EXPECT_EQ(loose->tree_idx, -1);
  ASSERT_EQ(record.skel_a.phy_trees.size(), 5u);
  // B's phy_tree 1 lands at index 3 + 1 = 4 and keeps the id it had, so ids are not renumbered
  // along with the indices.
  EXPECT_EQ(record.skel_a.phy_trees[4].tree_id, 7);
}

// ---- the shared face ----

TEST_F(PatchCombinationTest, SharedFaceTable) {
  struct Case {
    const char* name;
    Box a, b;
    int face;
    Box out;
    // Holds a low and high value per axis in the order x, y, z. On the axis of the face the first
    // slot is the face's coordinate and the second is 0, so a z face at 10 between 0..10 boxes
    // gives 0, 10, 0, 10, 10, 0.
    std::array<double, 6> face_ranges;
  };
  const Box unit{{0, 0, 0}, {10, 10, 10}};
  const Box zero{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  const std::vector<Case> cases = {
      {"z, B below", {{0, 0, 10}, {10, 10, 20}}, unit, 2, {{0, 0, 0}, {10, 10, 20}}, {0, 10, 0, 10, 10, 0}},
      {"y, A below", unit, {{0, 10, 0}, {10, 20, 10}}, 1, {{0, 0, 0}, {10, 20, 10}}, {0, 10, 10, 0, 0, 10}},
      {"y, B below", {{0, 10, 0}, {10, 20, 10}}, unit, 1, {{0, 0, 0}, {10, 20, 10}}, {0, 10, 10, 0, 0, 10}},
      {"x, A below", unit, {{10, 0, 0}, {20, 10, 10}}, 0, {{0, 0, 0}, {20, 10, 10}}, {10, 0, 0, 10, 0, 10}},
      {"no shared face", unit, {{10, 10, 10}, {20, 20, 20}}, -1, zero, {0, 0, 0, 0, 0, 0}},
      {"overlap without equal extents", unit, {{5, 0, 5}, {15, 12, 15}}, -1, zero, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs start from known values because a pair without a shared face must leave zeros
    // and -1 in them.
    Box out = zero;
    std::array<double, 6> face_ranges{};
    int face = -1;
    // The result is true even when no face is shared; a caller has to look at face, where -1 means
    // none.
    EXPECT_TRUE(Joint::connect_patches::compute_ranges(c.a, c.b, out, face_ranges, face));
    EXPECT_EQ(face, c.face);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(face_ranges, c.face_ranges);
  }
}

TEST_F(PatchCombinationTest, BoxesEqualOnTwoAxesButApartThrowAfterTheirRegions) {
  struct Case {
    Box b;
    int line;
    const char* region_b;
  };
  const Box a{{0, 0, 0}, {10, 10, 10}};
  // Each axis has its own error line: 37 for z, 74 for y and 114 for x. A box compared with itself
  // matches on all axes and reports 37, so z is tried before the others.
  const std::vector<Case> cases = {{{{0, 0, 20}, {10, 10, 30}}, 37, "0 0 20 10 10 30"},
                                   {{{0, 20, 0}, {10, 30, 10}}, 74, "0 20 0 10 30 10"},
                                   {{{20, 0, 0}, {30, 10, 10}}, 114, "20 0 0 30 10 10"},
                                   {a, 37, "0 0 0 10 10 10"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Box out{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    std::array<double, 6> face_ranges{};
    int face = -1;
    expect_stage_error(
        [&] { Joint::connect_patches::compute_ranges(a, c.b, out, face_ranges, face); },
        std::string("0 0 0 10 10 10\n") + c.region_b + "\n" +
            error_in_line(c.line, "Joint::connect_patches::compute_ranges"));
  }
}

TEST_F(PatchCombinationTest, NearFaceTable) {
  // Face on z at 499.5; the other faces at 12.5 and 499.5 on x and y.
  const std::array<double, 6> r{12.5, 499.5, 12.5, 499.5, 499.5, 0};
  struct Case {
    Eigen::Vector3d pos, pos2;
    bool near;
  };
  const Eigen::Vector3d unset(kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate);
  // A node is near when pos or pos2 lies less than 20 from the face and no other face is closer.
  // In the third case x = 14 is 1.5 from the side at 12.5 but z = 497 is 2.5 from the shared face,
  // so the node belongs to the side.
  const std::vector<Case> cases = {
      {{250, 250, 497}, unset, true},     // 2.5 from the face
      {{250, 250, 479}, unset, false},    // 20.5: not nearer than 20
      {{14, 250, 497}, unset, false},     // nearer to the x face
      {unset, {250, 250, 498}, true},     // pos2 alone
      {{250, 250, 470}, {250, 250, 498}, true},
  };
  for (const Case& c : cases) {
    virtual_node n;
    n.pos = c.pos;
    n.pos2 = c.pos2;
    EXPECT_EQ(Joint::check_node_near_face(&n, 2, r), c.near) << c.pos.transpose() << " / " << c.pos2.transpose();
  }
}

// ---- the joining cost ----

// An end node at `end` whose fibre leaves it in direction `dir` (ten points
// inward on one branch of phy_tree `tree`), as a tail (with a parent) or as a
// head (with a first child).
virtual_node* fibre_end(Joint::connect_patches& record, int tree, const Eigen::Vector3d& end,
                        const Eigen::Vector3d& dir, bool tail) {
  // Grows the list only when needed, so fibres added earlier to the same record keep their place
  // and their indices.
  if (record.skel_a.phy_trees.size() <= static_cast<std::size_t>(tree))
    record.skel_a.phy_trees.resize(tree + 1);
  branch b;
  b.pts.resize(3, 10);
  // Column 0 is the end itself and the columns run back into the fibre, so dir points out of the
  // fibre. An end at x = 4 with dir -x has its last point at 4 + 9 = 13.
  for (int k = 0; k < 10; ++k) b.pts.col(k) = end - k * dir;
  record.skel_a.phy_trees[tree].branches = {b};
  // The two nodes refer to points 0 and 9 of branch 0, the ends of the run. The cost needs such a
  // linked neighbour to know which stretch of the branch belongs to the end.
  virtual_node* n = make_node(0, 0, tree);
  virtual_node* inner = make_node(0, 9, tree);
  n->pos = end;
  inner->pos = b.pts.col(9);
  if (tail)
    link_left(inner, n);
  else
    link_left(n, inner);
  return n;
}

TEST_F(PatchCombinationTest, JoiningCostTable) {
  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0);
  // The cost grows with the angle by which two ends miss facing each other, 30 times that angle
  // over 3.1415. A right angle gives about 15.
  const double perpendicular = 30 * (1 - (3.1415 - M_PI / 2) / 3.1415);
  // Directions with dot product 0.7 are 2.346 radians away from directly opposed, which gives 30 *
  // 2.346 / 3.1415, about 22.4.
  const double dot07 = 30 * (1 - (3.1415 - std::acos(-0.7)) / 3.1415);
  struct Case {
    const char* name;
    Eigen::Vector3d b_pos, dir_a, dir_b;
    double cost;
  };
  // Distance decides first. At 1.5 the direction does not matter and the cost is 0, at 4 the angle
  // counts, and at 9 even perfectly opposed ends cost 1000. Ends that point the same way at 4 also
  // get 1000 instead of the 30 the angle formula would give.
  const std::vector<Case> cases = {
      {"1.5 apart, same direction", {1.5, 0, 0}, x, x, 0.0},
      {"4 apart, opposed", {4, 0, 0}, x, -x, 0.0},
      {"4 apart, perpendicular", {4, 0, 0}, x, y, perpendicular},
      {"4 apart, dot 0.7", {4, 0, 0}, x, {0.7, std::sqrt(0.51), 0}, dot07},
      {"4 apart, same direction", {4, 0, 0}, x, x, 1000.0},
      {"6 apart, facing", {6, 0, 0}, x, -x, 0.0},
      {"9 apart, opposed", {9, 0, 0}, x, -x, 1000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Joint::connect_patches record;
    virtual_node* a = fibre_end(record, 0, {0, 0, 0}, c.dir_a, true);
    virtual_node* b = fibre_end(record, 1, c.b_pos, c.dir_b, false);
    EXPECT_NEAR(Joint::compute_distance2(record, a, b, false), c.cost, 1e-9);
  }
  EXPECT_NEAR(perpendicular, 15.0, 0.01);
  EXPECT_NEAR(dot07, 22.4, 0.01);
}

TEST_F(PatchCombinationTest, CostMatrixHoldsThePairCostsInItsCornerAnd40Elsewhere) {
  Joint::connect_patches record;
  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0);
  const std::vector<virtual_node*> list_a{fibre_end(record, 0, {0, 0, 0}, x, true),
                                          fibre_end(record, 1, {0, 50, 0}, y, false),
                                          fibre_end(record, 2, {0, 100, 0}, x, true)};
  // Each end of B lies 4 from one end of A and at least 40 from the others. The first such pair is
  // opposed and costs 0, the second is perpendicular and costs about 15.
  const std::vector<virtual_node*> list_b{fibre_end(record, 3, {4, 0, 0}, -x, false),
                                          fibre_end(record, 4, {0, 54, 0}, x, true)};
  Eigen::MatrixXd cost;
  record.cost_matrix(list_a, list_b, cost);
  // The matrix is square with one row and column for each end of either list, here 3 + 2 = 5. The
  // cells outside the 3 by 2 corner are dummies, which let an end remain without a partner.
  ASSERT_EQ(cost.rows(), 5);
  ASSERT_EQ(cost.cols(), 5);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      EXPECT_EQ(cost(i, j), i < 3 && j < 2 ? Joint::compute_distance2(record, list_a[i], list_b[j], false) : 40.0)
          << i << "," << j;
  EXPECT_EQ(cost(0, 0), 0.0);
  EXPECT_NEAR(cost(1, 1), 15.0, 0.01);
}

TEST_F(PatchCombinationTest, EndWithoutSegmentCosts1000AndUnsetPositionsThrow) {
  Joint::connect_patches record;
  virtual_node* a = fibre_end(record, 0, {0, 0, 0}, {1, 0, 0}, true);
  // At 1.5 apart two proper fibre ends would cost 0, so the 1000 comes from the missing segment
  // alone.
  virtual_node* b = make_node(0, 0, 1);  // a lone head: no segment
  b->pos = {1.5, 0, 0};
  EXPECT_EQ(Joint::compute_distance2(record, a, b, false), 1000.0);

  // A node fresh from its constructor has no position set. The two calls expect different lines,
  // which tells whether the first or the second node was at fault.
  virtual_node unset;
  expect_stage_error([&] { Joint::compute_distance2(record, &unset, b, false); },
                     error_in_line(3727, "Joint::compute_distance2"));
  expect_stage_error([&] { Joint::compute_distance2(record, a, &unset, false); },
                     error_in_line(3732, "Joint::compute_distance2"));
}

TEST_F(PatchCombinationTest, OpposedEndsWhoseDotRoundsPastMinusOneCost0) {
  // Directions whose computed dot product falls just below -1 would make acos
  // NaN; look for such a pair among a few slanted fibres.
  bool found = false;
  // Whether the product of two unit vectors rounds below -1 depends on the exact digits of the
  // direction, so the slant changes with k until a case turns up.
  for (int k = 1; k < 200 && !found; ++k) {
    Joint::connect_patches record;
    const Eigen::Vector3d dir = Eigen::Vector3d(1, 0.013 * k, 0.007 * k + 0.3).normalized();
    virtual_node* a = fibre_end(record, 0, {0, 0, 0}, dir, true);
    virtual_node* b = fibre_end(record, 1, 3 * dir, -dir, false);
    const Eigen::Matrix3Xd run_a = record.skel_a.phy_trees[0].branches[0].pts;
    const Eigen::Matrix3Xd run_b = record.skel_a.phy_trees[1].branches[0].pts;
    // Uses the same direction function on the stored runs as a filter; a pair at or above -1 would
    // not exercise the rounding case.
    if (Joint::run_direction(run_a).dot(Joint::run_direction(run_b)) >= -1.0) continue;
    found = true;
    // A NaN cost would fail here, because NaN compares unequal to every number.
    EXPECT_EQ(Joint::compute_distance2(record, a, b, false), 0.0);
  }
  // Without this check the test would pass silently if no direction produced the rounding case.
  ASSERT_TRUE(found);
}

TEST_F(PatchCombinationTest, DebugCostWritesBothRunsIntoTheDebugFolder) {
  Joint::connect_patches record;
  virtual_node* a = fibre_end(record, 0, {0, 0, 0}, {1, 0, 0}, true);
  virtual_node* b = fibre_end(record, 1, {4, 0, 0}, {-1, 0, 0}, false);
  Joint::compute_distance2(record, a, b, true);  // no debug folder: nothing written
  joint_param().debug_dir = m_folder.path().string();
  Joint::compute_distance2(record, a, b, true);
  const std::vector<std::string> run_a = read_lines(m_folder.path() / "0.obj");
  const std::vector<std::string> run_b = read_lines(m_folder.path() / "1.obj");
  // One vertex line is written per point of the run, starting at the end node, so A's run goes
  // from 0 to -9 and B's from 4 to 13.
  ASSERT_EQ(run_a.size(), 10u);
  EXPECT_EQ(run_a[0], "v 0 0 0");
  EXPECT_EQ(run_a[9], "v -9 0 0");
  ASSERT_EQ(run_b.size(), 10u);
  EXPECT_EQ(run_b[9], "v 13 0 0");
}

// ---- linking two nodes ----

// Two small trees: P = p0 - p1 - p2 and Q = q0 - q1 - q2 (counted series).
struct TwoSeries {
  std::vector<virtual_node*> p, q;
  TwoSeries() {
    for (int i = 0; i < 3; ++i) {
      p.push_back(make_node(0, i, 0));
      q.push_back(make_node(0, i, 1));
    }
    link_series(p);
    link_series(q);
  }
  // A join record with P as set A's tree and Q as set B's.
  Joint::connect_patches as_patches() const {
    Joint::connect_patches record;
    // The trees refer to the nodes of this struct instead of duplicating them, so a test can check
    // links through p and q after the record has changed them.
    record.trees_a = {virtual_tree(p[0])};
    record.trees_b = {virtual_tree(q[0])};
    // Each tree starts with only its head known; this step gathers the nodes reachable from it,
    // which the pairing relies on to tell which tree an end lies in.
    Joint::Update_tree_nodes(record.trees_a, "");
    Joint::Update_tree_nodes(record.trees_b, "");
    return record;
  }
};

TEST_F(PatchCombinationTest, LinkCodes) {
  {  // 0: p is a head, q has a parent
    TwoSeries s;
    // The code tells the caller which side moved: 0 puts p below q, 1 puts q below p, 2 turns one
    // series round first, 3 joins two heads, and -1 means nothing was changed.
    const Joint::link_result r = Joint::connect_nodes(s.p[0], s.q[2]);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(s.q[2]->left, s.p[0]);
    EXPECT_EQ(s.p[0]->parent, s.q[2]);
  }
  {  // 1: p has a parent, q is a head
    TwoSeries s;
    EXPECT_EQ(Joint::connect_nodes(s.p[2], s.q[0]).code, 1);
    EXPECT_EQ(s.p[2]->left, s.q[0]);
    EXPECT_EQ(s.q[0]->parent, s.p[2]);
  }
  {  // 2: both have parents; P is re-rooted at p2 and hangs under q2
    TwoSeries s;
    // A node has one parent, so p2 can only hang under q2 once its own chain is reversed. The
    // order p0, p1, p2 becomes p2, p1, p0, and p0 ends up as the last node with an empty first
    // slot.
    EXPECT_EQ(Joint::connect_nodes(s.p[2], s.q[2]).code, 2);
    EXPECT_EQ(s.q[2]->left, s.p[2]);
    EXPECT_EQ(s.p[2]->parent, s.q[2]);
    EXPECT_EQ(s.p[2]->left, s.p[1]);
    EXPECT_EQ(s.p[1]->parent, s.p[2]);
    EXPECT_EQ(s.p[1]->left, s.p[0]);
    EXPECT_EQ(s.p[0]->parent, s.p[1]);
    EXPECT_EQ(s.p[0]->left, nullptr);
  }
  {  // 2 with the roles swapped: p lies on a side series, q's series has a head
    TwoSeries s;
    virtual_node* side = make_node(1, 1, 0);
    // The side node's series begins at a branching of P and not at P's head, so it cannot be
    // reversed up to a root. Q is turned round instead and hung below the side node.
    link_right(s.p[1], side);
    EXPECT_EQ(Joint::connect_nodes(side, s.q[2]).code, 2);
    EXPECT_EQ(side->left, s.q[2]);
    EXPECT_EQ(s.q[2]->parent, side);
    EXPECT_EQ(s.q[2]->left, s.q[1]);
    EXPECT_EQ(s.q[0]->parent, s.q[1]);
  }
  {  // -1: neither series starts at a head
    TwoSeries s;
    virtual_node* ps = make_node(1, 1, 0);
    virtual_node* qs = make_node(1, 1, 1);
    link_right(s.p[1], ps);
    link_right(s.q[1], qs);
    // The links are dumped before the call because a refusal must leave both trees exactly as they
    // were.
    const std::string before = link_dump(std::vector<virtual_node*>{s.p[0], s.q[0]});
    EXPECT_EQ(Joint::connect_nodes(ps, qs).code, -1);
    EXPECT_EQ(link_dump(std::vector<virtual_node*>{s.p[0], s.q[0]}), before);
  }
  {  // 3: two heads; Q's main series turns round, q2 leads
    TwoSeries s;
    const Joint::link_result r = Joint::connect_nodes(s.p[0], s.q[0]);
    EXPECT_EQ(r.code, 3);
    // The joined order is q2, q1, q0, p0, p1, p2. The former head q0 is now in the middle, so the
    // new leader has to be passed back in the result for the caller to record.
    EXPECT_EQ(r.head, s.q[2]);
    EXPECT_EQ(s.q[2]->parent, nullptr);
    EXPECT_EQ(s.q[2]->left, s.q[1]);
    EXPECT_EQ(s.q[1]->left, s.q[0]);
    EXPECT_EQ(s.q[0]->parent, s.q[1]);
    EXPECT_EQ(s.q[0]->left, s.p[0]);
    EXPECT_EQ(s.p[0]->parent, s.q[0]);
  }
  {  // a stale first slot counts as free
    TwoSeries s;
    virtual_node* stranger = make_node(5, 5, 2);
    s.q[2]->left = stranger;  // stranger's parent is not q2
    EXPECT_EQ(Joint::connect_nodes(s.p[2], s.q[2]).code, 2);
    EXPECT_EQ(s.q[2]->left, s.p[2]);
  }
}

TEST_F(PatchCombinationTest, LinksThatWouldOverwriteACountedChildAreRefusedUnchanged) {
  struct Case {
    const char* name;
    std::function<std::pair<virtual_node*, virtual_node*>(TwoSeries&)> setup;
    std::string printed;
  };
  // Fills both child slots of n with counted children.
  auto fill_slots = [](virtual_node* n) {
    // A child counts only if its parent pointer leads back to this node. A counted first child is
    // kept, so filling the slots does not itself overwrite a link.
    if (!Joint::node_left_child(n)) link_left(n, make_node(7, 1, 9));
    link_right(n, make_node(8, 1, 9));
  };
  const std::vector<Case> cases = {
      {"full target of a re-rooted p",
       [&](TwoSeries& s) {
         fill_slots(s.q[2]);
         return std::make_pair(s.p[2], s.q[2]);
       },
       error_in_line(6787, "Joint::connect_nodes")},
      {"full target of a re-rooted q",
       [&](TwoSeries& s) {
         virtual_node* side = make_node(1, 1, 0);
         link_right(s.p[1], side);
         fill_slots(side);
         return std::make_pair(side, s.q[2]);
       },
       error_in_line(6810, "Joint::connect_nodes")},
      {"full q under a head p",
       [&](TwoSeries& s) {
         fill_slots(s.q[2]);
         return std::make_pair(s.p[0], s.q[2]);
       },
       ""},
      {"two heads, q's walk stops at a counted right child",
       [&](TwoSeries& s) {
         virtual_node* owner = make_node(6, 0, 2);
         // The link makes owner the parent of q1, yet q0's first slot still points to q1. The
         // chain from q0 therefore no longer consists of matching parent and child links.
         link_left(owner, s.q[1]);  // q0's first slot is now stale
         link_right(s.q[1], make_node(6, 3, 2));
         return std::make_pair(s.p[0], s.q[0]);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TwoSeries s;
    const auto [p, q] = c.setup(s);
    const std::vector<virtual_node*> roots{s.p[0], s.q[0], p, q};
    // Taken after the setup, so the filled slots and the stale pointer are part of the state that
    // the refused link must preserve.
    const std::string before = link_dump(roots);
    Joint::link_result r;
    EXPECT_EQ(captured_output([&] { r = Joint::connect_nodes(p, q); }), c.printed);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(link_dump(roots), before);
  }
}

// ---- pairing ----

// A U-shaped fibre in the x-z plane at y = 50: from (x0, 50, z_face) away from
// the face to z_far, across to x1 and back to (x1, 50, z_face).
Eigen::MatrixXd u_fibre(int x0, int x1, int z_face, int z_far) {
  // The sign lets one function build a U on either side of a face: 98 to 60 walks down and 102 to
  // 140 walks up. The crossing only counts upwards, so x0 has to be below x1.
  const int step = z_far > z_face ? 1 : -1;
  std::vector<Eigen::Vector3d> points;
  for (int z = z_face; z != z_far; z += step) points.emplace_back(x0, 50, z);
  for (int x = x0; x < x1; ++x) points.emplace_back(x, 50, z_far);
  // The two loops before stop short of their corner, so neither corner point is repeated. This one
  // runs one step past z_face in order to include it; u_fibre(40, 60, 98, 60) gives 38 + 20 + 39 =
  // 97 points.
  for (int z = z_far; z != z_face - step; z -= step) points.emplace_back(x1, 50, z);
  return chain_table(points);
}

TEST_F(PatchCombinationTest, EndsOfOneTreeAreNeverLinkedTogether) {
  // Both ends of A's U face both ends of B's U across z = 100. The first pass
  // links one pair; after it the other pair lies in one tree and stays apart.
  const Joint a = build_joint({u_fibre(40, 60, 98, 60)}, {{0, 0, 0}, {100, 100, 100}});
  // The ends at z 98 and 102 are 4 apart and opposed, so the pairs at x 40 and x 60 both cost 0.
  // Cost alone would allow both links, and the second would close a ring.
  const Joint b = build_joint({u_fibre(40, 60, 102, 140)}, {{0, 0, 100}, {100, 100, 200}});
  virtual_node* a_head = a.trees[0].heads[0];
  virtual_node* a_tail = a_head->left;
  virtual_node* b_head = b.trees[0].heads[0];
  virtual_node* b_tail = b_head->left;
  Joint::connect_patches record;
  record.fill(a, b);
  ASSERT_TRUE(record.combine());
  // Two heads joined (code 3): B's far end leads the joined tree.
  ASSERT_EQ(record.trees_out.size(), 1u);
  // B's fibre is reversed, so the order from the new head is B's tail, B's head, A's head, A's
  // tail.
  EXPECT_EQ(record.trees_out[0].heads[0], b_tail);
  EXPECT_EQ(b_head->left, a_head);
  EXPECT_EQ(Joint::node_left_child(a_tail), nullptr);
  EXPECT_EQ(record.trees_out[0].nodes.size(), 4u);
}

TEST_F(PatchCombinationTest, TwoEmptyPatchesJoin) {
  Joint a, b;
  a.ranges = kLowBox;
  b.ranges = kHighBox;
  Joint::connect_patches record;
  record.fill(a, b);
  // The boxes share a face, so the join succeeds without any tree, and the joined box must still
  // be computed.
  EXPECT_TRUE(record.combine());
  EXPECT_TRUE(record.trees_out.empty());
  EXPECT_EQ(record.ranges_out[1], Eigen::Vector3d(499.5, 499.5, 986.5));
}

TEST_F(PatchCombinationTest, TwoHeadsLinkedInAPassGiveTheNewHeadItsTree) {
  TwoSeries s;
  Joint::connect_patches record = s.as_patches();
  // One end on each side needs a 2 by 2 matrix, one real cell and the rest dummies at 40, the same
  // layout that cost_matrix builds.
  Eigen::MatrixXd cost = Eigen::MatrixXd::Constant(2, 2, 40.0);
  cost(0, 0) = 0.0;
  record.connect_boundary_nodes({s.p[0]}, {s.q[0]}, cost);
  ASSERT_EQ(record.trees_out.size(), 1u);
  // The tree must be recorded under q2, the head that linking two heads produces. Were p0 or q0
  // kept as its head, the node list below would miss part of the six nodes.
  EXPECT_EQ(record.trees_out[0].heads[0], s.q[2]);
  EXPECT_EQ(record.trees_out[0].nodes.size(), 6u);
  for (virtual_node* n : record.trees_out[0].nodes) EXPECT_EQ(n->tree_id, 0);
}

TEST_F(PatchCombinationTest, PairsCostingMoreThanTheDummiesStayApart) {
  TwoSeries s;
  Joint::connect_patches record = s.as_patches();
  Eigen::MatrixXd cost = Eigen::MatrixXd::Constant(2, 2, 40.0);
  // 22.4 is below the dummy value, and taking the pair would total 22.4 + 40 = 62.4 against 80 for
  // two dummies. The ends must stay apart all the same, so being cheaper than a dummy is not
  // enough for a link.
  cost(0, 0) = 22.4;
  record.connect_boundary_nodes({s.p[2]}, {s.q[0]}, cost);
  EXPECT_EQ(record.trees_out.size(), 2u);
  EXPECT_EQ(s.p[2]->left, nullptr);
  EXPECT_EQ(s.q[0]->parent, nullptr);
}

}  // namespace
