// The final step of a resumed run and the main-branch report that ends it.

#include <map>

#include "joint/model/joint_param.h"
#include "pipeline_test_support.h"

namespace {

// Indexes the set straight after building it; every set made by hand in these tests goes through
// here, while one loaded from disk goes through prepare_resume instead.
Joint build_joint_indexed(const std::vector<Eigen::MatrixXd>& tables) {
  Joint joint = build_joint(tables);
  index_joint(joint);
  return joint;
}

// Two long fibres and two short trees: one crossing the first fibre's far
// end at a fork, one lying beside the second fibre's end.
Joint crossing_set() {
  // The fibres end at x 59. The 21-point rod runs from y 30 to y 50 at x 61, so it passes 2 beyond
  // the second fibre's end at y 40.
  Joint joint = build_joint_indexed({rod_table({0, 0, 0}, {1, 0, 0}, 60), crossing_fork_table(),
                                     rod_table({0, 40, 0}, {1, 0, 0}, 60), rod_table({61, 30, 0}, {0, 1, 0}, 21)});
  Joint::mark_big_trees(joint.trees);
  // tag() reads this setting, so expected file names can be put together only after this call.
  joint_param().bbox_tag = Merge_Tree::region_tag(joint.ranges);
  return joint;
}

// The report leaves node lists as the hanging made them: renumbered first.
void expect_sound(Joint& joint, const std::vector<virtual_node*>& earlier) {
  Joint::Update_all_nodes(joint.trees, "");
  expect_set_invariants(joint, earlier);
  expect_every_node_written(joint);
}

// Names of the entries of a folder, sorted.
std::vector<std::string> entries(const fs::path& folder) {
  // The order of a directory_iterator is unspecified, so the names are sorted before a test
  // compares them with a fixed list. A folder that does not exist makes the iterator throw.
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Links both ways, so the pair can be found from either tree. A node holds a single partner:
// twinning it again would leave its former partner still pointing at it, so each call takes two
// nodes not yet paired.
void make_twins(virtual_node* a, virtual_node* b) {
  a->partner = b;
  b->partner = a;
  a->copy_twin = b->copy_twin = true;
}

}  // namespace

// Sets the result path without creating the folder, which lets a test check that the step makes
// it. A test that puts its own file there has to create the folder first.
class FinalStep : public PipelineTest {
protected:
  void SetUp() override {
    PipelineTest::SetUp();
    // The slash at the end is needed because file names are appended to this string directly, as
    // in global_res_dir + "final_res/".
    joint_param().global_res_dir = (out() / "Global_res").string() + "/";
  }
  fs::path res() const { return out() / "Global_res"; }
  std::string tag() const { return joint_param().bbox_tag; }
};

TEST_F(FinalStep, PassesFromZeroWriteEveryMainFileIntoAFinalFolderMadeWithItsParents) {
  Joint joint = crossing_set();
  const std::vector<virtual_node*> earlier = all_tree_nodes(joint);
  // With not even the output folder present, the files found below prove that the step creates the
  // whole chain of parents.
  ASSERT_FALSE(fs::exists(out()));
  RunReport report;
  const std::string text = captured_output([&] { PipeLine::step_final(joint, "resume_", &report); });

  // Three numbered files but two iter folders: main0 and main1 belong to the passes that run, and
  // main2 is written with no pass after it. The two "Done. " lines counted below agree.
  EXPECT_EQ(entries(res() / "final_res"),
            (std::vector<std::string>{"iter_0", "iter_1", "main0_" + tag() + ".swc", "main1_" + tag() + ".swc",
                                      "main2_" + tag() + ".swc", "main_f_" + tag() + ".swc"}));
  // The prefix goes on the res6 file of the pass the step starts from, here resume_res6_0_; the
  // later ones are plain res6_1 and res6_2. Started from pass 2, the same file is resume_res6_2_
  // instead.
  for (const char* name : {"resume_res6tt_0_.swc", "resume_res6_0_.swc", "res6_1.swc", "res6_2.swc",
                           "resume_new0_less_.swc", "resume_full.swc", "resume_new1_less_.swc"})
    EXPECT_TRUE(fs::is_regular_file(res() / name)) << name;
  for (const std::string folder : {"resume_res6tt_0_", "resume_res6_0_", "main_f_2_", "resume_new0_", "resume_new1_"})
    EXPECT_TRUE(fs::is_directory(res() / (folder + tag()))) << folder;
  EXPECT_TRUE(report.files_failed.empty());
  EXPECT_EQ(count_lines(text, "Done. "), 2);
  EXPECT_EQ(count_lines(text, "Main branch : 0"), 1);
  EXPECT_EQ(count_lines(text, "Main branch : 1"), 1);
  // Both short trees were attached to the fibres beside them.
  EXPECT_EQ(joint.trees.size(), 2u);
  expect_sound(joint, earlier);
  // The default large-voxel setting triples the head search's pair, and it stays.
  EXPECT_EQ(joint_param().head_dist, (DistancePair{24.0, 12.0}));
}

TEST_F(FinalStep, FromPassTwoOnlyThatPassFileIsWrittenAndNoPassRuns) {
  Joint joint = crossing_set();
  // Index 2 lies past the last pass, 1, so only the writing that follows the passes is left to do.
  joint_param().main_index = 2;
  joint_param().large_voxel = false;
  RunReport report;
  const std::string text = captured_output([&] { PipeLine::step_final(joint, "resume_", &report); });
  EXPECT_EQ(entries(res() / "final_res"),
            (std::vector<std::string>{"main2_" + tag() + ".swc", "main_f_" + tag() + ".swc"}));
  EXPECT_TRUE(fs::is_regular_file(res() / "resume_res6_2_.swc"));
  EXPECT_FALSE(fs::exists(res() / "res6_2.swc"));
  EXPECT_EQ(count_lines(text, "Done. "), 0);
  EXPECT_EQ(text.find("Update Num"), std::string::npos);
  // Without the large-voxel setting the pair keeps its plain values; tripled, 8 and 4 become the
  // 24 and 12 of the run from zero.
  EXPECT_EQ(joint_param().head_dist, (DistancePair{8.0, 4.0}));
}

TEST_F(FinalStep, FilesThatCannotBeWrittenAreNamedAndCounted) {
  Joint joint = crossing_set();
  // Starting at 2 leaves just main2 and main_f to be written in final_res, which keeps the exact
  // failure list below short.
  joint_param().main_index = 2;
  // An ofstream creates no folders, so the result folder must exist before the blocking file can
  // be put into it.
  fs::create_directories(res());
  // A plain file under the folder's name makes the creation of the folder fail, and with it each
  // file meant to go inside.
  std::ofstream(res() / "final_res") << "in the way";
  RunReport report;
  const std::string text = captured_output([&] { PipeLine::step_final(joint, "resume_", &report); });
  const std::string main2 = joint_param().global_res_dir + "final_res/main2_" + tag() + ".swc";
  EXPECT_NE(text.find(main2 + " cannot be written."), std::string::npos) << text;
  // The list is compared in order: the folder first, with its closing slash, then the two files.
  EXPECT_EQ(report.files_failed,
            (std::vector<std::string>{joint_param().global_res_dir + "final_res/", main2,
                                      joint_param().global_res_dir + "final_res/main_f_" + tag() + ".swc"}));
  // The failure stays within final_res: the step carries on and still writes and records its files
  // beside it.
  EXPECT_TRUE(fs::is_regular_file(res() / "resume_new1_less_.swc"));
  EXPECT_NE(std::find(report.files_written.begin(), report.files_written.end(),
                      joint_param().global_res_dir + "resume_new1_less_.swc"),
            report.files_written.end());
}

TEST_F(FinalStep, ASavedCheckpointRunsThroughTheFinalStepAndTheReport) {
  // The state as a resumed run meets it: saved, loaded without node lists or
  // main marks, then prepared.
  {
    // The inner block ends the life of the saved set, so what follows works on the loaded one
    // alone.
    Joint saved = crossing_set();
    captured_output([&] { ASSERT_TRUE(PipeLine::save_temp_result(saved, "ini/", 1, 0)); });
  }
  const fs::path state = res() / "temp_res" / "ini";
  joint_param().resume_dir = state.string();
  Joint joint;
  RunReport report;
  const std::string text = captured_output([&] {
    int count = -1;
    // The order is fixed: loading fills the set, prepare_resume completes it, the final step works
    // on it, and the report reads the trees that step leaves.
    Joint::load_res_from_file((state / "physic/").string(), count, (state / "virtual" / "virtual_nodes.txt").string(),
                              (state / "other_infos.txt").string(), joint);
    PipeLine::prepare_resume(joint);
    PipeLine::step_final(joint, "resume_", &report);
    PipeLine::report_main_branch_relations(joint, "resume_", &report);
  });
  EXPECT_TRUE(report.files_failed.empty());
  EXPECT_TRUE(fs::is_regular_file(res() / "final_res" / ("main2_" + tag() + ".swc")));
  EXPECT_TRUE(fs::is_regular_file(res() / "resume_last_check_.swc"));
  ASSERT_EQ(joint.trees.size(), 2u);
  // Sums the lines over both indices, because the test requires a main branch but not a particular
  // one.
  int main_lines = 0;
  for (std::size_t i = 0; i < joint.trees.size(); ++i)
    main_lines += count_lines(text, std::to_string(i) + " is main branch.");
  EXPECT_GE(main_lines, 1) << text;
  // The set came into being inside the captured block, so the nodes compared here are those
  // present at the end, not a list from before the step.
  expect_sound(joint, all_tree_nodes(joint));
}

TEST_F(FinalStep, ATreeTheHeadSearchCannotPlaceKeepsItsSeriesTurned) {
  // Nothing lies near the short rod: its head and, turned, its far end find
  // no target, and the turned series stays with its new head.
  Joint joint = build_joint_indexed({rod_table({0, 0, 0}, {1, 0, 0}, 60), rod_table({0, 40, 0}, {1, 0, 0}, 60),
                                     rod_table({200, 200, 0}, {1, 0, 0}, 25)});
  Joint::mark_big_trees(joint.trees);
  // The case depends on this rod staying below the big-tree mark, so it is checked before the step
  // runs.
  ASSERT_FALSE(joint.trees[2].is_big);
  const std::vector<virtual_node*> earlier = all_tree_nodes(joint);
  captured_output([&] { PipeLine::step_final(joint, "resume_", nullptr); });
  ASSERT_EQ(joint.trees.size(), 3u);
  // The rod's 25 points run from x 200 to x 224; a head at 224 shows that the series was turned
  // and not turned back.
  EXPECT_EQ(joint.trees[2].heads[0]->pos, Eigen::Vector3d(224, 200, 0));
  expect_sound(joint, earlier);
}

TEST_F(FinalStep, TreesHungByTheHeadSearchLeaveTheRestNumberedForTheReport) {
  // The short rod, first in the list, lies 10 beyond the first fibre's end:
  // out of the isolated-branch reach, inside the tripled head search.
  Joint joint = build_joint_indexed({rod_table({69, 0, 0}, {1, 0, 0}, 25), rod_table({0, 0, 0}, {1, 0, 0}, 60),
                                     rod_table({0, 40, 0}, {1, 0, 0}, 60)});
  Joint::mark_big_trees(joint.trees);
  const std::vector<virtual_node*> earlier = all_tree_nodes(joint);
  const std::string text = captured_output([&] { PipeLine::step_final(joint, "resume_", nullptr); });
  ASSERT_EQ(joint.trees.size(), 2u) << text;
  // Hanging the first tree moves the fibres from places 1 and 2 to 0 and 1, and their nodes must
  // carry the new numbers. This has to be checked before expect_sound, which renumbers the trees
  // itself and would hide a stale number.
  for (std::size_t i = 0; i < joint.trees.size(); ++i)
    for (const virtual_node* n : joint.trees[i].nodes) EXPECT_EQ(n->tree_id, static_cast<int>(i));
  expect_sound(joint, earlier);
}

// Adds nothing to the fixture; it gives the report's tests a suite name of their own.
class MainBranchReport : public FinalStep {};

TEST_F(MainBranchReport, EachTreeGetsOneLineAndOnlyBigTreesAreMainBranches) {
  Joint joint = build_joint_indexed({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table({0, 10, 0}, {1, 0, 0}, 30),
                                     rod_table({0, 20, 0}, {1, 0, 0}, 30), rod_table({0, 30, 0}, {1, 0, 0}, 30),
                                     y_table()});
  // Big marks are set by hand, so the outcome does not depend on the lengths of the rods.
  joint.trees[0].is_big = joint.trees[3].is_big = true;
  joint.trees[1].heads[0]->is_main = true;  // a main head does not make a main branch
  // Tree 2 touches both big trees, tree 4 only tree 3.
  make_twins(joint.trees[2].heads[0], Merge_Tree::series_tail(joint.trees[0].heads[0]));
  // Tree 3 is paired at its tail here and at its head in the next call, since one node cannot
  // carry both partners.
  make_twins(Merge_Tree::series_tail(joint.trees[2].heads[0]), Merge_Tree::series_tail(joint.trees[3].heads[0]));
  make_twins(joint.trees[4].heads[0], joint.trees[3].heads[0]);
  std::vector<int> big;
  Joint::big_tree_indices(joint.trees, big);
  // Counted before the report runs, because the report hangs tree 4 and so changes the set. The
  // big list is 0 and 3: tree 2 has a twin in both, tree 1 has none.
  EXPECT_EQ(PipeLine::count_related_main_trees(joint, 2, big), 2);
  EXPECT_EQ(PipeLine::count_related_main_trees(joint, 1, big), 0);

  const std::string text = captured_output([&] { PipeLine::report_main_branch_relations(joint, "resume_", nullptr); });
  // The numbers are those of the set as it was passed in: tree 4 still gets its line although it
  // ends up under tree 3.
  const std::string lines = "0 is main branch.\n1 is related to no main branch.\n2 is related to more than 1 main "
                            "branch.\n3 is main branch.\n4 is related to 1 main branch.\n";
  // Compares just the start of the output, leaving the report free to print more after these
  // lines.
  EXPECT_EQ(text.substr(0, lines.size()), lines);
  EXPECT_EQ(joint.trees.size(), 4u);  // tree 4 hangs under tree 3
  EXPECT_TRUE(fs::is_regular_file(res() / "resume_last_check_.swc"));
  EXPECT_TRUE(fs::is_directory(res() / ("resume_last_check_" + Merge_Tree::region_tag(joint.ranges))));
  EXPECT_FALSE(fs::exists(res() / "resume_full_resl.swc"));  // skipped by default
}

namespace {

enum class Pick { head, middle, fork, tail, side_tail };

// Turns a place in a tree into its node at the moment of the call. The fork is the first listed
// node with a counted right child, or null if there is none, so side_tail may be asked only of a
// tree that has a fork.
virtual_node* pick(const virtual_tree& tree, Pick which) {
  virtual_node* head = tree.heads[0];
  switch (which) {
    case Pick::head:
      return head;
    case Pick::middle:
      return counted_left(head);
    case Pick::fork:
      for (virtual_node* n : tree.nodes)
        if (counted_right(n) != nullptr) return n;
      return nullptr;
    case Pick::tail:
      return Merge_Tree::series_tail(head);
    case Pick::side_tail:
      return Merge_Tree::side_series_tail(pick(tree, Pick::fork));
  }
  return nullptr;
}

// Big trees 0 (a fork with both slots taken) and 1 (a rod); trees 2 (a rod
// with a middle node) and 3 (a fork) are not big.
Joint hanging_set() {
  Joint joint = build_joint_indexed(
      {y_table(), rod_table({0, 40, 0}, {1, 0, 0}, 30), rod_table({0, 60, 0}, {1, 0, 0}, 30), y_table()});
  branch& rod = joint.skel.phy_trees[2].branches[0];
  // Splits the 30-point rod at index 15, position (15, 60, 0), so that tree 2 has a node between
  // head and tail for Pick::middle. EXPECT is used because ASSERT cannot return from a function
  // that gives back a value.
  EXPECT_NE(Joint::create_middle_node2(joint, 0, 15, joint.skel.phy_trees[2].branches, rod.pts.col(15)), nullptr);
  // Refreshes the node lists after the insertion, before pick searches them.
  Joint::Update_all_nodes(joint.trees, "");
  joint.trees[0].is_big = joint.trees[1].is_big = true;
  return joint;
}

}  // namespace

TEST_F(MainBranchReport, ATreeRelatedToOneMainBranchHangsUnderItOnlyWhereNoSubtreeIsOverwritten) {
  // One pair to link: a node of the tree to be hung and its partner in a big tree.
  struct Twin {
    int tree;
    Pick node;
    int partner_tree;
    Pick partner;
  };
  struct Case {
    const char* what;
    std::vector<Twin> twins;  // in the tree's node order
    bool hung;
    bool first_slot;  // the twin takes the partner's first slot
  };
  // A twin hung on a head's second slot comes under a copy of the head that
  // carries both arms, so the head stays led by one child.
  const Case cases[] = {
      {"head under a free tail", {{2, Pick::head, 1, Pick::tail}}, true, true},
      {"middle node, turned, under a head's second slot", {{2, Pick::middle, 1, Pick::head}}, true, false},
      {"the next twin when the first partner is full",
       {{2, Pick::head, 0, Pick::fork}, {2, Pick::middle, 0, Pick::tail}}, true, true},
      {"partner without a free slot", {{2, Pick::head, 0, Pick::fork}}, false, false},
      {"twin whose second child counts", {{3, Pick::fork, 1, Pick::tail}}, false, false},
      {"twin on a side series, where a turn stops at its fork", {{3, Pick::side_tail, 1, Pick::tail}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArenaReset reset;
    // Resetting the settings clears the result path, so it is set again for each case.
    joint_param().global_res_dir = (out() / "Global_res").string() + "/";
    Joint joint = hanging_set();
    for (const Twin& t : c.twins)
      make_twins(pick(joint.trees[t.tree], t.node), pick(joint.trees[t.partner_tree], t.partner));
    // The checks follow the last twin listed. Where a case has two, the first meets a full partner
    // and is passed over, and the last is the one that gets hung.
    virtual_node* twin = pick(joint.trees[c.twins.back().tree], c.twins.back().node);
    virtual_node* partner = twin->partner;
    // Parent and head are noted before the report, since turning a tree reverses these links. The
    // parent is null when the twin is itself the head and no turn is needed.
    virtual_node* former_parent = twin->parent;
    virtual_node* former_head = joint.trees[c.twins.back().tree].heads[0];
    const std::vector<virtual_node*> earlier = all_tree_nodes(joint);
    // A refused tree must leave the links exactly as they were, so the whole dump is compared and
    // not just the number of trees.
    const std::string before = link_dump(joint.trees);
    const std::size_t trees = joint.trees.size();

    // Hanging a tree moves lines under another root but must neither lose nor repeat one, so the
    // count has to match in the refused cases too.
    const std::size_t written = written_line_count(joint);
    const std::string text = captured_output([&] { PipeLine::report_main_branch_relations(joint, "resume_", nullptr); });
    EXPECT_EQ(written_line_count(joint), written);
    EXPECT_EQ(count_lines(text, std::to_string(c.twins.back().tree) + " is related to 1 main branch."), 1) << text;
    if (c.hung) {
      EXPECT_EQ(joint.trees.size(), trees - 1);
      virtual_node* holder = partner;
      // For the middle node hung on the head of tree 1, the holder is not that head but its left
      // child, a copy at the same position. The copy has the rod on its left and the twin on its
      // right, while the head's own right slot stays empty.
      if (partner->parent == nullptr && !c.first_slot) {
        holder = counted_left(partner);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->pos, partner->pos);
        EXPECT_EQ(counted_right(partner), nullptr);
      }
      EXPECT_EQ(twin->parent, holder);
      EXPECT_EQ(c.first_slot ? holder->left : holder->right, twin);
      // Turned to start at the twin, the tree has its old parent as the twin's right child, and
      // the old head is no longer a root. In tree 2 the middle node keeps one half of the rod and
      // takes the half towards the old head on its right.
      if (former_parent != nullptr) {
        EXPECT_EQ(twin->right, former_parent);
        EXPECT_EQ(former_parent->parent, twin);
        EXPECT_NE(former_head->parent, nullptr);
      }
    } else {
      EXPECT_EQ(joint.trees.size(), trees);
      EXPECT_EQ(link_dump(joint.trees), before);
    }
    expect_sound(joint, earlier);
  }
}
