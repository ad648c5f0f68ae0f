// The junction correction: each meeting of a main-tree tip with another main
// tree prints its case line and leaves every node in one tree; refusals
// change nothing; check files go only into an existing "save_check/".

#include <set>

#include "joint/model/joint_param.h"
#include "junction_test_support.h"
#include "pipeline_test_support.h"

namespace {

// A crossing of tree 1 split into two forks 8 apart (7 and 15 on its trunk,
// side arms -y and +y); the +y arm's tip stops short of tree 0's end.
Table split_crossing_tree() {
  Table t1;
  t1.run({0, 0, 0}, {1, 0, 0}, 41, 0);
  t1.run({7, -1, 0}, {0, -1, 0}, 15, 8);
  t1.run({15, 1, 0}, {0, 1, 0}, 20, 16);
  return t1;
}

Joint split_crossing() {
  return make_set({rod_table({0, 22, 0}, {1, 0, 0}, 20), split_crossing_tree().table()}, {0, 1});
}

// Tree 0 carries a crossing fibre split into forks at 20 (arm +z, with a
// fork of its own at z 5) and 28 (arm -z); tree 1's tip meets the +z arm
// between its nodes.
Joint crossing_fibre() {
  Table t0;
  t0.run({0, 22, 0}, {1, 0, 0}, 61, 0);
  t0.run({20, 22, 1}, {0, 0, 1}, 20, 21);
  t0.run({28, 22, -1}, {0, 0, -1}, 20, 29);
  t0.run({21, 22, 5}, {1, 0, 0}, 12, 66);
  return make_set({t0.table(), rod_table({20, 0, 10}, {0, 1, 0}, 21)}, {0, 1});
}

// Tree 2's fork F at (60, 0, 0) on a trunk running +y sends its side arm
// back down (-x -y, then -x) to a tip at (22, -8, 0).
Table backward_arm_tree() {
  Table t2;
  t2.run({60, -30, 0}, {0, 1, 0}, 41, 0);
  t2.run({59, -1, 0}, {-1, -1, 0}, 7, 31);
  t2.run({52, -8, 0}, {-1, 0, 0}, 31, 48);
  return t2;
}

// The T-touch; then tree 2's tip meets the arm tree 1 took over.
Joint sharp_junction() { return t_touch({backward_arm_tree().table()}, {0, 1, 2}); }

}  // namespace

class ModifyTest : public JointTest {};

TEST_F(ModifyTest, EachMeetingPrintsItsCaseLine) {
  struct Case {
    const char* name;
    Joint (*make)();
    std::vector<std::string> lines;
    // The structure the case leaves, on the set after the pass.
    void (*check)(const Joint& joint);
  };
  const Case cases[] = {
      {"T-touch: the fork's side arm goes to the tip", [] { return t_touch(); }, {"1 0 2 1."},
       [](const Joint& j) {
         ASSERT_EQ(j.trees.size(), 2u);
         // Tree 0 keeps its trunk only; tree 1 runs on through a copy of the fork.
         EXPECT_EQ(j.trees[0].nodes.size(), 3u);
         EXPECT_EQ(j.trees[1].nodes.size(), 4u);
         const virtual_node* copy = j.trees[1].nodes[2];
         ASSERT_NE(copy->partner, nullptr);
         EXPECT_EQ(copy->partner->tree_id, 0);
         EXPECT_EQ(copy->pos, Eigen::Vector3d(20, 0, 0));
       }},
      {"split crossing: the crossing fibre moves to the touched tree", split_crossing, {"1 0 3 2."},
       [](const Joint& j) {
         ASSERT_EQ(j.trees.size(), 2u);
         // Tree 0's end, then the tip, the +y arm, the copies of both forks, the -y arm.
         const std::vector<virtual_node*>& n = j.trees[0].nodes;
         ASSERT_EQ(n.size(), 6u);
         EXPECT_EQ(n[2]->pos, Eigen::Vector3d(15, 20, 0));
         EXPECT_EQ(n[3]->pos, Eigen::Vector3d(15, 0, 0));
         EXPECT_EQ(n[4]->pos, Eigen::Vector3d(7, 0, 0));
         EXPECT_EQ(n[5]->pos, Eigen::Vector3d(7, -15, 0));
         EXPECT_EQ(j.trees[1].nodes.size(), 4u);
       }},
      {"crossing fibre: the tip leads the fibre from a middle node", crossing_fibre, {"1 0 4 15."},
       [](const Joint& j) {
         ASSERT_EQ(j.trees.size(), 2u);
         EXPECT_EQ(j.trees[0].nodes.size(), 4u);  // the trunk and its two forks
         const virtual_node* M = j.trees[1].nodes[2];
         EXPECT_EQ(M->pt_idx, 9);
         EXPECT_EQ(M->parent, j.trees[1].nodes[1]);
         ASSERT_NE(counted_right(M), nullptr);
         EXPECT_EQ(counted_right(M)->pos, Eigen::Vector3d(20, 22, 20));
         // Both side arms of the crossing hang from the middle node.
         EXPECT_EQ(j.trees[1].nodes.size(), 9u);
       }},
      {"sharp junction: the tip's fibre is cut loose and inserted", sharp_junction, {"1 0 2 1.", "2 1 4 16."},
       [](const Joint& j) {
         ASSERT_EQ(j.trees.size(), 3u);
         // Tree 2's tip now sits in the arm tree 1 took over, its fibre below it.
         const virtual_node* tip = j.trees[1].nodes[3];
         EXPECT_EQ(tip->pos, Eigen::Vector3d(22, -8, 0));
         ASSERT_NE(counted_right(tip), nullptr);
         EXPECT_EQ(counted_right(tip)->partner->tree_id, 2);
         EXPECT_EQ(j.trees[2].nodes.size(), 3u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint joint = c.make();
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    const std::string console = captured_output([&] { PipeLine::modify(joint); });
    EXPECT_EQ(lines_of(console), c.lines) << console;
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
    c.check(joint);
  }
}

TEST_F(ModifyTest, LeafOfAThirdTreeEndsTheTurnAndTheNextSeriesIsHandled) {
  // The split crossing, with the leaf of tree 2 nearer the tip than tree 0's
  // end (tree 2 is too short to give a direction, so the tip's search passes
  // it over), and a third fork on tree 1 whose -y arm touches tree 3 (T-touch).
  Table t1 = split_crossing_tree();
  t1.run({30, -1, 0}, {0, -1, 0}, 17, 31);
  Table t3;
  t3.run({25, -20, 0}, {1, 0, 0}, 16, 0);
  t3.run({30, -21, 0}, {0, -1, 0}, 15, 6);
  Joint joint = make_set({rod_table({0, 22, 0}, {1, 0, 0}, 20), t1.table(), rod_table({15, 21, 3}, {0, 0, -1}, 3),
                          t3.table()},
                         {0, 1, 3});
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  virtual_node* tip = nullptr;
  for (virtual_node* n : joint.trees[1].nodes)
    if (n->pos == Eigen::Vector3d(15, 20, 0)) tip = n;
  ASSERT_NE(tip, nullptr);
  const std::string console = captured_output([&] { PipeLine::modify(joint); });
  EXPECT_EQ(lines_of(console),
            (std::vector<std::string>{error_text(4500, "PipeLine::modify"), "1 3 4 1."}))
      << console;
  EXPECT_EQ(tip->left, nullptr);
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
}

TEST_F(ModifyTest, CutIntoAForkIsCheckedBeforeAnythingIsCut) {
  // Tree 0's forks at 14 and 16 (arms +z) lie equally far from the tip of
  // tree 1's split crossing; neither arm continues the tip, and the fork that
  // would take the fibre already has its second child.
  Table t0;
  t0.run({0, 22, 0}, {1, 0, 0}, 41, 0);
  t0.run({14, 22, 1}, {0, 0, 1}, 15, 15);
  t0.run({16, 22, 1}, {0, 0, 1}, 15, 17);
  Joint joint = make_set({t0.table(), split_crossing_tree().table()}, {0, 1});
  const std::string before = link_dump(joint.trees);
  const std::string console = captured_output([&] { PipeLine::modify(joint); });
  EXPECT_EQ(console, "need check " + error_in_line(4799, "PipeLine::modify"));
  EXPECT_EQ(link_dump(joint.trees), before);
}

TEST_F(ModifyTest, InsertRefusedAfterTheRepairKeepsTheCutFibreAsATree) {
  // Tree 2's tip, cut loose at its fork, meets the arm tree 1 holds without
  // renumbering: the insertion refuses it.
  Joint joint = t_touch({backward_arm_tree().table()}, {0, 1, 2});
  hand_over_without_renumbering(joint);
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  const std::size_t trees = joint.trees.size();
  const std::string console = captured_output([&] { PipeLine::modify(joint); });
  EXPECT_NE(console.find(error_in_line(5132, "PipeLine::modify")), std::string::npos) << console;
  EXPECT_EQ(console.find(" 16."), std::string::npos) << console;
  // The tip leads the piece cut off tree 2: one tree more, no node lost.
  ASSERT_EQ(joint.trees.size(), trees + 1);
  EXPECT_EQ(joint.trees.back().heads[0]->pos, Eigen::Vector3d(22, -8, 0));
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
}

TEST_F(ModifyTest, WithoutAMainTreeThePassOnlyRenumbers) {
  Joint joint = t_touch();
  for (virtual_tree& t : joint.trees) t.heads[0]->is_main = false;
  const std::string before = link_dump(joint.trees);
  joint.trees[1].nodes[1]->tree_id = 7;
  std::string console;
  console = captured_output([&] { EXPECT_TRUE(PipeLine::modify(joint)); });
  EXPECT_EQ(console, "");
  EXPECT_EQ(link_dump(joint.trees), before);
  EXPECT_EQ(joint.trees[1].nodes[1]->tree_id, 1);
}

class ModifyCheckFiles : public PipelineTest {};

TEST_F(ModifyCheckFiles, MarkerAtTheTipOnlyInAnExistingFolder) {
  joint_param().global_res_dir = (out() / "").string();
  fs::create_directories(out());
  {
    Joint joint = t_touch();
    captured_output([&] { PipeLine::modify(joint); });
    EXPECT_FALSE(fs::exists(out() / "save_check"));
    EXPECT_TRUE(fs::is_empty(out()));
  }
  fs::create_directories(out() / "save_check");
  Joint joint = t_touch();
  const std::string console = captured_output([&] { PipeLine::modify(joint); });
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(out() / "save_check"))
    names.push_back(e.path().filename().string());
  ASSERT_EQ(names, std::vector<std::string>{"1_1_0.000000_2_ssss.swc"}) << console;
  std::ifstream in(out() / "save_check" / names[0]);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "1 0 20 3 0 1 -1\n2 0 20 3 0 1 1\n\n");
}

TEST_F(ModifyCheckFiles, FolderNameFollowsTheResultFolderText) {
  // The result folder is a prefix: without a closing slash the markers go
  // into "<prefix>save_check/", never into a folder below the prefix.
  joint_param().global_res_dir = (out() / "run_").string();
  fs::create_directories(out() / "run_save_check");
  fs::create_directories(out() / "run_" / "save_check");
  Joint joint = t_touch();
  captured_output([&] { PipeLine::modify(joint); });
  EXPECT_TRUE(fs::exists(out() / "run_save_check" / "1_1_0.000000_2_ssss.swc"));
  EXPECT_TRUE(fs::is_empty(out() / "run_" / "save_check"));
}

TEST_F(ModifyTest, TwinForksHandOverTheArmThatContinuesTheTipWithoutACaseLine) {
  // Tree 0's trunk forks at 20 and again at 22, so tree 1's tip (the T-touch
  // rod down -y to (20, 3, 0)) lies about as far from both; the fork whose
  // side arm runs on -y gives it to the tip. With neither arm going on,
  // nothing changes here.
  struct Case {
    const char* name;
    Eigen::Vector3d arm20, arm22;
    int taken;  // 20, 22, or 0 for none
  };
  const Case cases[] = {
      {"the first fork's arm continues the tip", {0, -1, 0}, {0, 0, 1}, 20},
      {"the second fork's arm continues the tip", {0, 0, 1}, {0, -1, 0}, 22},
      {"neither arm continues the tip", {0, 0, 1}, {0, 0, -1}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Table t0;
    t0.run({0, 0, 0}, {1, 0, 0}, 41, 0);
    t0.run(Eigen::Vector3d(20, 0, 0) + c.arm20, c.arm20, 15, 21);
    t0.run(Eigen::Vector3d(22, 0, 0) + c.arm22, c.arm22, 15, 23);
    Joint joint = make_set({t0.table(), rod_table({20, 30, 0}, {0, -1, 0}, 28)}, {0, 1});
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    const std::string links = link_dump(joint.trees);
    virtual_node* tip = joint.trees[1].nodes.back();
    const std::string console = captured_output([&] { PipeLine::modify(joint); });
    EXPECT_EQ(console, "");
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
    if (c.taken == 0) {
      EXPECT_EQ(link_dump(joint.trees), links);
      continue;
    }
    // The tip runs on through a partner copy of the fork into its side arm.
    const virtual_node* copy = counted_left(tip);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pos, Eigen::Vector3d(c.taken, 0, 0));
    ASSERT_NE(copy->partner, nullptr);
    EXPECT_EQ(counted_right(copy->partner), nullptr);
    ASSERT_NE(counted_left(copy), nullptr);
    EXPECT_EQ(counted_left(copy)->pos, Eigen::Vector3d(c.taken, 0, 0) + 15 * (c.taken == 20 ? c.arm20 : c.arm22));
  }
}
