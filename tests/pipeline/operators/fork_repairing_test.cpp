// Fork re-pairing along the path from a tip to its series head.

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "joint/merge_tree.h"
#include "pipeline_test_support.h"

class ForkRepairing : public JointTest {};

// The first 20 nodes of the series from n along counted first children.
std::vector<virtual_node*> series_from(virtual_node* n) {
  std::vector<virtual_node*> s;
  for (; n != nullptr && s.size() < 20; n = counted_left(n)) s.push_back(n);
  return s;
}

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
      const std::vector<virtual_node*> s = series_from(T);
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

namespace {

// Two close forks J = (20, 0, 0) and p = (30, 0, 0) on a trunk along x. Each
// arm has 20 points of unit step: along `near` up to its 10th point, then
// along `far`. J's parent arm (e0, reaching the root at its far end) and its
// side arm (e2) leave J; p's first arm (d1, ending in T) and second arm (d2)
// leave p.
struct Arm {
  Eigen::Vector3d near;
  Eigen::Vector3d far;
};

Arm straight(const Eigen::Vector3d& d) { return {d.normalized(), d.normalized()}; }
Arm bent(const Eigen::Vector3d& near, const Eigen::Vector3d& far) { return {near.normalized(), far.normalized()}; }

std::vector<Eigen::Vector3d> arm_points(const Eigen::Vector3d& from, const Arm& arm) {
  std::vector<Eigen::Vector3d> pts;
  for (int k = 1; k <= 20; ++k)
    pts.push_back(k <= 10 ? Eigen::Vector3d(from + k * arm.near)
                        : Eigen::Vector3d(from + 10 * arm.near + (k - 10) * arm.far));
  return pts;
}

Eigen::MatrixXd close_forks(const Arm& e0, const Arm& e2, const Arm& d1, const Arm& d2) {
  const Eigen::Vector3d J(20, 0, 0), p(30, 0, 0);
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  const std::vector<Eigen::Vector3d> up = arm_points(J, e0);
  for (int k = 19; k >= 0; --k) {  // from the root down to J
    pts.push_back(up[static_cast<std::size_t>(k)]);
    parents.push_back(pts.size() == 1 ? -1 : static_cast<int>(pts.size()) - 1);
  }
  for (int x = 20; x <= 30; ++x) {  // J, the stretch to p, p
    pts.emplace_back(x, 0, 0);
    parents.push_back(static_cast<int>(pts.size()) - 1);
  }
  const int j_id = 21, p_id = 31;
  for (const auto& [from, id, arm] : {std::make_tuple(p, p_id, d1), std::make_tuple(p, p_id, d2),
                                       std::make_tuple(J, j_id, e2)}) {
    int parent = id;
    for (const Eigen::Vector3d& q : arm_points(from, arm)) {
      pts.push_back(q);
      parents.push_back(parent);
      parent = static_cast<int>(pts.size());
    }
  }
  return swc_table(pts, parents);
}

}  // namespace

TEST_F(ForkRepairing, ThePairingFollowsTheSumsTheRefitAndTheAcceptanceLimit) {
  // A = {al(d1, e0), al(d2, e2)} against B = {al(d1, e2), al(d2, e0)}.
  const double c25 = std::cos(0.4363323129985824), s25 = std::sin(0.4363323129985824);
  const double c15 = std::cos(0.2617993877991494), s15 = std::sin(0.2617993877991494);
  const Eigen::Vector3d x(1, 0, 0), d2_near(c25, 0, s25);
  enum Expect { pair_a, pair_b, none };
  struct Case {
    const char* name;
    Arm e0, e2, d1, d2;
    Expect expect;
  };
  const std::vector<Case> cases{
      // Mirror images: equal sums, both below the ambiguity limit; B wins.
      {"equal sums", straight({-c15, s15, 0}), straight({-c15, -s15, 0}), straight(x), straight(d2_near), pair_b},
      // Short fits: B = {1, 1}, A = {0.906, 0.906}: both beyond 0.9, so the
      // long fits decide. Unbent, B stays.
      {"ambiguous, unbent", straight(-d2_near), straight(-x), straight(x), straight(d2_near), pair_b},
      // Far parts where d1 continues e0 and d2 continues e2: A.
      {"ambiguous, refit pairs A", bent(-d2_near, {-1, -1, 0}), bent(-x, {-1, 1, 0}), bent(x, {1, 1, 0}),
       bent(d2_near, {1, -1, 0}), pair_a},
      // Far parts all along +y: every refit alignment is -1, below 0.86.
      {"ambiguous, refit too weak", bent(-d2_near, {0, 1, 0}), bent(-x, {0, 1, 0}), bent(x, {0, 1, 0}),
       bent(d2_near, {0, 1, 0}), none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    Joint joint = build_joint({close_forks(c.e0, c.e2, c.d1, c.d2)});
    ASSERT_EQ(joint.trees.size(), 1u);
    virtual_node* J = node_at(joint, {20, 0, 0});
    virtual_node* p = node_at(joint, {30, 0, 0});
    ASSERT_TRUE(J != nullptr && p != nullptr);
    ASSERT_TRUE(counted_right(J) != nullptr && counted_right(p) != nullptr);
    if (counted_left(J) != p) Merge_Tree::swap_children(J);
    virtual_node* T = nullptr;
    const Eigen::Vector3d t_pos = arm_points({30, 0, 0}, c.d1).back();
    for (virtual_node* n : joint.trees[0].nodes)
      if ((n->pos - t_pos).norm() < 1e-9) T = n;
    ASSERT_NE(T, nullptr);
    if (Merge_Tree::series_tail(p) != T) Merge_Tree::swap_children(p);
    virtual_node* root = joint.trees[0].heads[0];
    ASSERT_EQ(Merge_Tree::series_head(T), root);
    const Eigen::Vector3d d1 = Joint::node_direction(joint, p, 1), d2 = Joint::node_direction(joint, p, 2);
    const Eigen::Vector3d e0 = Joint::node_direction(joint, J, 0), e2 = Joint::node_direction(joint, J, 2);
    // The premises: exactly equal sums; or short fits beyond 0.9 in both
    // pairings, identical in the three ambiguous cases.
    const double a0 = -d1.dot(e0), a1 = -d2.dot(e2), b0 = -d1.dot(e2), b1 = -d2.dot(e0);
    if (std::string(c.name) == "equal sums") {
      ASSERT_EQ(a0 + a1, b0 + b1);
      ASSERT_LT(std::min(a0, a1), 0.9);
    } else {
      ASSERT_GT(std::min(a0, a1), 0.9);
      ASSERT_GT(std::min(b0, b1), 0.9);
    }
    virtual_node* j_arm = counted_right(J);
    virtual_node* p_arm = counted_right(p);
    PipeLine::fix_forks_on_path(joint, root, T);
    switch (c.expect) {
      case pair_b:  // T's arm runs on through p' and J' into J's old arm
        EXPECT_EQ(counted_left(p), nullptr);
        EXPECT_EQ(counted_right(p), p_arm);
        EXPECT_EQ(counted_right(J), nullptr);
        EXPECT_EQ(joint.trees.size(), 1u);
        break;
      case pair_a:  // p's and J's side arms form a new tree; T is cut loose
        EXPECT_EQ(counted_right(p), nullptr);
        EXPECT_EQ(counted_right(J), nullptr);
        EXPECT_EQ(joint.trees.size(), 2u);
        EXPECT_EQ(T->parent, nullptr);
        break;
      case none:
        EXPECT_EQ(counted_right(p), p_arm);
        EXPECT_EQ(counted_right(J), j_arm);
        EXPECT_EQ(T->parent, nullptr);
        break;
    }
  }
}

namespace {

// SWC points and parent ids built run by run.
struct Polylines {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  int add(const Eigen::Vector3d& q, int parent) {
    pts.push_back(q);
    parents.push_back(parent);
    return static_cast<int>(pts.size());
  }
  // n unit steps along dir from point `from` (id from_id); the last id.
  int run(int from_id, const Eigen::Vector3d& from, const Eigen::Vector3d& dir, int n) {
    int id = from_id;
    for (int k = 1; k <= n; ++k) id = add(from + k * dir.normalized(), id);
    return id;
  }
};

}  // namespace

TEST_F(ForkRepairing, AWalkMayPairOneForkPairAnewBeforeAnUpperPairEndsIt) {
  // Trunk along x through J1 (20), p1 (30), J2 (90), p2 (100) to T at 120.
  // Lower pair: a fibre crossing the trunk, J2's side back to (-1, 1) and
  // p2's side on to (1, -1), so the two sides form a new tree and the walk
  // goes on. Upper pair: the trunk reaches J1 from (-1, -1) and runs on into
  // p1's side (1, 1), while T's arm continues J1's side (-cos 15, sin 15):
  // T's arm and J1's side become one piece rooted at T, which ends the walk.
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "fix_forks_on_path2" : "fix_forks_on_path");
    ArenaReset reset;
    const double c15 = std::cos(0.2617993877991494), s15 = std::sin(0.2617993877991494);
    const Eigen::Vector3d x(1, 0, 0), J1(20, 0, 0), p1(30, 0, 0), J2(90, 0, 0), p2(100, 0, 0);
    const Eigen::Vector3d up_dir = Eigen::Vector3d(-1, -1, 0).normalized();
    Polylines g;
    int id = g.add(J1 + 20 * up_dir, -1);
    id = g.run(id, J1 + 20 * up_dir, -up_dir, 19);
    const int j1 = g.add(J1, id);
    const int q1 = g.run(j1, J1, x, 10);
    const int j2 = g.run(q1, p1, x, 60);
    const int q2 = g.run(j2, J2, x, 10);
    g.run(q2, p2, x, 20);
    g.run(j1, J1, {-c15, s15, 0}, 20);
    g.run(q1, p1, {1, 1, 0}, 20);
    g.run(j2, J2, {-1, 1, 0}, 20);
    const int p2_side_tail = g.run(q2, p2, {1, -1, 0}, 20);
    Joint joint = build_joint({swc_table(g.pts, g.parents)});
    ASSERT_EQ(joint.trees.size(), 1u);
    virtual_node* T = node_at(joint, {120, 0, 0});
    ASSERT_NE(T, nullptr);
    std::vector<virtual_node*> forks;
    for (const Eigen::Vector3d& at : {J1, p1, J2, p2}) {
      virtual_node* f = node_at(joint, at);
      ASSERT_TRUE(f != nullptr && counted_right(f) != nullptr);
      if (Merge_Tree::series_tail(f) != T) Merge_Tree::swap_children(f);
      ASSERT_EQ(Merge_Tree::series_tail(f), T);
      forks.push_back(f);
    }
    virtual_node* root = joint.trees[0].heads[0];
    ASSERT_EQ(Merge_Tree::series_head(T), root);
    virtual_node* j1_side = counted_right(forks[0]);
    virtual_node* p1_side = counted_right(forks[1]);
    if (second) {
      EXPECT_FALSE(PipeLine::fix_forks_on_path2(joint, root, T));
    } else {
      PipeLine::fix_forks_on_path(joint, root, T);
    }
    // The lower pair: both sides gone into one new tree headed by the tail
    // of p2's side.
    EXPECT_EQ(counted_right(forks[2]), nullptr);
    EXPECT_EQ(counted_right(forks[3]), nullptr);
    ASSERT_EQ(joint.trees.size(), 2u);
    EXPECT_EQ(joint.trees[1].heads[0]->pos, g.pts[static_cast<std::size_t>(p2_side_tail - 1)]);
    // The upper pair: T ... p1', J1', J1's old side; p1 keeps its side.
    EXPECT_EQ(T->parent, nullptr);
    EXPECT_EQ(counted_left(forks[1]), nullptr);
    EXPECT_EQ(counted_right(forks[1]), p1_side);
    EXPECT_EQ(counted_right(forks[0]), nullptr);
    const std::vector<virtual_node*> s = series_from(T);
    auto at_p1 = std::find_if(s.begin(), s.end(), [&](virtual_node* n) { return n->partner == forks[1]; });
    ASSERT_NE(at_p1, s.end());
    ASSERT_LT(at_p1 + 2, s.end());
    EXPECT_EQ(at_p1[1]->partner, forks[0]);
    EXPECT_EQ(at_p1[2], j1_side);
  }
}

namespace {

virtual_node* node_near(const Joint& joint, const Eigen::Vector3d& pos) {
  for (const virtual_tree& t : joint.trees)
    for (virtual_node* n : t.nodes)
      if ((n->pos - pos).norm() < 1e-9) return n;
  return nullptr;
}

}  // namespace

TEST_F(ForkRepairing, TheSecondRoutineEndsInTheSecondTailItsRestartOrTheFinalStage) {
  // S = (100, 100, 100) with its first arm s1 (to an end C) and its second
  // arm s2 (to T), 20 points each. Its parent arm runs along -x: 10 points to
  // a fork B, whose parent arm runs on along -x to the root and whose side
  // is b2 (B's parent arm may also end 20 points on at a fork R on whose
  // side the whole hangs); or, without B, 60 points to the root, to a fork
  // with a side along +z on the root series, or to a fork R on whose side
  // S's series hangs.
  enum Parent { fork_b, fork_b_on_side, root, fork_on_root_series, side_of_fork };
  enum Expect { first_second_with_b, new_tree_then_reroot, swap_then_reroot, cut_at_r, side_cut, reroot, split };
  struct Case {
    const char* name;
    Parent parent;
    Eigen::Vector3d b2, s1, s2;
    bool result;
    Expect expect;
  };
  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0), down(1, -1, 0), back_up(-1, 1, 0);
  const std::vector<Case> cases{
      {"second tail, P: s1 on b0, s2 on b2", fork_b, back_up, x, down, false, first_second_with_b},
      {"second tail, Q: s2 on b0, s1 on b2", fork_b, back_up, down, x, true, new_tree_then_reroot},
      {"second tail, neither, s2 on b0", fork_b, y, down, x, true, swap_then_reroot},
      // The restart goes on at R: no pairing at S and B, R's first arm
      // continues its parent arm, so T's series is cut off at R.
      {"second tail, neither, s2 on b0, restart at R", fork_b_on_side, y, down, x, false, cut_at_r},
      {"final, the first arm continues the parent", root, {}, x, y, false, side_cut},
      {"final, child arms at a right angle", root, {}, {0.3, 1, 0}, {1, -0.3, 0}, false, side_cut},
      {"final, child arms continue each other", root, {}, y, -y, true, reroot},
      {"final, child arms continue each other, S on a side", side_of_fork, {}, y, -y, false, split},
      {"final, the second arm continues the parent", root, {}, {-0.3, 1, 0}, {1, -0.3, 0}, true, reroot},
      {"final, the same with a second fork", fork_on_root_series, {}, {-0.3, 1, 0}, {1, -0.3, 0}, false, side_cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArenaReset reset;
    const Eigen::Vector3d S(100, 100, 100);
    const bool with_b = c.parent == fork_b || c.parent == fork_b_on_side;
    const Eigen::Vector3d P = S - (with_b ? 10.0 : 60.0) * x;
    const Eigen::Vector3d R = P - 20 * x, z(0, 0, 1);
    Polylines g;
    int p_id = 0, p_side_tail = 0;
    if (c.parent == fork_b_on_side) {
      const int r_id = g.run(g.add(R - 20 * z, -1), R - 20 * z, z, 20);
      g.run(r_id, R, z, 20);
      p_id = g.run(r_id, R, x, 20);
      p_side_tail = g.run(p_id, P, c.b2, 20);
    } else if (c.parent == root) {
      p_id = g.add(P, -1);
    } else if (c.parent == side_of_fork) {
      const Eigen::Vector3d r(0, 0, 1);
      p_id = g.run(g.add(P - 20 * r, -1), P - 20 * r, r, 20);
      g.run(p_id, P, r, 20);
    } else {
      const Eigen::Vector3d root_pos = P - 20 * x;
      p_id = g.run(g.add(root_pos, -1), root_pos, x, 20);
      p_side_tail = g.run(p_id, P, with_b ? c.b2 : z, with_b ? 20 : 15);
    }
    const int s_id = g.run(p_id, P, x, with_b ? 10 : 60);
    const int c_tail = g.run(s_id, S, c.s1, 20);
    const int t_id = g.run(s_id, S, c.s2, 20);
    Joint joint = build_joint({swc_table(g.pts, g.parents)});
    ASSERT_EQ(joint.trees.size(), 1u);
    virtual_node* s = node_near(joint, S);
    virtual_node* p = node_near(joint, P);
    virtual_node* T = node_near(joint, g.pts[static_cast<std::size_t>(t_id - 1)]);
    virtual_node* C = node_near(joint, g.pts[static_cast<std::size_t>(c_tail - 1)]);
    ASSERT_TRUE(s != nullptr && p != nullptr && T != nullptr && C != nullptr);
    if (Merge_Tree::series_tail(s) != C) Merge_Tree::swap_children(s);
    ASSERT_EQ(Merge_Tree::series_tail(s), C);
    if (c.parent != root) {
      const bool s_first = c.parent != side_of_fork;
      if ((counted_left(p) == s) != s_first) Merge_Tree::swap_children(p);
      ASSERT_EQ(counted_left(p) == s, s_first);
    }
    virtual_node* r = nullptr;
    if (c.parent == fork_b_on_side) {
      r = node_near(joint, R);
      ASSERT_TRUE(r != nullptr && counted_right(r) != nullptr);
      if (counted_left(r) == p) Merge_Tree::swap_children(r);
      ASSERT_EQ(counted_right(r), p);
    }
    ASSERT_EQ(Merge_Tree::series_head(T), s);
    virtual_node* o = counted_left(s);
    virtual_node* p_side = counted_right(p);
    EXPECT_EQ(PipeLine::fix_forks_on_path2(joint, s, T), c.result);
    EXPECT_EQ(T->parent, nullptr);
    switch (c.expect) {
      case first_second_with_b: {  // T ... S', B', B's old side; S keeps the arm to C
        EXPECT_EQ(counted_right(p), nullptr);
        EXPECT_EQ(joint.trees.size(), 1u);
        const std::vector<virtual_node*> chain = series_from(T);
        ASSERT_GE(chain.size(), 4u);
        EXPECT_EQ(chain[1]->partner, s);
        EXPECT_EQ(chain[2]->partner, p);
        EXPECT_EQ(chain[3], p_side);
        EXPECT_TRUE(Merge_Tree::series_tail(s) == C || Merge_Tree::side_series_tail(s) == C);
        break;
      }
      case new_tree_then_reroot:  // B's side, reversed, runs on into S's arm to C: a new tree
        EXPECT_EQ(counted_right(p), nullptr);
        EXPECT_EQ(counted_right(s), nullptr);
        ASSERT_EQ(joint.trees.size(), 2u);
        EXPECT_EQ(joint.trees[1].heads[0]->pos, g.pts[static_cast<std::size_t>(p_side_tail - 1)]);
        EXPECT_EQ(Merge_Tree::series_tail(joint.trees[1].heads[0]), C);
        break;
      case swap_then_reroot:  // T's series runs on through S and B
        EXPECT_EQ(counted_right(p), p_side);
        EXPECT_EQ(counted_right(s), o);
        EXPECT_EQ(joint.trees.size(), 1u);
        break;
      case cut_at_r:  // S and B as they were, after S's swap
        EXPECT_EQ(counted_right(r), nullptr);
        EXPECT_EQ(counted_right(p), p_side);
        EXPECT_EQ(counted_right(s), o);
        break;
      case side_cut:
        EXPECT_EQ(counted_right(s), nullptr);
        EXPECT_EQ(counted_left(s), o);
        break;
      case reroot:  // the whole tree hangs from T
        EXPECT_NE(counted_left(s), nullptr);
        EXPECT_NE(counted_right(s), nullptr);
        EXPECT_NE(s->parent, nullptr);
        break;
      case split: {  // T ... copy of S, then S's old first arm; S keeps its parent side
        EXPECT_EQ(counted_left(s), nullptr);
        EXPECT_EQ(counted_right(s), nullptr);
        EXPECT_EQ(s->parent, p);
        const std::vector<virtual_node*> chain = series_from(T);
        auto copy = std::find_if(chain.begin(), chain.end(), [&](virtual_node* n) { return n->partner == s; });
        ASSERT_NE(copy, chain.end());
        ASSERT_NE(copy + 1, chain.end());
        EXPECT_EQ(copy[1], o);
        break;
      }
    }
  }
}
