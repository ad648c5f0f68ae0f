// Attaching branches to main trees: a tree one of whose side branches ends on
// a main tree is re-rooted at that branch's tip and linked there.

#include "pipeline_test_support.h"
#include "utility/console_colors.h"

namespace {

// An SWC tree grown chain by chain; point ids are 1-based.
struct TreeTable {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;

  // `n` points from + k * step (k = 1..n) hanging from point id `at`, or, with
  // `at` 0, a root chain from + k * step (k = 0..n-1). Returns the last id.
  int chain(int at, const Eigen::Vector3d& from, const Eigen::Vector3d& step, int n) {
    for (int k = 0; k < n; ++k) {
      pts.push_back(from + (at == 0 ? k : k + 1) * step);
      parents.push_back(k == 0 ? (at == 0 ? -1 : at) : static_cast<int>(pts.size()) - 1);
    }
    return static_cast<int>(pts.size());
  }
  Eigen::MatrixXd table() const { return swc_table(pts, parents); }
};

// The tree that looks for a main tree: a trunk of 100 points along x at y 30
// (point id x + 1) with side branches hanging down toward y 0.
struct SideBranch {
  int x;          // trunk point it hangs from
  double tilt;    // x step per unit step down
  int length;     // points
  // Second-level branches off this one: (at how many points down, x step).
  std::vector<std::pair<int, double>> subs;
};

Eigen::MatrixXd searching_tree(const std::vector<SideBranch>& sides) {
  TreeTable t;
  t.chain(0, {0, 30, 0}, {1, 0, 0}, 100);
  for (const SideBranch& s : sides) {
    const Eigen::Vector3d step(s.tilt, -1, 0);
    const int first = t.chain(s.x + 1, {double(s.x), 30, 0}, step, s.length) - s.length + 1;
    for (const auto& sub : s.subs) {
      const Eigen::Vector3d at = Eigen::Vector3d(s.x, 30, 0) + sub.first * step;
      t.chain(first + sub.first - 1, at, {sub.second, 0, 0}, 20);
    }
  }
  return t.table();
}

struct Rod {
  Eigen::Vector3d start, step;
  int points;
  bool main;
};

}  // namespace

class AttachToMain : public JointTest {
protected:
  // The rods (trees 0, 1, ...) and then the searching tree, indexed as the
  // joined set keeps them; `edit` runs on the built trees before indexing.
  static Joint scene(const std::vector<Rod>& rods, const std::vector<SideBranch>& sides,
                     const std::function<void(Joint&)>& edit = {}) {
    std::vector<Eigen::MatrixXd> tables;
    for (const Rod& r : rods) tables.push_back(rod_table(r.start, r.step, r.points));
    tables.push_back(searching_tree(sides));
    Joint joint = build_joint(tables, {Eigen::Vector3d::Constant(-100), Eigen::Vector3d::Constant(300)});
    for (std::size_t i = 0; i < rods.size(); ++i) joint.trees[i].heads[0]->is_main = rods[i].main;
    if (edit) edit(joint);
    index_joint(joint);
    return joint;
  }
};

// Side tilts: -0.25 leans the branch so that it meets the main rod with a
// direction score of about +0.49, +0.25 with about -0.49.
TEST_F(AttachToMain, CandidateChoiceOfTheTreeAndOfTheStep) {
  const Rod main_rod{{0, 0, 0}, {1, 0, 0}, 100, true};
  const Rod other_rod{{0, 0, 0}, {1, 0, 0}, 100, false};
  // Two collinear rods with a gap: the left one main.
  const Rod left_main{{0, 0, 0}, {1, 0, 0}, 46, true};
  const Rod right_other{{55, 0, 0}, {1, 0, 0}, 45, false};
  // Short main rods across y, ending below the trunk.
  const Rod cross_at_73{{73, 5, 0}, {0, 1, 0}, 21, true};
  const Rod cross_at_27{{27, 5, 0}, {0, 1, 0}, 21, true};
  const SideBranch down_to_second_level{50, 0.0, 16, {{10, 1.0}}};
  const SideBranch down_to_two_second_level{50, 0.0, 16, {{10, 1.0}, {13, -1.0}}};
  struct Case {
    const char* name;
    std::vector<Rod> rods;
    std::vector<SideBranch> sides;
    bool tree_attached;         // attach_branches_to_main
    std::string tree_console;
    std::string step_console;   // step_attach_to_main
    std::size_t trees_after_step;
  };
  const std::vector<Case> cases{
      {"one branch onto a main tree", {main_rod}, {{20, -0.25, 27, {}}}, true, "", "1 main 0\n", 1},
      {"one branch scoring below 0: the step leaves it", {main_rod}, {{20, 0.25, 27, {}}}, true, "", "", 2},
      {"no fork on the first series", {main_rod}, {}, false, "", "", 2},
      {"two branches scoring 0.49: only the step attempts",
       {main_rod},
       {{20, -0.25, 27, {}}, {60, -0.25, 27, {}}},
       false,
       "",
       "1 main 3 0\n",
       1},
      {"two branches, one into a main tree: taken whatever its score",
       {left_main, right_other},
       {{20, 0.25, 27, {}}, {70, -0.25, 27, {}}},
       true,
       "2 main 3 0\n",
       "2 main 3 0\n",
       2},
      {"one branch into a tree that is not main: the step looks at second-level forks",
       {other_rod, cross_at_73},
       {{20, -0.25, 27, {}}, down_to_second_level},
       false,
       "2 not main 0\n",
       "2 not main 0\n2 main 2 1\n",
       2},
      {"two second-level candidates are only listed",
       {cross_at_73, cross_at_27},
       {down_to_two_second_level},
       false,
       "2 >> 0\n2 >> 1\n",
       "2 >> 0\n2 >> 1\n",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ArenaReset reset;
      Joint joint = scene(c.rods, c.sides);
      const int t = static_cast<int>(c.rods.size());
      const std::vector<virtual_node*> before_nodes = all_tree_nodes(joint);
      const std::string before = link_dump(joint.trees);
      bool attached = false;
      EXPECT_EQ(captured_output([&] { attached = PipeLine::attach_branches_to_main(joint, t); }), c.tree_console);
      EXPECT_EQ(attached, c.tree_attached);
      if (!attached) {
        EXPECT_EQ(link_dump(joint.trees), before);
      } else {
        Joint::erase_trees(joint.trees, {t});
        Joint::Update_all_nodes(joint.trees, "");
      }
      expect_set_invariants(joint, before_nodes);
      expect_every_node_written(joint);
    }
    {
      ArenaReset reset;
      Joint joint = scene(c.rods, c.sides);
      const std::vector<virtual_node*> before_nodes = all_tree_nodes(joint);
      EXPECT_EQ(captured_output([&] { PipeLine::step_attach_to_main(joint, "original_res4"); }), c.step_console);
      EXPECT_EQ(joint.trees.size(), c.trees_after_step);
      expect_set_invariants(joint, before_nodes);
      expect_every_node_written(joint);
      for (const virtual_tree& tree : joint.trees)
        for (const virtual_node* n : tree.nodes) EXPECT_EQ(n->tree_id, &tree - joint.trees.data());
    }
  }
}

// A link refused after its checks (into a big main tree at a point past its
// root) is a failed attempt: the tree is put back exactly as it was, with its
// old head first, although the turn had swapped the children of the fork it
// passed.
TEST_F(AttachToMain, RefusedLinkLeavesTheTreeAsItWas) {
  // The main rod's far end node moved from point 99 to 80 and made the root,
  // so points 81 .. 99 lie past a parentless last node.
  const auto root_inside = [](Joint& joint) {
    root_inside_branch(joint, 0, 80);
    joint.trees[0].is_big = true;
  };
  const std::vector<Rod> rods{{{0, 0, 0}, {1, 0, 0}, 100, true}};
  const std::vector<SideBranch> sides{{90, 0.0, 27, {}}};
  const std::string refused = error_in_line(4408, "Joint::connect_final_isolate_process2");
  {
    Joint joint = scene(rods, sides, root_inside);
    virtual_node* head = joint.trees[1].heads[0];
    const std::string before = link_dump(joint.trees);
    bool attached = true;
    EXPECT_EQ(captured_output([&] { attached = PipeLine::attach_branches_to_main(joint, 1); }),
              refused + "1 main failed 0\n");
    EXPECT_FALSE(attached);
    EXPECT_EQ(joint.trees[1].heads[0], head);
    EXPECT_EQ(link_dump(joint.trees), before);
  }
  {
    ArenaReset reset;
    Joint joint = scene(rods, sides, root_inside);
    const std::string before = link_dump(joint.trees);
    EXPECT_EQ(captured_output([&] { PipeLine::step_attach_to_main(joint, "original_res4"); }),
              refused + "1 main failed 0\n");
    EXPECT_EQ(link_dump(joint.trees), before);
  }
}
