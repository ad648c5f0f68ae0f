#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "joint/joint.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

class TreeChecksTest : public JointTest {};

TEST_F(TreeChecksTest, HeadChecksAndTheirRepair) {
  std::vector<virtual_tree> none;
  EXPECT_TRUE(Joint::check_header_num(none));
  EXPECT_TRUE(Joint::CHECK_HEAD(none));

  // heads [A, B, C]: B parentless, C hanging under another node.
  virtual_node* a = make_node(0, 0);
  virtual_node* b = make_node(1, 0);
  virtual_node* c = make_node(2, 0);
  virtual_node* holder = make_node(3, 0);
  link_left(holder, c);
  virtual_tree tree(a);
  tree.heads = {a, b, c};
  std::vector<virtual_tree> trees{tree};
  EXPECT_FALSE(Joint::check_header_num(trees));
  EXPECT_EQ(captured_output([&] { EXPECT_TRUE(Joint::CHECK_HEAD(trees)); }), "");
  ASSERT_EQ(trees.size(), 2u);
  EXPECT_EQ(trees[0].heads, std::vector<virtual_node*>{a});
  EXPECT_EQ(trees[1].heads, std::vector<virtual_node*>{b});
  EXPECT_EQ(c->parent, holder);
  EXPECT_EQ(holder->left, c);

  // A head with a parent is reported but passes; a record with no head fails
  // and cannot be repaired.
  std::vector<virtual_tree> hanging{virtual_tree(c)};
  bool ok = false;
  EXPECT_EQ(captured_output([&] { ok = Joint::check_header_num(hanging); }),
            error_in_line(1996, "Joint::check_header_num"));
  EXPECT_TRUE(ok);
  std::vector<virtual_tree> headless(1);
  EXPECT_EQ(captured_output([&] { ok = Joint::CHECK_HEAD(headless); }), error_in_line(1979, "Joint::CHECK_HEAD"));
  EXPECT_TRUE(ok);
}

TEST_F(TreeChecksTest, RemoveMergedTreesKeepsOnlyHeadsNotCountedAsChildren) {
  virtual_node* root = make_node(0, 0);
  virtual_node* absorbed = make_node(0, 5);
  link_right(root, absorbed);
  virtual_node* stale = make_node(0, 9);
  stale->parent = root;  // its parent does not list it: kept
  virtual_tree two(root);
  two.heads.push_back(make_node(1, 0));  // two heads: never merged
  std::vector<virtual_tree> trees{virtual_tree(root), virtual_tree(absorbed), virtual_tree(stale),
                                  virtual_tree(), two};
  Joint::remove_merged_trees(trees);
  ASSERT_EQ(trees.size(), 3u);
  EXPECT_EQ(trees[0].heads[0], root);
  EXPECT_EQ(trees[1].heads[0], stale);
  EXPECT_EQ(trees[2].heads.size(), 2u);
}

TEST_F(TreeChecksTest, OneSidedChildLinksBecomeCopyTwins) {
  Joint set = build_joint({line_table(), line_table()});
  virtual_node* head0 = set.trees[0].heads[0];
  virtual_node* shared = head0->left;  // tree 0's leaf, also listed by tree 1's head
  virtual_node* head1 = set.trees[1].heads[0];
  head1->right = shared;
  shared->pos2 = {4, 5, 6};

  Joint::Update_Right_nodes(set);
  virtual_node* twin = Joint::node_right_child(head1);
  ASSERT_NE(twin, nullptr);
  ASSERT_NE(twin, shared);
  EXPECT_EQ(shared->parent, head0);
  EXPECT_TRUE(shared->copy_twin);
  EXPECT_TRUE(twin->copy_twin);
  EXPECT_EQ(shared->partner, twin);
  EXPECT_EQ(twin->partner, shared);
  EXPECT_EQ(twin->pos2, shared->pos2);
  EXPECT_EQ(twin->pt_idx, shared->pt_idx);
  EXPECT_EQ(twin->tree_id, 1);
  // Renumbered: tree 1 lists the twin after its own series.
  EXPECT_EQ(set.trees[1].nodes, (std::vector<virtual_node*>{head1, head1->left, twin}));

  const std::string after = link_dump(set.trees);
  Joint::Update_Right_nodes(set);
  EXPECT_EQ(link_dump(set.trees), after);
}

TEST_F(TreeChecksTest, CopyingAChildThatAlreadyHasAPartnerIsReported) {
  Joint set = build_joint({line_table(), line_table()});
  virtual_node* shared = set.trees[0].heads[0]->left;
  virtual_node* head1 = set.trees[1].heads[0];
  virtual_node* old_twin = make_node(0, 0);
  shared->partner = old_twin;
  old_twin->partner = shared;
  head1->left->parent = nullptr;
  head1->left = shared;
  EXPECT_EQ(captured_output([&] { Joint::Update_Right_nodes(set); }),
            error_in_line(11262, "Joint::Update_Right_nodes"));
  EXPECT_EQ(shared->partner->partner, shared);
  EXPECT_EQ(old_twin->partner, nullptr);  // partners stay mutual

  // The list form makes no second twin: a shared first child that lists the
  // node as its second child and has no first child is turned round.
  std::vector<virtual_tree> trees{set.trees[0]};
  virtual_node* a = make_node(0, 0);
  virtual_node* c = make_node(0, 5);
  virtual_node* owner = make_node(1, 0);
  link_left(owner, c);
  owner->left = nullptr;  // c's parent stays owner, but owner no longer lists it
  c->partner = make_node(2, 0);
  c->partner->partner = c;
  a->left = c;
  c->right = a;
  trees.emplace_back(a);
  trees.back().nodes = {a};
  const std::size_t made = node_arena().size();
  Joint::Update_Right_nodes(trees);
  EXPECT_EQ(node_arena().size(), made);
  EXPECT_EQ(c->left, a);
  EXPECT_EQ(c->right, nullptr);

  // List form, second child with a partner: reported, not copied.
  virtual_node* d = make_node(0, 7);
  d->parent = owner;
  d->partner = make_node(2, 1);
  d->partner->partner = d;
  virtual_node* e = make_node(0, 0);
  e->right = d;
  std::vector<virtual_tree> more{virtual_tree(e)};
  more[0].nodes = {e};
  EXPECT_EQ(captured_output([&] { Joint::Update_Right_nodes(more); }),
            error_in_line(11221, "Joint::Update_Right_nodes"));
  EXPECT_EQ(e->right, d);
}

TEST_F(TreeChecksTest, PartnerChecksOverBranchNodesAndTrees) {
  Joint set = build_joint({y_table()});
  Merge_Tree::insert_tree_nodes(set.skel, set.trees[0]);
  EXPECT_EQ(captured_output([&] { Joint::check_branch_nodes(set); }), "");
  virtual_node* fork = set.trees[0].heads[0]->left;
  virtual_node* other = make_node(0, 0);
  fork->partner = other;  // one-sided; the fork is listed on two branches
  std::string printed;
  printed = captured_output([&] { EXPECT_TRUE(Joint::check_branch_nodes(set)); });
  EXPECT_EQ(printed, error_in_line(1362, "Joint::check_branch_nodes") + error_in_line(1362, "Joint::check_branch_nodes"));

  int count = -1;
  EXPECT_TRUE(Joint::check_has_partner(set.trees, 0, count));
  EXPECT_EQ(count, 1);
  std::vector<virtual_tree> empty(1);
  EXPECT_FALSE(Joint::check_has_partner(empty, 0, count));
  EXPECT_EQ(count, 0);
}

TEST_F(TreeChecksTest, UpdateAllNodesTagsHistoryPerTree) {
  Joint set = build_joint({line_table(), line_table()});
  Joint::Update_all_nodes(set.trees, "step");
  for (int t = 0; t < 2; ++t)
    for (virtual_node* n : set.trees[static_cast<std::size_t>(t)].nodes) {
      ASSERT_EQ(n->history.size(), 1u);
      EXPECT_EQ(n->history[0], (std::pair<std::string, int>("step", t)));
    }
}

}  // namespace
