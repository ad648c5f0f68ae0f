#include <functional>

#include <gtest/gtest.h>

#include "joint/building/touched_renumber.h"
#include "joint_kit/joint_kit.h"

namespace {

class TouchedRenumberTest : public JointTest {};

std::string state(const Joint& set) { return list_dump(set.trees); }

// Five rods 20 apart; each table is one tree.
Joint rods() {
  std::vector<Eigen::MatrixXd> tables;
  for (int r = 0; r < 5; ++r) tables.push_back(rod_table({0, 20.0 * r, 0}, {1, 0, 0}, 12));
  return build_joint(tables);
}

// One change of the set after a renumbering, and how many trees the next
// renumbering takes on for it.
struct Step {
  std::function<void(Joint&)> change;
  std::size_t renumbered;
};

struct Edit {
  const char* name;
  std::vector<Step> steps;
};

virtual_node* head_of(Joint& s, int t) { return s.trees[static_cast<std::size_t>(t)].heads[0]; }
virtual_node* tail_of(Joint& s, int t) { return Merge_Tree::series_tail(head_of(s, t)); }

void hang(Joint& s, int head_tree, int tip_tree) { link_left(tail_of(s, tip_tree), head_of(s, head_tree)); }

void unhang(Joint& s, int head_tree) {
  virtual_node* h = head_of(s, head_tree);
  h->parent->left = nullptr;
  h->parent = nullptr;
}

// Every edit is made on two equal sets, one renumbered whole after each
// step, one by touched_renumber; once more at the end with nothing changed.
TEST_F(TouchedRenumberTest, GivesTheWholeSetsRenumberingOverTheTreesItTouched) {
  const std::vector<Edit> edits = {
      {"nothing written", {{[](Joint&) {}, 0}}},
      {"a tip cut off its tree", {{[](Joint& s) { tail_of(s, 1)->parent = nullptr; }, 1}}},
      // A later record's head under a tree's tip: that tree lists the record's
      // nodes too, whose ids stay the later record's. A cut inside the record
      // is seen from its own nodes; the tree holding it comes with it.
      {"a later record's head hung inside a tree, then cut inside it",
       {{[](Joint& s) { hang(s, 3, 1); }, 2}, {[](Joint& s) { tail_of(s, 3)->parent = nullptr; }, 2}}},
      // An earlier record's head under a tree's tip: its nodes take the later
      // id. Hung off again, only the later tree's nodes were written, and the
      // earlier record is found in that tree's list as it was.
      {"an earlier record's head hung inside a tree, then off again",
       {{[](Joint& s) { hang(s, 1, 3); }, 2}, {[](Joint& s) { unhang(s, 1); }, 2}}},
      // A later record's head already names a tip as its parent; the tip's
      // first link taking it up is the only write.
      {"a tip taking up a later record's head",
       {{[](Joint& s) { head_of(s, 4)->parent = tail_of(s, 0); }, 2},
        {[](Joint& s) { tail_of(s, 0)->left = head_of(s, 4); }, 2}}},
      // A change of the holding tree alone renumbers the record hung in it.
      {"a tree holding a later record turns its head's child",
       {{[](Joint& s) { hang(s, 4, 0); }, 2},
        {[](Joint& s) {
           virtual_node* h = head_of(s, 0);
           virtual_node* first = h->left;
           h->left = nullptr;
           h->right = first;
         },
         2}}},
      // A node whose only counted child is the second: renumbering turns it
      // to the first, which changes the tree's order the time after.
      {"a second child alone",
       {{[](Joint& s) {
           virtual_node* h = head_of(s, 2);
           virtual_node* first = h->left;
           h->left = nullptr;
           h->right = first;
         },
         1}}},
      {"a record appended",
       {{[](Joint& s) {
           virtual_node* tail = tail_of(s, 4);
           tail->parent->left = nullptr;
           tail->parent = nullptr;
           Joint::push_tree(s.trees, virtual_tree(tail));
         },
         2}}},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    Joint whole = rods();
    Joint touched = rods();
    Joint::Update_all_nodes(whole.trees, "");
    touched_renumber renumbering(touched.trees);
    ASSERT_EQ(state(whole), state(touched));
    for (std::size_t k = 0; k < edit.steps.size(); ++k) {
      SCOPED_TRACE("step " + std::to_string(k));
      {
        // The other set's writes go to a journal of their own.
        link_journal aside;
        edit.steps[k].change(whole);
        Joint::Update_all_nodes(whole.trees, "");
      }
      edit.steps[k].change(touched);
      renumbering.renumber();
      EXPECT_EQ(renumbering.last_count(), edit.steps[k].renumbered);
      EXPECT_EQ(state(whole), state(touched));
    }
    {
      link_journal aside;
      Joint::Update_all_nodes(whole.trees, "");
    }
    renumbering.renumber();
    EXPECT_EQ(state(whole), state(touched));
  }
}

TEST_F(TouchedRenumberTest, AShorterListIsRenumberedWhole) {
  Joint set = rods();
  touched_renumber renumbering(set.trees);
  set.trees.pop_back();
  renumbering.renumber();
  EXPECT_EQ(renumbering.last_count(), 4u);
}

TEST(LinkJournal, NotesEveryWriteWithItsOwnerWhileOpen) {
  virtual_node a;
  virtual_node b;
  a.left = &b;  // no journal open: nothing noted
  link_journal journal;
  a.left = nullptr;
  b.parent = &a;
  a.right = b.parent;
  ASSERT_EQ(journal.writes().size(), 3u);
  const link_journal::write expected[] = {{&a, &b, nullptr}, {&b, nullptr, &a}, {&a, nullptr, &a}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(journal.writes()[i].owner, expected[i].owner) << i;
    EXPECT_EQ(journal.writes()[i].before, expected[i].before) << i;
    EXPECT_EQ(journal.writes()[i].after, expected[i].after) << i;
  }
  {
    link_journal inner;
    a.left = &b;
    EXPECT_EQ(inner.writes().size(), 1u);
  }
  EXPECT_EQ(link_journal::active(), &journal);
  EXPECT_EQ(journal.take().size(), 3u);
  EXPECT_TRUE(journal.writes().empty());
}

}  // namespace
