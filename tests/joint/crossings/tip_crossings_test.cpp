// Tip crossings: the pairing rule, the fork and crossing forms of the x
// re-pairing, the self-crossing checks and the crossing kinds on real trees.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fork_fixtures.h"
#include "joint/geometry/crossing_arms.h"
#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class TipCrossingTest : public JointTest {};

Joint indexed(const std::vector<Eigen::MatrixXd>& tables) {
  Joint set = build_joint(tables);
  for (const virtual_tree& tree : set.trees) Merge_Tree::insert_tree_nodes(set.skel, tree);
  EXPECT_TRUE(Joint::combine_data_new(set));
  return set;
}

virtual_node* main_tail(const virtual_tree& tree) { return Merge_Tree::series_tail(tree.heads[0]); }

TEST_F(TipCrossingTest, PairingRuleTakesTheLargerSumOnlyWithBothScoresPositive) {
  struct Case {
    double xu, yv, xv, yu;
    int choice;
  };
  const Case cases[] = {
      {0.3, 0.2, 0.4, -0.1, 0},   // 0.5 against 0.3: the first pairing, both positive
      {0.3, -0.2, 0.4, -0.1, -1},  // the second pairing wins and fails on s(Y,U)
      {0.1, 0.1, 0.5, 0.2, 1},
      {0.2, 0.2, 0.2, 0.2, 1},  // a tie goes to the second pairing
      {0.0, 0.9, 0.0, 0.0, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(crossing_pairing(c.xu, c.xv, c.yu, c.yv), c.choice) << c.xu << " " << c.yv;
}

TEST_F(TipCrossingTest, ForkFormGivesTheTwinTheFirstArmAndTheForkKeepsItsSecond) {
  virtual_node* top = make_node(0, 0);
  virtual_node* h = make_node(0, 1);
  virtual_node* first = make_node(0, 2);
  virtual_node* second = make_node(1, 0);
  virtual_node* t = make_node(2, 5, 1);
  virtual_node* t_parent = make_node(2, 0, 1);
  link_left(top, h);
  link_left(h, first);
  link_right(h, second);
  link_left(t_parent, t);
  t->tree_id = 1;
  Joint::update_x_cross(t, h, 0);
  virtual_node* twin = t->left;
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->parent, t);
  EXPECT_EQ(counted_left(twin), first);
  EXPECT_EQ(counted_left(h), second);
  EXPECT_EQ(h->right, nullptr);
  EXPECT_TRUE(h->cross_twin && twin->cross_twin);
  EXPECT_EQ(h->partner, twin);
  EXPECT_EQ(twin->partner, h);
  EXPECT_EQ(twin->tree_id, 1);
}

TEST_F(TipCrossingTest, ChoicesNoCallerPassesThrowBeforeAnyCopy) {
  virtual_node* h = make_node(0, 1);
  link_left(h, make_node(0, 2));
  link_right(h, make_node(1, 0));
  virtual_node* t = make_node(2, 5);
  const std::string before = link_dump(std::vector<virtual_node*>{h, t});
  Joint set;
  expect_stage_error([&] { Joint::update_x_cross(t, h, 2); }, error_in_line(11465, "Joint::update_x_cross"));
  expect_stage_error([&] { Joint::update_x_cross(t, h, counted_left(h), 3, set, {}); },
                     error_in_line(11632, "Joint::update_x_cross"));
  expect_stage_error([&] { Joint::search_x_structure(t, h, h, set, 3); },
                     error_in_line(10946, "Joint::search_x_structure"));
  expect_stage_error([&] { Joint::search_x_structure(t, h, set, 2, {}); },
                     error_in_line(10755, "Joint::search_x_structure"));
  EXPECT_EQ(link_dump(std::vector<virtual_node*>{h, t}), before);
}

TEST_F(TipCrossingTest, CrossingFormRefusesAPathChildTheForkDoesNotHold) {
  virtual_node* d = make_node(0, 1);
  link_left(make_node(0, 0), d);
  link_left(d, make_node(0, 2));
  link_right(d, make_node(1, 0));
  virtual_node* stranger = make_node(3, 0);
  virtual_node* t = make_node(2, 5);
  Joint set;
  const std::string before = link_dump(std::vector<virtual_node*>{d, t, stranger});
  bool changed = true;
  const std::string out = captured_output([&] { changed = Joint::update_x_cross(t, d, stranger, 0, set, {}); });
  EXPECT_FALSE(changed);
  EXPECT_EQ(out, error_in_line(11486, "Joint::update_x_cross"));
  const Eigen::Matrix3Xd run = Eigen::Matrix3Xd::Zero(3, 2);
  const std::string out2 =
      captured_output([&] { changed = Joint::process_x_with_cross_node(set, t, d, stranger, run, run, {}); });
  EXPECT_FALSE(changed);
  EXPECT_EQ(out2, error_in_line(8690, "Joint::process_x_with_cross_node"));
  expect_stage_error([&] { Joint::update_x_cross(t, d, stranger, 1, set, {}); },
                     error_in_line(11626, "Joint::update_x_cross"));
  EXPECT_EQ(link_dump(std::vector<virtual_node*>{d, t, stranger}), before);
}

TEST_F(TipCrossingTest, SelfCrossingFormsRefuseWithoutChange) {
  // Trunk on x with forks at 10 and 20 (arms on +y and -y).
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i <= 30; ++i) {
    pts.push_back({double(i), 0, 0});
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= 10; ++k) {
    pts.push_back({10, double(k), 0});
    parents.push_back(k == 1 ? 11 : 31 + k - 1);
  }
  for (int k = 1; k <= 10; ++k) {
    pts.push_back({20, -double(k), 0});
    parents.push_back(k == 1 ? 21 : 41 + k - 1);
  }
  Joint set = indexed({swc_table(pts, parents)});
  std::vector<virtual_node*> forks;
  for (virtual_node* n : set.trees[0].nodes)
    if (counted_right(n) != nullptr) forks.push_back(n);
  ASSERT_EQ(forks.size(), 2u);
  virtual_node* a = forks[0]->pos.x() == 10 ? forks[0] : forks[1];
  virtual_node* b = a == forks[0] ? forks[1] : forks[0];
  virtual_node* tip = Merge_Tree::side_series_tail(a);
  const std::string before = link_dump(set.trees);
  // Exactly x_cross_dist apart is not close enough.
  joint_param().x_cross_dist = {10.0, 5.0};
  EXPECT_EQ(Joint::search_x_structure(tip, a, b, set, 0), -1);
  EXPECT_EQ(link_dump(set.trees), before);
  Joint::update_x_cross_self(tip, a, b, 4);
  EXPECT_EQ(link_dump(set.trees), before);
  // The t of the mode form must be a child of a.
  const std::string out = captured_output([&] { EXPECT_FALSE(Joint::search_x_structure(Merge_Tree::side_series_tail(b), a, set, 0, {0})); });
  EXPECT_EQ(out, error_in_line(10559, "Joint::search_x_structure"));
  // A series that t does not end cannot be turned: a broken call throws before any copy.
  expect_stage_error([&] { Joint::update_x_cross_self(tip, b, a, 2); },
                     error_in_line(11743, "Joint::update_x_cross_self"));
  EXPECT_EQ(link_dump(set.trees), before);
}

// Each node of a tree's list in exactly that tree, heads parentless, partners mutual.
void expect_sound_set(Joint& set, const std::vector<virtual_node*>& earlier = {}) {
  Joint::remove_merged_trees(set.trees);
  Joint::Update_all_nodes(set.trees, "");
  std::map<const virtual_node*, int> owner;
  for (std::size_t i = 0; i < set.trees.size(); ++i) {
    ASSERT_EQ(set.trees[i].heads.size(), 1u);
    EXPECT_EQ(set.trees[i].heads[0]->parent, nullptr);
    for (const virtual_node* n : set.trees[i].nodes) {
      EXPECT_EQ(owner.count(n), 0u) << "node in two trees";
      owner[n] = static_cast<int>(i);
      EXPECT_EQ(n->tree_id, static_cast<int>(i));
      if (n->partner != nullptr) {
        EXPECT_EQ(n->partner->partner, n);
      }
    }
  }
  for (const virtual_node* n : earlier) EXPECT_EQ(owner.count(n), 1u) << "node in no tree";
  expect_every_node_written(set);
}

// Tree 0 (big) a rod far off whose tail is a copy twin of `partner`.
void twin_tip_of(Joint& set, virtual_node* partner) {
  virtual_node* tip = main_tail(set.trees[0]);
  tip->copy_twin = true;
  tip->partner = partner;
  partner->partner = tip;
}

TEST_F(TipCrossingTest, DirectlyKindHangsAHeadOfAnotherTreeOnTheTip) {
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({32, 0, 0}, {1, 0, 0}, 10)});
  virtual_node* tip = main_tail(set.trees[0]);
  virtual_node* head = set.trees[1].heads[0];
  virtual_node* head_next = counted_left(head);
  EXPECT_EQ(Joint::check_insert_directly(tip, set, {0}), 1);
  EXPECT_EQ(tip->left, head);
  EXPECT_EQ(head->parent, tip);
  EXPECT_EQ(counted_left(head), head_next);  // no reversal
  expect_sound_set(set);
  EXPECT_EQ(set.trees.size(), 1u);
}

TEST_F(TipCrossingTest, DirectlyKindOnATwinKeepsTheSideSubtreeOfTheMetRoot) {
  // Tree 1's root is a middle node whose first child is the leaf S and whose
  // second child leads the rest of the rod: the climb from S turns the root
  // under S, and its side subtree stays in the tree.
  Joint set = indexed({rod_table({0, 50, 0}, {1, 0, 0}, 30), rod_table({40, 0, 0}, {1, 0, 0}, 10)});
  branch& rod = set.skel.phy_trees[1].branches[0];
  virtual_node* root = Joint::create_middle_node(set, 0, 5, set.skel.phy_trees[1].branches, rod.pts.col(5));
  ASSERT_NE(root, nullptr);
  Joint::Update_all_nodes(set.trees, "");
  ASSERT_EQ(set.trees[1].heads[0], root);
  virtual_node* s = counted_left(root);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(counted_right(root), nullptr);
  ASSERT_EQ(counted_left(s), nullptr);
  twin_tip_of(set, s);
  const std::vector<virtual_node*> earlier = all_tree_nodes(set);
  EXPECT_EQ(Joint::check_insert_directly(main_tail(set.trees[0]), set, {0}), 1);
  expect_sound_set(set, earlier);
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(written_line_count(set), 29u + 9u);
}

TEST_F(TipCrossingTest, DirectlyKindOnATwinLeafOfAHeadsSeriesRegistersNoTreeTwice) {
  // S ends the main series of tree 1, whose fork leans forward (its head
  // scores above 0 toward its first child): the whole of tree 1 turns under
  // the tip once, and no record is made for its old head.
  Joint set = indexed({rod_table({0, 100, 0}, {1, 0, 0}, 30), trunk_table(41, {{20, {1, 1, 0}, 15}})});
  virtual_node* head = set.trees[1].heads[0];
  ASSERT_GT(Joint::check_direction_with_score(set.skel, head, 1), 0);
  virtual_node* s = main_tail(set.trees[1]);
  virtual_node* tip = main_tail(set.trees[0]);
  twin_tip_of(set, s);
  const std::vector<virtual_node*> earlier = all_tree_nodes(set);
  const std::size_t written = written_line_count(set);
  EXPECT_EQ(Joint::check_insert_directly(tip, set, {0}), 1);
  EXPECT_EQ(s->parent, tip);
  EXPECT_EQ(set.trees[0].heads[0]->parent, nullptr);  // the big tree keeps its root
  expect_sound_set(set, earlier);
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(written_line_count(set), written);
}

TEST_F(TipCrossingTest, DirectlyKindOnATwinLeafOfASideSeriesReRootsTheRestAtItsFork) {
  // S ends the side series of fork F, and the trunk below F has a fork that
  // leans forward: the side series turns under the tip, and the rest of tree
  // 1 is re-rooted at F, led by one child, so its stretch above F is written.
  Joint set = indexed({rod_table({0, 100, 0}, {1, 0, 0}, 30),
                       trunk_table(61, {{20, {0, 1, 0}, 15}, {40, {1, 1, 0}, 15}})});
  virtual_node* fork = nullptr;
  for (virtual_node* n : set.trees[1].nodes)
    if (counted_right(n) != nullptr && n->pos.x() == 20) fork = n;
  ASSERT_NE(fork, nullptr);
  ASSERT_GT(Joint::check_direction_with_score(set.skel, fork, 1), 0);
  ASSERT_LE(Joint::check_direction_with_score(set.skel, fork, 0), 0);
  virtual_node* s = Merge_Tree::side_series_tail(fork);
  virtual_node* tip = main_tail(set.trees[0]);
  twin_tip_of(set, s);
  const std::vector<virtual_node*> earlier = all_tree_nodes(set);
  const std::size_t written = written_line_count(set);
  EXPECT_EQ(Joint::check_insert_directly(tip, set, {0}), 1);
  EXPECT_EQ(s->parent, tip);
  EXPECT_EQ(fork->parent, nullptr);
  expect_sound_set(set, earlier);
  ASSERT_EQ(set.trees.size(), 2u);
  EXPECT_EQ(set.trees[1].heads[0], fork);
  EXPECT_EQ(written_line_count(set), written);
}

TEST_F(TipCrossingTest, KindsLeaveTheSetUnchangedWhenTheyDoNotFit) {
  // The met tree is big (in L): the directly kind refuses; a copy twin without
  // partner is a line and not done.
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({32, 0, 0}, {1, 0, 0}, 10)});
  virtual_node* tip = main_tail(set.trees[0]);
  const std::string before = link_dump(set.trees);
  EXPECT_EQ(Joint::check_insert_directly(tip, set, {0, 1}), -1);
  EXPECT_FALSE(Joint::check_insert_t_cross(tip, set));
  EXPECT_FALSE(Joint::check_insert_reorder(tip, set));
  EXPECT_EQ(link_dump(set.trees), before);
  tip->copy_twin = true;
  struct Case {
    std::function<bool()> kind;
    int line;
    const char* where;
  };
  const Case cases[] = {
      {[&] { return Joint::check_insert_directly(tip, set, {0}) == 1; }, 2177, "Joint::check_insert_directly"},
      {[&] { return Joint::check_insert_distance(tip, set, {0}); }, 2277, "Joint::check_insert_distance"},
      {[&] { return Joint::check_insert_reorder(tip, set); }, 2444, "Joint::check_insert_reorder"},
      {[&] { return Joint::check_insert_reorder_self(tip, set, {0}); }, 2500, "Joint::check_insert_reorder_self"},
      {[&] { return Joint::check_insert_t_cross(tip, set); }, 2559, "Joint::check_insert_t_cross"},
      {[&] { return Joint::check_insert_v_cross(tip, set); }, 2591, "Joint::check_insert_v_cross"},
  };
  for (const Case& c : cases) {
    bool done = true;
    EXPECT_EQ(captured_output([&] { done = c.kind(); }), error_in_line(c.line, c.where));
    EXPECT_FALSE(done) << c.line;
  }
  tip->copy_twin = false;
  EXPECT_EQ(link_dump(set.trees), before);
}

TEST_F(TipCrossingTest, CrossingTwinTipPrintsItsLineAndTriesTheVKind) {
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({32, 0, 0}, {1, 0, 0}, 10)});
  virtual_node* tip = main_tail(set.trees[0]);
  tip->cross_twin = true;
  bool done = true;
  EXPECT_EQ(captured_output([&] { done = Joint::check_insert_x_cross(tip, set, 1, 0, 1, {0}); }),
            error_in_line(2821, "Joint::check_insert_x_cross"));
  EXPECT_FALSE(done);
}

TEST_F(TipCrossingTest, DistanceKindLinksOnlyWhenTheForkGapExceedsTheTipGapByMoreThan15) {
  Joint set;
  for (const double gap : {20.0, 20.5}) {
    virtual_node* h2 = make_node(0, 0, 1);
    virtual_node* s = make_node(0, 5, 1);
    link_left(h2, s);
    h2->pos = {0, 0, 0};
    h2->pos2 = {gap, 0, 0};
    s->pos = {0, 0, 0};
    s->pos2 = {5, 0, 0};
    virtual_node* p = make_node(1, 0);
    virtual_node* t = make_node(1, 9);
    link_left(p, t);
    t->copy_twin = true;
    t->partner = s;
    s->partner = t;
    const std::string before = link_dump(std::vector<virtual_node*>{p, h2});
    const bool linked = Joint::check_insert_distance(t, set, {});
    EXPECT_EQ(linked, gap > 20.0) << gap;
    if (!linked) {
      EXPECT_EQ(link_dump(std::vector<virtual_node*>{p, h2}), before);
      continue;
    }
    EXPECT_EQ(t->left, s);
    EXPECT_EQ(s->parent, t);
    EXPECT_EQ(s->left, h2);  // the series above s turned below it
    EXPECT_EQ(h2->parent, s);
  }
}

TEST_F(TipCrossingTest, VKindNeedsTwoPointsOnEachSideOfTheMetPoint) {
  // The met point is index 1 of the other tree's branch: one point before it.
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({30, -1, 0}, {0, 1, 0}, 20)});
  virtual_node* tip = main_tail(set.trees[0]);
  std::vector<double> row(7, -1.0);
  ASSERT_TRUE(Joint::search_for_node_target2(set, tip, 0, 50, 10.0, 5.0, row));
  EXPECT_EQ(row[2], 1.0);
  const std::string before = link_dump(set.trees);
  EXPECT_FALSE(Joint::check_insert_v_cross(tip, set));
  EXPECT_EQ(link_dump(set.trees), before);
  EXPECT_FALSE(std::filesystem::exists("1.obj"));
}

// B: a fibre up y from (30, -15, 0) with a short twig on +z at (30, 0, 0) and
// a fork at (30, 3, 0) whose arms go on up y and off along +x.
Eigen::MatrixXd crossing_table() {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int k = -15; k <= 15; ++k) {
    pts.push_back({30, double(k), 0});
    parents.push_back(k == -15 ? -1 : static_cast<int>(pts.size()) - 1);
  }
  for (int k = 1; k <= 12; ++k) {
    pts.push_back({30.0 + k, 3, 0});
    parents.push_back(k == 1 ? 19 : static_cast<int>(pts.size()) - 1);
  }
  for (int k = 1; k <= 3; ++k) {
    pts.push_back({30, 0, double(k)});
    parents.push_back(k == 1 ? 16 : static_cast<int>(pts.size()) - 1);
  }
  return swc_table(pts, parents);
}

virtual_node* node_at(const virtual_tree& tree, const Eigen::Vector3d& at) {
  for (virtual_node* n : tree.nodes)
    if ((n->pos - at).norm() < 1e-9) return n;
  return nullptr;
}

TEST_F(TipCrossingTest, XCrossingWithPartnerRunsTheTipOnIntoTheArmItLinesUpWith) {
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), crossing_table()});
  virtual_node* tip = main_tail(set.trees[0]);
  virtual_node* p = node_at(set.trees[1], {30, 0, 0});
  virtual_node* h = node_at(set.trees[1], {30, 3, 0});
  ASSERT_NE(p, nullptr);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(counted_left(h) != nullptr && counted_right(h) != nullptr);
  ASSERT_EQ(counted_left(p), h) << "the walk goes down the fibre";
  virtual_node* x_arm = counted_left(h)->pos.y() == 3 ? counted_left(h) : counted_right(h);
  virtual_node* y_arm = x_arm == counted_left(h) ? counted_right(h) : counted_left(h);
  tip->copy_twin = true;
  tip->partner = p;
  p->partner = tip;
  std::vector<virtual_node*> earlier;
  Joint::collect_all_nodes(earlier, set.trees);
  bool done = false;
  EXPECT_EQ(captured_output([&] { done = Joint::check_insert_x_cross(tip, set, 7, 0, 1, {0}); }),
            "Step 1 X cross 7\n");
  ASSERT_TRUE(done);
  virtual_node* twin = counted_left(tip);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->partner, h);
  EXPECT_TRUE(twin->cross_twin && h->cross_twin);
  EXPECT_EQ(counted_left(twin), x_arm);
  EXPECT_EQ(counted_left(h), y_arm);
  EXPECT_EQ(counted_right(h), nullptr);
  expect_sound_set(set, earlier);
}

// Trunk 0..29 on x with a side arm from (22, 0, 0) to (29, 4, 0), and a
// small tree whose head (32, 2, 0) lies near both tips.
Joint two_tips_near_one_head() {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 30; ++i) {
    pts.push_back({double(i), 0, 0});
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= 7; ++k) {
    pts.push_back({22.0 + k, 4.0 * k / 7, 0});
    parents.push_back(k == 1 ? 23 : static_cast<int>(pts.size()) - 1);
  }
  return indexed({swc_table(pts, parents), rod_table({32, 2, 0}, {1, 0, 0}, 10)});
}

TEST_F(TipCrossingTest, DirectlyKindRefusesAMetNodeAlreadyInTheTipsOwnTree) {
  // The trunk's tip takes the small tree's head. Until the set is renumbered
  // that head still carries its old tree id, so the side tip meets it as
  // another tree's: hanging it there would put the trunk under its own side
  // arm, a loop.
  Joint set = two_tips_near_one_head();
  virtual_node* trunk_tip = main_tail(set.trees[0]);
  virtual_node* side_tip = nullptr;
  for (virtual_node* n : set.trees[0].nodes)
    if (n != trunk_tip && n->parent != nullptr && counted_left(n) == nullptr && counted_right(n) == nullptr)
      side_tip = n;
  ASSERT_NE(side_tip, nullptr);
  virtual_node* head = set.trees[1].heads[0];
  const std::vector<virtual_node*> earlier = all_tree_nodes(set);
  const std::size_t written = written_line_count(set);
  ASSERT_EQ(Joint::check_insert_directly(trunk_tip, set, {0}), 1);
  ASSERT_EQ(head->parent, trunk_tip);
  ASSERT_EQ(head->tree_id, 1);
  const std::string before = link_dump(set.trees);
  int linked = 0;
  const std::string out = captured_output([&] { linked = Joint::check_insert_directly(side_tip, set, {0}); });
  EXPECT_EQ(linked, -1);
  EXPECT_EQ(out, "\x1b[0;1;31mJoint::check_insert_directly: the met node lies in the tip's own tree; the trees stay"
                 "\x1b[0m\n");
  EXPECT_EQ(link_dump(set.trees), before);
  expect_sound_set(set, earlier);
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(written_line_count(set), written);
}

class CascadeTest : public JointTest {
protected:
  void SetUp() override {
    m_dir = std::filesystem::temp_directory_path() / ("quillmoss_cascade_" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    joint_param().global_res_dir = m_dir.string() + "/";
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }
  std::string read(const std::string& name) {
    std::ifstream in(m_dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path m_dir;
};

TEST_F(CascadeTest, TipsAreWrittenCountedAndTheNextPassHasItsOwnFolder) {
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({32, 0, 0}, {1, 0, 0}, 10)});
  set.trees[0].is_big = true;
  int pass = 0;
  const std::string out = captured_output([&] { Joint::modify_main_branches(set, pass); });
  EXPECT_EQ(pass, 1);
  EXPECT_NE(out.find(" directly \nStep 1 self cross 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find(std::string("\x1b[0;1;32mUpdate Num: 1\x1b[0m\n")), std::string::npos) << out;
  EXPECT_EQ(read("final_res/iter_0/0_1.swc"), "1 0 29 0 0 0 -1\n");
  EXPECT_EQ(read("final_res/iter_0/0_0.swc"), "");
  expect_sound_set(set);
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(set.trees[0].nodes.size(), 4u);

  // Nothing left to reach: two empty files in the next pass's folder.
  Joint::combine_data_new(set);
  set.trees[0].is_big = true;
  const std::string out2 = captured_output([&] { Joint::modify_main_branches(set, pass); });
  EXPECT_EQ(pass, 2);
  EXPECT_NE(out2.find("Update Num: 0"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "final_res/iter_1/0_0.swc"));
  EXPECT_EQ(read("final_res/iter_1/0_1.swc"), "");
}

TEST_F(CascadeTest, CrossingFibresKeepEveryNodeInExactlyOneTree) {
  // A big tree's fibre ends 3 before a fork of a crossing tree (trunk on y,
  // side arm continuing the fibre on +x); a second big fibre ends next to a
  // plain series of a third tree.
  Joint set = indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), crossing_fork_table(), rod_table({0, 40, 0}, {1, 0, 0}, 30),
                       rod_table({31, 30, 0}, {0, 1, 0}, 21)});
  set.trees[0].is_big = true;
  set.trees[2].is_big = true;
  std::vector<virtual_node*> earlier;
  Joint::collect_all_nodes(earlier, set.trees);
  int pass = 3;
  captured_output([&] { Joint::modify_main_branches(set, pass); });
  EXPECT_EQ(pass, 4);
  expect_sound_set(set, earlier);
  EXPECT_TRUE(std::filesystem::exists(m_dir / "final_res/iter_3/2_1.swc"));
}

TEST_F(CascadeTest, ATipOffAForkGoesThroughTheStepZeroCascade) {
  // Trunk 0..59 on x with a side arm (10, 1..8, 0); another tree's head lies 3
  // beyond the side tip, out of reach of the trunk's own tip.
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < 60; ++i) {
    pts.push_back({double(i), 0, 0});
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= 8; ++k) {
    pts.push_back({10, double(k), 0});
    parents.push_back(k == 1 ? 11 : static_cast<int>(pts.size()) - 1);
  }
  Joint set = indexed({swc_table(pts, parents), rod_table({10, 11, 0}, {0, 1, 0}, 10)});
  set.trees[0].is_big = true;
  std::vector<virtual_node*> earlier;
  Joint::collect_all_nodes(earlier, set.trees);
  int pass = 0;
  const std::string out = captured_output([&] { Joint::modify_main_branches(set, pass); });
  EXPECT_NE(out.find(" directly \nStep 0 self cross 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Update Num: 1"), std::string::npos) << out;
  EXPECT_EQ(read("final_res/iter_0/0_0.swc"), "1 0 10 8 0 0 -1\n");
  EXPECT_EQ(read("final_res/iter_0/0_1.swc"), "");
  expect_sound_set(set, earlier);
  EXPECT_EQ(set.trees.size(), 1u);
}

TEST_F(CascadeTest, ASideTipMeetingAHeadTheTrunkTipTookLosesNothing) {
  // The trunk's tip takes the small tree's head by the directly kind; the
  // side tip, next in the same tree, still sees that head under its old id.
  // The x kind's arm re-pairing there would cut off a piece no tree holds.
  Joint set = two_tips_near_one_head();
  set.trees[0].is_big = true;
  std::vector<virtual_node*> earlier;
  Joint::collect_all_nodes(earlier, set.trees);
  const std::size_t written = written_line_count(set);
  int pass = 0;
  std::string out;
  ASSERT_NO_THROW(out = captured_output([&] { Joint::modify_main_branches(set, pass); }));
  EXPECT_NE(out.find(" directly \nStep 1 self cross 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Joint::search_x_structure_nearest: the met node lies in the tip's own tree"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Update Num: 1"), std::string::npos) << out;
  expect_sound_set(set, earlier);
  ASSERT_EQ(set.trees.size(), 1u);
  EXPECT_EQ(written_line_count(set), written);
}

}  // namespace
