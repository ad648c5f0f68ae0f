// The insert operator: trees that are not main hang themselves into main
// trees by their head, by their series end or by a crossing.

#include "joint/merge_tree.h"
#include "pipeline_test_support.h"
#include "utility/console_colors.h"

namespace {

struct Rod {
  Eigen::Vector3d start, step;
  int points;
  bool main;
};

// The main rod: x 0 .. 99 along y 0.
const Rod kMain{{0, 0, 0}, {1, 0, 0}, 100, true};

}  // namespace

class Insert : public JointTest {
protected:
  // One tree per rod, in order, indexed as the joined set keeps them; the
  // main rods' heads are the set's main heads.
  static Joint scene(const std::vector<Rod>& rods, const std::function<void(Joint&)>& edit = {}) {
    std::vector<Eigen::MatrixXd> tables;
    for (const Rod& r : rods) tables.push_back(rod_table(r.start, r.step, r.points));
    Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(300)});
    for (std::size_t i = 0; i < rods.size(); ++i) joint.trees[i].heads[0]->is_main = rods[i].main;
    if (edit) edit(joint);
    for (const virtual_tree& tree : joint.trees)
      if (tree.heads[0]->is_main) joint.main_heads.push_back(tree.heads[0]);
    index_joint(joint);
    return joint;
  }
  // The tree of the node's root.
  static int root_tree(const Joint& joint, const virtual_node* n) {
    while (n->parent != nullptr) n = n->parent;
    for (std::size_t t = 0; t < joint.trees.size(); ++t)
      if (joint.trees[t].heads[0] == n) return static_cast<int>(t);
    return -1;
  }
};

// Each joins the last rod (head m, series end Z) into the main rod, tree 0.
TEST_F(Insert, JoinsByHeadBySeriesEndOrByCrossing) {
  struct Case {
    const char* name;
    std::vector<Rod> rods;
    std::string console;
    bool at_end;  // joined at Z, the series hanging from it; else at m
  };
  const std::vector<Case> cases{
      {"a perpendicular fibre 2 from the main rod's middle", {kMain, {{50, 2, 0}, {0, 1, 0}, 30, false}},
       "0{ 1  }\n", false},
      {"nothing at the head: the series end has the main rod", {kMain, {{50, 40, 0}, {0, -1, 0}, 39, false}},
       "0{ 1  }\n", true},
      {"a tree that is not main at the head: the series end has the main rod",
       {kMain, {{30, 43, 0}, {1, 0, 0}, 41, false}, {{50, 40, 0}, {0, -1, 0}, 39, false}}, "0{ 2  }\n", true},
      // The end runs beside the main rod's end (4 away, nothing ahead), so
      // only the crossing of its first points joins it there.
      {"a crossing at the series end",
       {{{40, 0, 0}, {1, 0, 0}, 23, true}, {{30, -5, 0}, {0, 1, 0}, 21, false}, {{33, 4, 0}, {1, 0, 0}, 28, false}},
       "0\nTree_id 2 target \n0{  }\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint joint = scene(c.rods);
    const virtual_tree& fibre = joint.trees.back();
    virtual_node* m = fibre.heads[0];
    virtual_node* z = Merge_Tree::series_tail(m);
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    const std::size_t trees = joint.trees.size();
    EXPECT_EQ(captured_output([&] { PipeLine::insert(joint); }), c.console);
    ASSERT_EQ(joint.trees.size(), trees - 1);
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
    EXPECT_EQ(root_tree(joint, m), 0);
    // The end it joined by hangs in the main tree, the other end is a leaf.
    virtual_node* joined = c.at_end ? z : m;
    virtual_node* far = c.at_end ? m : z;
    EXPECT_EQ(counted_left(far), nullptr);
    EXPECT_NE(joined->parent, nullptr);
    EXPECT_EQ(joined->tree_id, 0);
  }
}

// A target index that is not a tree of the pass, and a tree that finds
// nothing: both left exactly as they were; the report still has its line.
TEST_F(Insert, UnjoinedTreesStayAsTheyWere) {
  struct Case {
    const char* name;
    std::vector<Rod> rods;
    int stale_id;  // given to the main rod's nodes, as a renumbering would not
    std::string console;
  };
  const std::vector<Case> cases{
      {"a target index at or above the tree count", {kMain, {{50, 2, 0}, {0, 1, 0}, 30, false}}, 9,
       error_in_line(2268, "PipeLine::insert") + "CHECK\n9{  }\n"},
      {"nothing near", {kMain, {{0, 50, 0}, {1, 0, 0}, 30, false}}, -1, "0{  }\n"},
      // Turned to its series end for the search there, and back to its head.
      {"a tree that is not main at the head, nothing at the series end",
       {kMain, {{30, 37, 0}, {1, 0, 0}, 41, false}, {{50, 40, 0}, {0, 1, 0}, 30, false}}, -1, "0{  }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint joint = scene(c.rods);
    if (c.stale_id >= 0)
      for (virtual_node* n : joint.trees[0].nodes) n->tree_id = c.stale_id;
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    const std::string links = link_dump(joint.trees);
    EXPECT_EQ(captured_output([&] { PipeLine::insert(joint); }), c.console);
    EXPECT_EQ(link_dump(joint.trees), links);
    EXPECT_EQ(all_tree_nodes(joint), before);
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
  }
}

// The series end's link refused after its checks (into a big main tree at a
// point past its root) is a failed attempt: the tree turns back to its head.
TEST_F(Insert, RefusedLinkAtTheSeriesEndTurnsTheTreeBack) {
  Joint joint = scene({kMain, {{90, 40, 0}, {0, -1, 0}, 39, false}}, [](Joint& j) {
    root_inside_branch(j, 0, 80);
    j.trees[0].is_big = true;
  });
  virtual_node* m = joint.trees[1].heads[0];
  const std::string links = link_dump(joint.trees);
  EXPECT_EQ(captured_output([&] { PipeLine::insert(joint); }),
            error_in_line(4408, "Joint::connect_final_isolate_process2") + "0{  }\n");
  EXPECT_EQ(joint.trees[1].heads[0], m);
  EXPECT_EQ(link_dump(joint.trees), links);
}

// A head that meets the main rod while running along it hangs the tree in by
// the side branch that ends on a main tree instead; such a join is not in
// the report.
TEST_F(Insert, HeadAlongAMainTreeAttachesBySideBranch) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int k = 0; k <= 50; ++k) {  // trunk (60 .. 10, 2), ids 1 .. 51
    pts.emplace_back(60 - k, 2, 0);
    parents.push_back(k == 0 ? -1 : k);
  }
  for (int j = 1; j <= 28; ++j) {  // side branch up from (40, 2) to (40, 30)
    pts.emplace_back(40, 2 + j, 0);
    parents.push_back(j == 1 ? 21 : 51 + j - 1);
  }
  Joint joint = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 100), rod_table({0, 33, 0}, {1, 0, 0}, 100),
                             swc_table(pts, parents)},
                            {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(300)});
  for (int t : {0, 1}) {
    joint.trees[static_cast<std::size_t>(t)].heads[0]->is_main = true;
    joint.main_heads.push_back(joint.trees[static_cast<std::size_t>(t)].heads[0]);
  }
  index_joint(joint);
  virtual_node* m = joint.trees[2].heads[0];
  const std::vector<virtual_node*> before = all_tree_nodes(joint);
  EXPECT_EQ(captured_output([&] { PipeLine::insert(joint); }), "0{  }\n1{  }\n");
  ASSERT_EQ(joint.trees.size(), 2u);
  expect_set_invariants(joint, before);
  expect_every_node_written(joint);
  EXPECT_EQ(root_tree(joint, m), 1);
}

// A head already shared with a second branch place (as a stub traced from
// another stub's point is) hangs into the main rod on a new node: spliced in
// itself, without the rod's place, it would cut the rod's stretch out of the
// walk and the tree's length.
TEST_F(Insert, HeadWithASecondPlaceKeepsTheMainStretch) {
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "head with a second place" : "plain head");
    ArenaReset reset;
    Joint joint = scene({kMain, {{50, 2, 0}, {0, 1, 0}, 30, false}}, [shared](Joint& j) {
      virtual_node* m = j.trees[1].heads[0];
      if (!shared) return;
      m->tree_idx2 = m->tree_idx;
      m->branch_idx2 = m->branch_idx;
      m->pt_idx2 = 1;
    });
    const int main_length = Merge_Tree::compute_tree_length(joint.trees[0]);
    const int stub_length = Merge_Tree::compute_tree_length(joint.trees[1]);
    const std::vector<virtual_node*> before = all_tree_nodes(joint);
    EXPECT_EQ(captured_output([&] { PipeLine::insert(joint); }), "0{ 1  }\n");
    ASSERT_EQ(joint.trees.size(), 1u);
    expect_set_invariants(joint, before);
    expect_every_node_written(joint);
    EXPECT_GE(Merge_Tree::compute_tree_length(joint.trees[0]), main_length + stub_length);
  }
}
