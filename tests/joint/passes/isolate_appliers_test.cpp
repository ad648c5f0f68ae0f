#include <gtest/gtest.h>

#include "connection_fixtures.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

// Target A (head_flag_target_set); source B: a rod on +y whose head lies 3
// from A's point 36, beyond A's head.
class IsolateAppliersTest : public JointTest {
protected:
  void SetUp() override {
    set = head_flag_target_set({36, 3, 0}, {0, 1, 0});
    a_head = set.trees[0].heads[0];
    b_head = set.trees[1].heads[0];
    b_tail = Merge_Tree::series_tail(b_head);
  }

  Joint set;
  virtual_node* a_head = nullptr;  // at A's point 29
  virtual_node* b_head = nullptr;
  virtual_node* b_tail = nullptr;
  const std::vector<double> past_head{0, 0, 36, 0, 1, 0, 1};
  std::vector<int> done = std::vector<int>(2, -1);
  int skipped = 0;
  int linked = 0;
  std::vector<int> erase_list;
  int out = 7;
};

TEST_F(IsolateAppliersTest, Process2TurnsTheTargetAndLinks) {
  bool ok = false;
  const std::string printed = captured_output([&] {
    ok = Joint::connect_final_isolate_process2({}, past_head, set, b_head, 1, skipped, linked, erase_list);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(printed, error_in_line(4408, "Joint::connect_final_isolate_process2"));
  EXPECT_EQ(linked, 1);
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(erase_list, std::vector<int>{1});
  // A leads from point 0 again and B hangs below its end.
  EXPECT_EQ(set.trees[0].heads[0]->pt_idx, 0);
  EXPECT_EQ(set.trees[0].heads[0]->parent, nullptr);
  EXPECT_EQ(b_head->parent, a_head);
  EXPECT_EQ(a_head->left, b_head);
}

TEST_F(IsolateAppliersTest, HeadEndLinkSetsDoneMarks) {
  const bool ok = Joint::connect_final_isolate_process(done, past_head, set, b_head, 1, skipped, linked, erase_list,
                                                       out);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, 7);  // a true result leaves it alone
  EXPECT_EQ(done, (std::vector<int>{1, 1}));
  EXPECT_EQ(linked, 1);
  // The same pair again is refused by the marks.
  EXPECT_FALSE(Joint::connect_final_isolate_process(done, past_head, set, b_head, 1, skipped, linked, erase_list,
                                                    out));
  EXPECT_EQ(out, 0);
  EXPECT_EQ(skipped, 1);
}

TEST_F(IsolateAppliersTest, TailEndTurnsTheSourceFirst) {
  std::vector<double> row = past_head;
  row[2] = 34;
  b_tail->pos = Eigen::Vector3d(34, 3, 0);  // only the place matters to the link
  const bool ok = Joint::connect_final_isolate_process1(done, row, set, b_head, b_tail, 1, skipped, linked,
                                                        erase_list, out);
  EXPECT_TRUE(ok);
  EXPECT_EQ(set.trees[1].heads[0], b_tail);
  EXPECT_EQ(b_tail->parent, a_head);
  EXPECT_EQ(b_head->parent, b_tail);
  EXPECT_EQ(b_head->left, nullptr);
}

// A large target, or one whose head's first child no longer points back (no
// series end to turn to): nothing changes, every applier counts it skipped.
TEST_F(IsolateAppliersTest, UnturnableTargetChangesNothing) {
  struct Case {
    const char* name;
    bool big;
    int which;  // 0 process, 1 process1, 2 process2
    std::string printed;
  };
  const std::string head_flag_line = error_in_line(4408, "Joint::connect_final_isolate_process2");
  const std::vector<Case> cases = {
      {"big, head end", true, 0, ""},
      {"big, tail end", true, 1, ""},
      {"big, process2", true, 2, head_flag_line},
      {"stale, head end", false, 0, error_in_line(4320, "Joint::connect_final_isolate_process")},
      {"stale, tail end", false, 1, error_in_line(4364, "Joint::connect_final_isolate_process1")},
      {"stale, process2", false, 2, head_flag_line + error_in_line(4421, "Joint::connect_final_isolate_process2")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset arena;
    SetUp();
    set.trees[0].is_big = c.big;
    if (!c.big) a_head->left->parent = nullptr;
    const std::string before = link_dump(set.trees);
    bool ok = true;
    const std::string printed = captured_output([&] {
      if (c.which == 0)
        ok = Joint::connect_final_isolate_process(done, past_head, set, b_head, 1, skipped, linked, erase_list, out);
      else if (c.which == 1)
        ok = Joint::connect_final_isolate_process1(done, past_head, set, b_head, b_tail, 1, skipped, linked,
                                                   erase_list, out);
      else
        ok = Joint::connect_final_isolate_process2({}, past_head, set, b_head, 1, skipped, linked, erase_list);
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(printed, c.printed);
    EXPECT_EQ(link_dump(set.trees), before);
    EXPECT_EQ(skipped, 1);
    if (c.which != 2) {
      EXPECT_EQ(out, -1);
    }
    EXPECT_TRUE(erase_list.empty());
    EXPECT_EQ(done, (std::vector<int>{-1, -1}));
    skipped = 0;
    out = 7;
  }
}

TEST_F(IsolateAppliersTest, TailLinkIntoItsOwnTreeIsRefusedAfterTheTurn) {
  // B's own branch: the link is refused once B has been turned to its tail.
  const std::vector<double> own{1, 0, 10, 0, -1, 1, 1};
  const std::size_t nodes = set.trees[1].nodes.size();
  bool ok = true;
  const std::string printed = captured_output([&] {
    ok = Joint::connect_final_isolate_process1(done, own, set, b_head, b_tail, 1, skipped, linked, erase_list, out);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, error_in_line(4385, "Joint::connect_final_isolate_process1"));
  EXPECT_EQ(out, -1);
  EXPECT_EQ(skipped, 1);
  EXPECT_EQ(set.trees[1].heads[0], b_tail);
  EXPECT_EQ(b_tail->parent, nullptr);
  Merge_Tree::Update_nodes(set.trees[1], 1, "");
  EXPECT_EQ(set.trees[1].nodes.size(), nodes);
}

TEST_F(IsolateAppliersTest, RefusedInsertionCheck) {
  // A point on A's branch between its nodes, but B's head is A's own tree
  // member there: the check refuses.
  std::vector<double> row{0, 0, 10, 0, -1, 0, 1};
  a_head->left->tree_id = 1;  // the node at point 0 now reads as B's
  const std::string before = link_dump(set.trees);
  bool ok = true;
  const std::string printed = captured_output(
      [&] { ok = Joint::connect_final_isolate_process2({}, row, set, b_head, 1, skipped, linked, erase_list); });
  EXPECT_FALSE(ok);
  EXPECT_EQ(printed, error_in_line(4402, "Joint::connect_final_isolate_process2"));
  EXPECT_EQ(link_dump(set.trees), before);
  EXPECT_EQ(skipped, 0);
  out = 3;
  EXPECT_FALSE(
      Joint::connect_final_isolate_process(done, row, set, b_head, 1, skipped, linked, erase_list, out));
  EXPECT_EQ(out, -1);
  EXPECT_EQ(skipped, 0);
}

TEST_F(IsolateAppliersTest, RowNamingNoPlaceThrows) {
  const std::vector<std::vector<double>> rows = {
      {5, 0, 36, 0, -1, 0, 1},  // phy_tree
      {0, 3, 36, 0, -1, 0, 1},  // branch
      {0, 0, 45, 0, -1, 0, 1},  // point
      {0, 0, 36, 0, 1, 9, 1},   // target tree, read for the head flag
  };
  for (const auto& row : rows) {
    try {
      captured_output(
          [&] { Joint::connect_final_isolate_process2({}, row, set, b_head, 1, skipped, linked, erase_list); });
      ADD_FAILURE() << "no StageError for row " << row[0] << " " << row[1] << " " << row[2] << " " << row[5];
    } catch (const StageError& e) {
      EXPECT_NE(std::string(e.what()).find("Joint::connect_final_isolate_process2"), std::string::npos);
    }
  }
  EXPECT_THROW(captured_output([&] {
                 Joint::connect_final_isolate_process(done, {0, 0, 36, 0, -1, 4, 1}, set, b_head, 1, skipped,
                                                      linked, erase_list, out);
               }),
               StageError);
}

}  // namespace
