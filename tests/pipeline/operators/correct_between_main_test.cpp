// The correction between main trees: a tip that meets a fork of another main
// tree takes the arm that continues it, or nothing where a score is not
// positive; with main_only off, trees that are not main collect attach
// requests and one found by a single tip is hung under it.

#include "joint/model/joint_param.h"
#include "junction_test_support.h"
#include "pipeline_test_support.h"

namespace {

void correct(Joint& joint, bool main_only, std::string& console) {
  console = captured_output([&] { PipeLine::step_correct_between_main(joint, "original_res2", main_only); });
}

// As the T-touch, but the fork's first arm runs on -y and its side arm +x.
Joint fork_first_continues() {
  Table t0;
  t0.run({0, 0, 0}, {1, 0, 0}, 21, 0);
  t0.run({20, -1, 0}, {0, -1, 0}, 15, 21);
  t0.run({21, 0, 0}, {1, 0, 0}, 20, 21);
  return make_set({t0.table(), rod_table({20, 30, 0}, {0, -1, 0}, 28)}, {0, 1});
}

// Tree 1's tip arrives along +x (2 above tree 0's trunk) at the fork, as
// the trunk does, so both pairings sum alike; the side arm leaves at 45
// degrees forward.
Joint equal_sums() {
  Table t0;
  t0.run({0, 0, 0}, {1, 0, 0}, 41, 0);
  t0.run({21, 1, 0}, {1, 1, 0}, 12, 21);
  return make_set({t0.table(), rod_table({-10, 0, 2}, {1, 0, 0}, 31)}, {0, 1});
}

// Tree 1's tip, on the side arm of its own fork (mark false), comes down
// onto tree 0's fork whose side arm rises in z: the tip runs across the
// first arm and the side arm, both scores exactly 0.
Joint crossing_at_right_angles() {
  Table t0;
  t0.run({0, 0, 0}, {1, 0, 0}, 41, 0);
  t0.run({20, 0, 1}, {0, 0, 1}, 15, 21);
  Table t1;
  t1.run({0, 30, 0}, {1, 0, 0}, 41, 0);
  t1.run({20, 29, 0}, {0, -1, 0}, 27, 21);
  return make_set({t0.table(), t1.table()}, {0, 1});
}

}  // namespace

class CorrectBetweenMain : public JointTest {};

TEST_F(CorrectBetweenMain, AForkTargetGivesTheTipTheArmThatContinuesIt) {
  struct Case {
    const char* name;
    Joint (*make)();
    std::vector<std::string> lines;
    bool handed_over;
  };
  const Case cases[] = {
      {"the side arm continues the tip", [] { return t_touch(); }, {"1 0 2 1."}, true},
      {"the first arm continues the tip: swapped, then handed over", fork_first_continues, {"1 0 2 0."}, true},
      {"equal sums take the side arm", equal_sums, {"1 0 2 1."}, true},
      {"a score of exactly 0 changes nothing", crossing_at_right_angles, {"1 0 3 -1."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint joint = c.make();
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    const std::string links = link_dump(joint.trees);
    virtual_node* fork = joint.trees[0].nodes[1];
    std::string console;
    correct(joint, true, console);
    EXPECT_EQ(lines_of(console), c.lines) << console;
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
    if (!c.handed_over) {
      EXPECT_EQ(link_dump(joint.trees), links);
      continue;
    }
    // The fork keeps one arm; the tip runs on through a copy of it.
    EXPECT_EQ(counted_right(fork), nullptr);
    ASSERT_NE(fork->partner, nullptr);
    EXPECT_EQ(fork->partner->tree_id, 1);
    EXPECT_NE(counted_left(fork->partner), nullptr);
  }
}

class CorrectBetweenMainRequests : public PipelineTest {
protected:
  // Main tree 0's tip comes down -y onto the root of tree 1 (not main), a rod
  // along x from (18, 0, 0); with `second`, main tree 2's tip comes down
  // onto tree 1's other end.
  static Joint set(bool second) {
    std::vector<Eigen::MatrixXd> tables{rod_table({20, 30, 0}, {0, -1, 0}, 28),
                                        rod_table({18, 0, 0}, {1, 0, 0}, 23)};
    std::vector<int> main_trees{0};
    if (second) {
      tables.push_back(rod_table({40, 30, 0}, {0, -1, 0}, 28));
      main_trees.push_back(2);
    }
    return make_set(tables, main_trees);
  }

  std::vector<std::string> check_files() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(out() / "save_check"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void SetUp() override {
    PipelineTest::SetUp();
    joint_param().global_res_dir = (out() / "").string();
    fs::create_directories(out() / "save_check");
  }
};

TEST_F(CorrectBetweenMainRequests, MainOnlyLeavesATreeThatIsNotMainAlone) {
  Joint joint = set(false);
  const std::string before = link_dump(joint.trees);
  std::string console;
  correct(joint, true, console);
  EXPECT_EQ(console, "");
  EXPECT_EQ(link_dump(joint.trees), before);
  EXPECT_TRUE(joint.trees[1].heads[0]->attach_to.empty());
  EXPECT_TRUE(check_files().empty());
}

TEST_F(CorrectBetweenMainRequests, OneRequestHangsTheTreeUnderTheTip) {
  Joint joint = set(false);
  virtual_node* tip = joint.trees[0].nodes.back();
  virtual_node* head = joint.trees[1].heads[0];
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  std::string console;
  correct(joint, false, console);
  EXPECT_EQ(check_files(), std::vector<std::string>{"0_1_1.000000_0_ssss.swc"});
  // The closing pass: tree 1 linked into tree 0 and erased.
  EXPECT_EQ(lines_of(console), std::vector<std::string>{"1 1"}) << console;
  ASSERT_EQ(joint.trees.size(), 1u);
  EXPECT_EQ(counted_left(tip), head);
  EXPECT_EQ(head->tree_id, 0);
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
}

TEST_F(CorrectBetweenMainRequests, TwoRequestsLeaveTheTreeUnlinked) {
  Joint joint = set(true);
  virtual_node* head = joint.trees[1].heads[0];
  const std::string before = link_dump(joint.trees);
  std::string console;
  correct(joint, false, console);
  EXPECT_EQ(console, "");
  EXPECT_EQ(link_dump(joint.trees), before);
  ASSERT_EQ(head->attach_to.size(), 2u);
  EXPECT_EQ(head->attach_to[0], joint.trees[0].nodes.back());
  EXPECT_EQ(head->attach_to[1], joint.trees[2].nodes.back());
  EXPECT_EQ(head->attach_from, (std::vector<virtual_node*>{head, joint.trees[1].nodes.back()}));
  EXPECT_EQ(check_files().size(), 2u);
}

namespace {

// Tree 2: a trunk up +y from (60, -30, 0) with forks at y -8 (arm +x +y) and
// y 0 (arm back down -x -y, then -x to a tip at (22, -8, 0)): the two side
// arms are the halves of one fibre, and the tip's arm leaves its fork at a
// sharp angle.
Eigen::MatrixXd split_sharp_tree() {
  Table t2;
  t2.run({60, -30, 0}, {0, 1, 0}, 41, 0);
  t2.run({59, -1, 0}, {-1, -1, 0}, 7, 31);
  t2.run({52, -8, 0}, {-1, 0, 0}, 31, 48);
  t2.run({61, -7, 0}, {1, 1, 0}, 12, 23);
  return t2.table();
}

// The T-touch, and tree 2's tip beside tree 0's side arm.
Joint sharp_set() { return t_touch({split_sharp_tree()}, {0, 1, 2}); }

}  // namespace

TEST_F(CorrectBetweenMain, SharpJunctionCutsTheTipsFibreOutBeforeTheInsert) {
  // Tree 1's tip takes tree 0's side arm; tree 2's tip then meets that arm
  // (its target printed on a line), and its fibre through both forks is cut
  // out and inserted there.
  Joint joint = sharp_set();
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  std::string console;
  correct(joint, true, console);
  EXPECT_EQ(lines_of(console), (std::vector<std::string>{"1 0 2 1.", "1", "2 1 5 16."})) << console;
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
  ASSERT_EQ(joint.trees.size(), 3u);
  // Tree 2 keeps its bare trunk (root, both forks, end); both side arms
  // hang in tree 1 now, the tip first.
  EXPECT_EQ(joint.trees[2].nodes.size(), 4u);
  EXPECT_EQ(joint.trees[2].nodes[1]->right, nullptr);
  EXPECT_EQ(joint.trees[2].nodes[2]->right, nullptr);
}

TEST_F(CorrectBetweenMain, RefusedInsertAfterTheCutKeepsTheFibreAsATree) {
  // As above, but tree 0's arm was handed over without renumbering, so the
  // insertion refuses the arm (see the junction correction's test).
  Joint joint = sharp_set();
  hand_over_without_renumbering(joint);
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  std::string console;
  correct(joint, true, console);
  EXPECT_NE(console.find(error_in_line(6061, "PipeLine::step_correct_between_main")), std::string::npos) << console;
  EXPECT_EQ(console.find(" 16."), std::string::npos) << console;
  ASSERT_EQ(joint.trees.size(), 4u);
  EXPECT_EQ(joint.trees[3].heads[0]->pos, Eigen::Vector3d(22, -8, 0));
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
}

TEST_F(CorrectBetweenMainRequests, TheJunctionCorrectionLinksARequestOnlyToAFreeTip) {
  // A request left by an earlier pass: tree 1's head found by tree 0's tip,
  // or by tree 0's root, whose first child is taken.
  for (const bool free_tip : {true, false}) {
    SCOPED_TRACE(free_tip ? "free tip" : "tip with a first child");
    ArenaReset reset;
    Joint joint = set(false);
    virtual_node* tip = free_tip ? joint.trees[0].nodes.back() : joint.trees[0].heads[0];
    virtual_node* head = joint.trees[1].heads[0];
    head->attach_to.push_back(tip);
    head->attach_from.push_back(head);
    const std::string before = link_dump(joint.trees);
    const std::string console = captured_output([&] { PipeLine::modify(joint); });
    if (free_tip) {
      EXPECT_EQ(lines_of(console), std::vector<std::string>{"1 1"});
      EXPECT_EQ(joint.trees.size(), 1u);
      EXPECT_EQ(counted_left(tip), head);
    } else {
      EXPECT_EQ(console, "");
      EXPECT_EQ(link_dump(joint.trees), before);
    }
  }
}
