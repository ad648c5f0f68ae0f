// Fork re-pairing along the path from a tip to its series head.

#include "joint/merge_tree.h"
#include "pipeline_test_support.h"

class ForkRepairing : public JointTest {};

virtual_node* node_at(const Joint& joint, const Eigen::Vector3d& pos) {
  for (const virtual_tree& t : joint.trees)
    for (virtual_node* n : t.nodes)
      if (n->pos == pos) return n;
  return nullptr;
}

TEST_F(ForkRepairing, StopAtTheRootDetachesTheTipSeries) {
  // y_table: trunk (i, 0, 0) with a side along +y from (14, 0, 0). The tip of
  // the trunk reaches the root through first children: S is the root, whose
  // parent arm is zero, so both routines only detach the tip's series. The
  // fork on the way has perpendicular child arms and is not re-paired.
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "fix_forks_on_path2" : "fix_forks_on_path");
    ArenaReset reset;
    Joint joint = build_joint({y_table()});
    virtual_node* root = joint.trees[0].heads[0];
    virtual_node* tip = Merge_Tree::series_tail(root);
    virtual_node* fork = node_at(joint, {14, 0, 0});
    ASSERT_NE(tip, nullptr);
    ASSERT_NE(fork, nullptr);
    ASSERT_EQ(Merge_Tree::series_head(tip), root);
    virtual_node* side = counted_right(fork);
    if (second) {
      EXPECT_FALSE(PipeLine::fix_forks_on_path2(joint, root, tip));
    } else {
      PipeLine::fix_forks_on_path(joint, root, tip);
    }
    EXPECT_EQ(tip->parent, nullptr);
    EXPECT_EQ(counted_left(root), nullptr);
    EXPECT_EQ(counted_right(fork), side);  // the fork keeps its arms
    EXPECT_EQ(joint.trees.size(), 1u);
  }
}

TEST_F(ForkRepairing, TipWhoseParentIsTheStopRunsOnlyTheTails) {
  // The side tip (14, 15, 0) hangs on the fork through its series: S is the
  // fork, whose side arm leaves at a right angle, so the first tail does not
  // hold; the plain routine detaches the side series.
  Joint joint = build_joint({y_table()});
  virtual_node* fork = node_at(joint, {14, 0, 0});
  virtual_node* tip = Merge_Tree::side_series_tail(fork);
  ASSERT_NE(tip, nullptr);
  ASSERT_EQ(Merge_Tree::series_head(tip), fork);
  PipeLine::fix_forks_on_path(joint, fork, tip);
  EXPECT_EQ(counted_right(fork), nullptr);
  EXPECT_EQ(tip->parent, nullptr);
}

TEST_F(ForkRepairing, CloseForksWithCrossedArmsArePairedAnew) {
  // Trunk (i, 0, 0) from the root; at J = (20, 0, 0) an arm back to (0, 20, 0),
  // at p = (20 + gap, 0, 0) an arm along (dx, -1). With dx = 1 the two
  // diagonals are one fibre crossing the trunk: T's arm at p continues J's
  // arm. The diagonal at p is made p's first arm, so T's series runs to the
  // root and the walk examines p.
  struct Case {
    const char* name;
    int gap;
    int dx;
    bool repaired;
  };
  for (const Case c : {Case{"crossing", 10, 1, true}, Case{"diverging child arms", 10, -1, false},
                       Case{"forks 55 apart", 55, 1, false}}) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    std::vector<Eigen::Vector3d> pts;
    std::vector<int> parents;
    const int trunk = 41 + c.gap;
    for (int i = 0; i < trunk; ++i) {
      pts.emplace_back(i, 0, 0);
      parents.push_back(i == 0 ? -1 : i);
    }
    for (int k = 1; k <= 20; ++k) {
      pts.emplace_back(20 - k, k, 0);
      parents.push_back(k == 1 ? 21 : trunk + k - 1);
    }
    for (int k = 1; k <= 20; ++k) {
      pts.emplace_back(20 + c.gap + k * c.dx, -k, 0);
      parents.push_back(k == 1 ? 21 + c.gap : trunk + 20 + k - 1);
    }
    Joint joint = build_joint({swc_table(pts, parents)});
    virtual_node* J = node_at(joint, {20, 0, 0});
    virtual_node* p = node_at(joint, {20.0 + c.gap, 0, 0});
    virtual_node* T = node_at(joint, {20.0 + c.gap + 20 * c.dx, -20, 0});
    ASSERT_TRUE(J != nullptr && p != nullptr && T != nullptr);
    ASSERT_NE(counted_right(J), nullptr);
    if (counted_left(p) == nullptr || Merge_Tree::series_tail(p) != T) Merge_Tree::swap_children(p);
    ASSERT_EQ(Merge_Tree::series_tail(p), T);
    virtual_node* root = joint.trees[0].heads[0];
    ASSERT_EQ(Merge_Tree::series_head(T), root);
    virtual_node* j_arm = counted_right(J);
    virtual_node* p_other = counted_right(p);
    PipeLine::fix_forks_on_path(joint, root, T);
    EXPECT_EQ(T->parent, nullptr);
    if (c.repaired) {
      EXPECT_EQ(counted_left(p), nullptr);
      // T ... p', J', J's old arm; p keeps its other arm.
      std::vector<virtual_node*> s;
      for (virtual_node* n = T; n != nullptr && s.size() < 10; n = counted_left(n)) s.push_back(n);
      ASSERT_GE(s.size(), 4u);
      EXPECT_EQ(s[1]->partner, p);
      EXPECT_EQ(s[2]->partner, J);
      EXPECT_EQ(s[3], j_arm);
      EXPECT_EQ(counted_right(J), nullptr);
      EXPECT_EQ(counted_right(p), p_other);
    } else {
      // Only T's series is cut loose (here from the root): J keeps its arm.
      EXPECT_EQ(counted_right(J), j_arm);
      EXPECT_EQ(counted_left(root), nullptr);
    }
  }
}
