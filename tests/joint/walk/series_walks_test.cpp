/*
 * Checks the Merge_Tree walks over parent, left and right links, the operations that turn a series
 * round, and the step from a pair of nodes to a segment and its points. A left link continues a
 * series, a right link opens a side series, and a walk relies on the child naming its parent in
 * return. The reversing operations are checked link by link, including links they leave for the
 * caller to mend. Failures either print a line and return an empty result or print and throw, and
 * the tests compare the exact text.
 */
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

namespace {

using Nodes = std::vector<virtual_node*>;

// main[0] to main[4] are H, A, B, C and D in the comments. Tests relink these nodes in place;
// gtest makes a new fixture for each test, so SetUp links the graph afresh.
class SeriesWalksTest : public JointTest {
protected:
  // H - A - B - C - D main series; A forks X1; B forks S1 - S2; S1 forks T1.
  void SetUp() override {
    for (int i = 0; i < 5; ++i) main.push_back(make_node(0, i * 10));
    link_series(main);
    x1 = make_node(1, 1);
    link_right(main[1], x1);
    s1 = make_node(2, 1);
    s2 = make_node(2, 5);
    link_right(main[2], s1);
    link_left(s1, s2);
    t1 = make_node(3, 1);
    link_right(s1, t1);
  }
  Nodes main;
  virtual_node* x1 = nullptr;
  virtual_node* s1 = nullptr;
  virtual_node* s2 = nullptr;
  virtual_node* t1 = nullptr;
};

TEST_F(SeriesWalksTest, SeriesEnds) {
  EXPECT_EQ(Merge_Tree::series_head(main[0]), nullptr);
  EXPECT_EQ(Merge_Tree::series_head(main[1]), main[0]);
  EXPECT_EQ(Merge_Tree::series_head(main[4]), main[0]);
  // The climb passes s1 and ends at main[2], which holds s1 on its right: a side series has the
  // fork that carries it as head, not its own first node.
  EXPECT_EQ(Merge_Tree::series_head(s2), main[2]);
  EXPECT_EQ(Merge_Tree::series_head(t1), s1);  // a fork deep in a side series
  EXPECT_EQ(Merge_Tree::series_tail(main[0]), main[4]);
  EXPECT_EQ(Merge_Tree::series_tail(main[4]), nullptr);  // a leaf: none, not itself
  EXPECT_EQ(Merge_Tree::side_series_tail(main[2]), s2);
  // x1 is alone in its series and is returned itself, whereas series_tail gives null for a leaf.
  EXPECT_EQ(Merge_Tree::side_series_tail(main[1]), x1);
  EXPECT_EQ(Merge_Tree::side_series_tail(main[3]), nullptr);
}

TEST_F(SeriesWalksTest, ObtainNodesListsSeriesBySeries) {
  // The main series comes first, then the side series of A and of B, and last t1, whose fork s1 is
  // itself on a side series.
  EXPECT_EQ(Merge_Tree::obtain_nodes(main[0]),
            (Nodes{main[0], main[1], main[2], main[3], main[4], x1, s1, s2, t1}));
  Nodes only_head_series{make_node(5, 0), make_node(5, 9)};
  link_series(only_head_series);
  EXPECT_EQ(Merge_Tree::obtain_nodes(only_head_series[0]), only_head_series);
}

TEST_F(SeriesWalksTest, CollectChainStrictAndInclusive) {
  virtual_node* foreign = make_node(9, 0);
  main[3]->left = foreign;  // the chain's next left link names another tree's node
  Nodes forks, chain;
  // The start node is left out of both lists, so main[1] is no entry in forks although it carries
  // x1. The strict form stops before foreign, which does not name main[3] as its parent; the
  // inclusive form below still takes it in.
  Merge_Tree::collect_chain(main[1], forks, chain, 1);
  EXPECT_EQ(chain, (Nodes{main[2], main[3]}));
  EXPECT_EQ(forks, (Nodes{main[2]}));
  forks.clear();
  chain.clear();
  Merge_Tree::collect_chain_inclusive(main[1], forks, chain, 1);
  EXPECT_EQ(chain, (Nodes{main[2], main[3], foreign}));
  EXPECT_EQ(forks, (Nodes{main[2]}));
  forks.clear();
  chain.clear();
  Merge_Tree::collect_chain(main[2], forks, chain, 2);  // side 2: the right series
  EXPECT_EQ(chain, (Nodes{s1, s2}));
  EXPECT_EQ(forks, (Nodes{s1}));
}

TEST_F(SeriesWalksTest, SwapAndRotate) {
  virtual_node* other = make_node(8, 0);
  main[1]->left->parent = other;  // A's left child now hangs elsewhere
  // The old left child is dropped instead of moving to the right, because its parent is no longer
  // main[1].
  Merge_Tree::swap_children(main[1]);
  EXPECT_EQ(main[1]->left, x1);
  EXPECT_EQ(main[1]->right, nullptr);

  // rotate_up of a right child: the parent's children are exchanged first.
  Merge_Tree::rotate_up(t1);
  EXPECT_EQ(s1->left, t1);
  EXPECT_EQ(s1->right, s2);
  // s1->left still names t1, so the two left links form a ring until one of them is reset.
  EXPECT_EQ(t1->left, s1);
  EXPECT_EQ(t1->parent, nullptr);
}

TEST_F(SeriesWalksTest, ReverseSeriesAndClimb) {
  Nodes h{make_node(0, 0), make_node(0, 1), make_node(0, 2), make_node(0, 3)};
  link_series(h);
  EXPECT_EQ(Merge_Tree::reverse_series(h[0]), h[3]);
  EXPECT_EQ(h[3]->parent, nullptr);
  EXPECT_EQ(h[3]->left, h[2]);
  EXPECT_EQ(h[2]->left, h[1]);
  EXPECT_EQ(h[1]->left, h[0]);
  EXPECT_EQ(h[0]->left, h[1]);  // the start node is left for the caller
  EXPECT_EQ(h[0]->parent, nullptr);

  // Here the old head is finished as well: main[0] gets main[1] as parent and loses its left link,
  // while reverse_series left h[0] pointing at h[1].
  EXPECT_EQ(Merge_Tree::climb_to_head(main[1]), main[0]);
  EXPECT_EQ(main[0]->parent, main[1]);
  EXPECT_EQ(main[0]->left, nullptr);
  EXPECT_EQ(Merge_Tree::climb_to_head(x1), main[1]);  // entered from the right: unchanged
  EXPECT_EQ(main[1]->right, x1);
}

TEST_F(SeriesWalksTest, ReverseDownTurnsTheSideSeries) {
  virtual_node* s3 = make_node(2, 9);
  link_left(s2, s3);
  bool refused = true;
  EXPECT_EQ(Merge_Tree::reverse_down(main[2], &refused), s3);
  EXPECT_FALSE(refused);
  EXPECT_EQ(s3->parent, nullptr);
  EXPECT_EQ(s3->left, s2);
  EXPECT_EQ(s2->left, s1);
  EXPECT_EQ(s1->left, main[2]);
  // Only the series direction turns; the side series hanging on s1 stays in its right slot.
  EXPECT_EQ(s1->right, t1);
  EXPECT_EQ(main[2]->right, s1);  // left for the caller to re-link
}

TEST_F(SeriesWalksTest, RefusedReverseDownChangesNoLink) {
  // S2's left names a node whose parent is elsewhere and whose slots are full.
  virtual_node* crowded = make_node(7, 3);
  crowded->left = make_node(7, 4);
  crowded->right = make_node(7, 5);
  s2->left = crowded;
  // The dump is taken after the links were set up, so a difference can come only from the call.
  const std::string before = link_dump(Nodes{main[0]});
  bool refused = false;
  const std::string out = captured_output([&] {
    EXPECT_EQ(Merge_Tree::reverse_down(main[2], &refused), nullptr);
  });
  EXPECT_TRUE(refused);
  EXPECT_EQ(out, error_in_line(3966, "Merge_Tree::reverse_down"));
  EXPECT_EQ(link_dump(Nodes{main[0]}), before);

  // A free slot: the reversed part hangs under it, and it is no refusal.
  crowded->right = nullptr;
  // The result is null here too, so only the flag tells a refusal from a reversed part that was
  // hung under another node.
  EXPECT_EQ(Merge_Tree::reverse_down(main[2], &refused), nullptr);
  EXPECT_FALSE(refused);
  EXPECT_EQ(crowded->right, s2);
  EXPECT_EQ(s2->left, s1);
}

TEST_F(SeriesWalksTest, ReverseUpHangsTheNodeOnItsParent) {
  // B's continuation C - D is reversed and B becomes C's child; X hangs on B.
  virtual_node* x = make_node(4, 0);
  link_right(main[2], x);
  // The result is C, the new parent of B, and not D, which is now the top. Read downwards, the
  // series is D - C - B - x.
  EXPECT_EQ(Merge_Tree::reverse_up(x), main[3]);
  EXPECT_EQ(main[2]->left, x);
  EXPECT_EQ(main[2]->parent, main[3]);
  EXPECT_EQ(main[3]->left, main[2]);
  EXPECT_EQ(main[3]->parent, main[4]);
  EXPECT_EQ(main[4]->left, main[3]);
  EXPECT_EQ(main[4]->parent, nullptr);
}

TEST_F(SeriesWalksTest, SegmentsBetweenNodes) {
  virtual_node* a = make_node(3, 12, 1);
  virtual_node* b = make_node(3, 40, 1);
  // A seg_id lists tree, branch, first point and last point. The points follow the order of the
  // arguments and are not sorted, so swapping the nodes swaps 12 and 40.
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(a, b, true), (seg_id{1, 3, 12, 40}));
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(b, a, true), (seg_id{1, 3, 40, 12}));

  // Second attachments: a fork at point 0 of branch 5 and a node on that branch.
  virtual_node* fork = make_node(3, 40, 1);
  fork->tree_idx2 = 1;
  fork->branch_idx2 = 5;
  fork->pt_idx2 = 0;
  virtual_node* on5 = make_node(5, 7, 1);
  // The first attachments lie on branches 3 and 5; the match comes from the fork's second one,
  // point 0 of branch 5.
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(fork, on5, true), (seg_id{1, 5, 0, 7}));
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(on5, fork, true), (seg_id{1, 5, 7, 0}));
  EXPECT_TRUE(Merge_Tree::obtain_seg_id_in_trees2(a, make_node(3, 1, 2), false).unset());

  // Side form: a zero-length first stretch moves on along the series.
  virtual_node* h = make_node(0, 4);
  virtual_node* same = make_node(0, 4);
  virtual_node* far = make_node(0, 11);
  link_series({h, same, far});
  // Side 0 looks to the parent, 1 to the left child and 2 to the right. From h the link to same
  // spans 4 to 4, so the segment runs on to far and becomes 4 to 11.
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(h, 1), (seg_id{0, 0, 4, 11}));
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(far, 0), (seg_id{0, 0, 11, 4}));
  EXPECT_EQ(Merge_Tree::obtain_seg_id_in_trees2(same, 0), (seg_id{0, 0, 4, 4}));  // no grandparent
  EXPECT_TRUE(Merge_Tree::obtain_seg_id_in_trees2(h, 0).unset());
  EXPECT_TRUE(Merge_Tree::obtain_seg_id_in_trees2(h, 2).unset());
}

TEST_F(SeriesWalksTest, PointRuns) {
  branch b;
  b.pts = Eigen::Matrix3Xd::Zero(3, 50);
  for (int i = 0; i < 50; ++i) b.pts(0, i) = i;
  const std::vector<branch> list{b};
  const Eigen::Matrix3Xd down = Merge_Tree::obtain_pts2(list, seg_id{0, 0, 40, 12});
  // Both ends are included: 40 - 12 + 1 = 29 columns, in descending order.
  ASSERT_EQ(down.cols(), 29);
  EXPECT_EQ(down(0, 0), 40);
  EXPECT_EQ(down(0, 28), 12);
  EXPECT_EQ(Merge_Tree::obtain_pts2(list, seg_id{0, 0, 12, 40}).cols(), 29);
  EXPECT_EQ(Merge_Tree::obtain_pts2(list, seg_id{0, 0, 7, 7}).cols(), 1);

  // The list holds one branch of 50 points, so branch 1, branch -1 and point 50 are each just
  // outside. The call prints its line and returns a 3 x 0 matrix without throwing.
  for (const seg_id& bad : {seg_id{0, 1, 0, 1}, seg_id{0, -1, 0, 1}, seg_id{0, 0, 0, 50}}) {
    Eigen::Matrix3Xd run;
    EXPECT_EQ(captured_output([&] { run = Merge_Tree::obtain_pts2(list, bad); }),
              error_in_line(4174, "Merge_Tree::obtain_pts2"));
    EXPECT_EQ(run.rows(), 3);
    EXPECT_EQ(run.cols(), 0);
  }

  skeleton_data skel;
  skel.phy_trees.emplace_back(std::vector<branch>{b}, 0);
  EXPECT_EQ(captured_output([&] { EXPECT_EQ(Merge_Tree::obtain_pts_by_branch(skel, seg_id{1, 0, 0, 1}).cols(), 0); }),
            error_in_line(4174, "Merge_Tree::obtain_pts2"));
  EXPECT_EQ(Merge_Tree::obtain_pts_by_branch(skel, seg_id{0, 0, 2, 4}).cols(), 3);

  std::vector<Eigen::Vector3d> points{Eigen::Vector3d::Zero()};
  std::vector<int> ranges;
  // Points are appended after the one already there. The run from 5 to 9 adds 5, 6, 7 and 8
  // without the last node's own point, and ranges gets the first and last index of the run, 1 and
  // 4.
  Merge_Tree::obtain_pts_from_node_serieas(points, {make_node(0, 9)}, skel, make_node(0, 5), ranges);
  ASSERT_EQ(points.size(), 5u);
  EXPECT_EQ(points[1].x(), 5);
  EXPECT_EQ(points[4].x(), 8);
  EXPECT_EQ(ranges, (std::vector<int>{1, 4}));
  // With no nodes nothing is added, and the empty run shows as a last index one below the first:
  // 5, 4.
  Merge_Tree::obtain_pts_from_node_serieas(points, {}, skel, make_node(0, 5), ranges);
  EXPECT_EQ(ranges, (std::vector<int>{1, 4, 5, 4}));
}

TEST_F(SeriesWalksTest, ExitsPrintTheirLineAndThrow) {
  virtual_node* a = make_node(3, 12, 1);
  a->tree_idx2 = 4;
  virtual_node* b = make_node(2, 40, 2);
  virtual_node* unset_pt = make_node(3, -1, 1);
  virtual_node* b_other_branch = make_node(6, 1, 1);
  std::ostringstream addr;
  addr << static_cast<const void*>(a) << " 12 " << static_cast<const void*>(unset_pt) << " -1";
  std::ostringstream pair_addr;
  pair_addr << static_cast<const void*>(a) << " " << static_cast<const void*>(b) << "\n";
  skeleton_data skel;
  skel.phy_trees.emplace_back(std::vector<branch>(3), 0);  // no phy_tree 1, 2

  const std::string seg = "Merge_Tree::obtain_seg_id_in_trees2";
  struct Exit {
    std::function<void()> call;
    std::string printed;
  };
  const std::vector<Exit> exits = {
      {[&] { Merge_Tree::obtain_nodes(main[4]); },
       "\033[0;1;31merror head in 4105 Merge_Tree::obtain_nodes\033[0m\n"},
      {[&] { Merge_Tree::obtain_nodes(main[1]); },  // counted right child
       "\033[0;1;31merror head in 4105 Merge_Tree::obtain_nodes\033[0m\n"},
      {[&] { Merge_Tree::reverse_up(main[0]); }, error_in_line(4073, "Merge_Tree::reverse_up")},
      {[&] { Merge_Tree::obtain_seg_id_in_trees2(a, b, true); }, "1 4 2 -1\n" + error_in_line(4350, seg)},
      {[&] { Merge_Tree::obtain_seg_id_in_trees2(a, unset_pt, false); }, "4360" + addr.str() + "\n"},
      {[&] { Merge_Tree::obtain_seg_id_in_trees2(a, b_other_branch, true); },
       "ERROR INFOS :{ \n1 3 -1/4 -1 -1\n1 6 -1/-1 -1 -1\n\n" + error_in_line(4403, seg)},
      {[&] { Merge_Tree::obtain_seg_id_in_trees2(a, 3); }, error_in_line(4442, seg)},
      {[&] {
         std::vector<Eigen::Vector3d> pts;
         std::vector<int> r;
         // This entry must stay last, as it changes nodes the earlier calls use. Both nodes now
         // share tree 2 and branch 3, but skel holds only phy_tree 0, so there are no points to
         // fetch.
         a->tree_idx = 2;
         b->branch_idx = 3;
         Merge_Tree::obtain_pts_from_node_serieas(pts, {b}, skel, a, r);
       },
       pair_addr.str() + error_in_line(4219, "Merge_Tree::obtain_pts_from_node_serieas")},
  };
  for (const Exit& e : exits) expect_stage_error(e.call, e.printed);
}

TEST_F(SeriesWalksTest, CycleOfLeftLinksStopsTheWalk) {
  // Every child in this ring names its parent correctly, so the parent check cannot end the walk
  // and the guard against endless walks has to.
  link_left(main[4], main[0]);  // the tail's left is the head, which now points back
  expect_stage_error([&] { Merge_Tree::series_tail(main[1]); },
                     "\033[0;1;31mendless node walk in Merge_Tree::series_tail\033[0m\n");
  expect_stage_error([&] { Merge_Tree::obtain_nodes(main[0]); },
                     "\033[0;1;31mendless node walk in Merge_Tree::obtain_nodes\033[0m\n");
}

}  // namespace
