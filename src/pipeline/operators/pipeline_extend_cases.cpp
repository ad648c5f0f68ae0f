// The decisions of the extend operator at a series end that found a target
// point on another tree: where the target branch runs through the point on
// both sides, where it ends there, and the tests before a leaf of the target
// tree is pulled or the end moves over into that tree. Every refusal prints
// its line (where it has one) and leaves the trees as they were.

#include <algorithm>
#include <cmath>
#include <iostream>

#include "joint/merge_tree.h"
#include "joint/model/node_root.h"
#include "pipeline/operators/extend_pass.h"
#include "pipeline/pipe_line.h"

namespace extend_pass {

namespace {

constexpr double kBendLimit = 0.5;
constexpr double kSteepLimit = 0.86;
constexpr double kBackLimit = -0.5;
constexpr double kForkNear = 20.0;
constexpr double kTargetNear = 4.0;
constexpr double kAmbiguousAngle = 0.5;

virtual_node* first_head(const Joint& joint, int t) {
  if (t < 0 || t >= static_cast<int>(joint.trees.size())) return nullptr;
  const virtual_tree& tree = joint.trees[static_cast<std::size_t>(t)];
  return tree.heads.empty() ? nullptr : tree.heads[0];
}

// A node of the target tree with a side series starting close to the end:
// hanging the end between the two sides would cut across that fork.
bool fork_close_to(const virtual_node* side, const virtual_node* dq) {
  return side != nullptr && counted_right(side) != nullptr && Joint::node_distance(side, dq) <= kForkNear;
}

// The two side nodes are parent and first child of each other.
bool parent_and_first_child(const virtual_node* a, const virtual_node* b) {
  return (a->parent == b && counted_left(b) == a) || (b->parent == a && counted_left(a) == b);
}

bool series_head_hangs(virtual_node* n) {
  virtual_node* h = Merge_Tree::series_head(n);
  return h != nullptr && h->parent != nullptr;
}

}  // namespace

// ---- two target sides ----
void Pass::two_sided(Step& s) {
  if (s.folded || s.doubtful) return;
  virtual_node* H = first_head(m_joint, s.t);
  if (H == nullptr) return;
  if (Joint::calc_side_branch_num(H, 0) == 0) {
    std::vector<double> row;
    bool found = head_has_target(H, H->tree_id, row);
    if (!found) {
      virtual_node* Z = Merge_Tree::series_tail(H);
      row.assign(7, -1.0);
      found = Z != nullptr && Joint::search_for_node_target1(m_joint, Z, H->tree_id, kHeadSearchK, m_dist.first,
                                                             m_dist.second, row, true);
    }
    if (found) {
      std::cout << H->tree_id << " > check " << m_i << std::endl;
      return;
    }
    middle_node_link(s, "one line seccued.");
    return;
  }
  const double sa = al(s.A, s.B);
  const double a = s.D.dot(s.A);
  const double b = s.D.dot(s.B);
  if (sa < kBendLimit) {
    if (a > kBendLimit && b > kBendLimit)
      middle_node_link(s, "v structure seccued.");
    else
      two_nodes(s);
    return;
  }
  if (fork_close_to(s.sides[0], s.dq) || fork_close_to(s.sides[1], s.dq)) return two_nodes(s);
  if (!(a > kBackLimit && b > kBackLimit)) return two_nodes(s);
  const bool upper_has_parent = s.sides[0]->parent != nullptr;
  if (upper_has_parent &&
      !(parent_and_first_child(s.sides[0], s.sides[1]) && !series_head_hangs(s.sides[0])))
    return two_nodes(s);
  if (s.sides[0]->parent == s.sides[1]) std::swap(s.sides[0], s.sides[1]);
  virtual_node* U = s.sides[0];
  virtual_node* X = upper_has_parent ? s.sides[1]->parent.get() : s.sides[1];
  if (X == nullptr) return two_nodes(s);
  virtual_node* below_U = counted_left(U) != nullptr ? counted_left(U) : U;
  if (sc(below_U, 0) <= 0 && sc(X, 1) >= 0)
    middle_node_link(s, "line structure seccued.");
  else
    two_nodes(s);
}

void Pass::two_nodes(const Step& s) {
  std::cout << "two nodes." << s.t << " > " << m_i << " " << m_counter << std::endl;
}

// ---- one target side ----
void Pass::one_sided(Step& s, bool flag) {
  virtual_node* ak = s.sides[0];
  if (flag && s.sides[1] != nullptr && counted_left(s.sides[1]) == nullptr) ak = s.sides[1];
  // The two-sided insertion may hand back a partner lying in the walked tree
  // itself. Every link below joins ak's tree to the end's, so that tree would
  // hang from its own end: refused before a re-root or a link.
  if (node_root(ak, kWhere) == node_root(s.dq, kWhere)) {
    std::cout << "loop refused." << s.t << " > " << m_i << std::endl;
    return;
  }
  if (ak->parent == nullptr) return node_link(s, ak, " > type0 ", false);
  if (counted_left(ak) != nullptr || counted_right(ak) != nullptr) return middle_of_tree(s);

  virtual_node* fy = Merge_Tree::series_head(ak);
  if (fy->parent == nullptr) {
    if (Joint::calc_side_branch_num(fy, 0) == 0) {
      reroot(ak);
      return node_link(s, ak, " > type1 ", false);
    }
    if (s.folded) {
      std::cout << "alert op nodes." << s.t << " > " << m_i << std::endl;
      return;
    }
    return op_node_test(s, ak);
  }
  if (s.folded || s.doubtful) return move_back_test(s, ak);
  fork_pull_test(s, ak, fy);
}

// ak has a parent and a child: the end would be hung inside tree t.
void Pass::middle_of_tree(Step& s) {
  const double sa = al(s.A, s.B);
  const double a = s.D.dot(s.A);
  const double b = s.D.dot(s.B);
  // Without a second side node there is nothing to score the far side with.
  if (s.sides[1] == nullptr) return mid_nodes(s);
  if (sa < kBendLimit) {
    const bool steep = (a > kBendLimit && b > kBendLimit) ||
                       (std::max(a, b) > kSteepLimit && std::min(a, b) > kBackLimit);
    if (steep && sc(s.sides[0], 0) <= 0 && sc(s.sides[1], 1) >= 0)
      middle_node_link(s, "v structure seccued.");
    else
      mid_nodes(s);
    return;
  }
  if (fork_close_to(s.sides[0], s.dq) || fork_close_to(s.sides[1], s.dq)) return mid_nodes(s);
  if (!(a > kBackLimit && b > kBackLimit)) return mid_nodes(s);
  if (s.sides[0]->parent != nullptr && series_head_hangs(s.sides[0])) return mid_nodes(s);
  if (s.sides[0]->parent == s.sides[1]) std::swap(s.sides[0], s.sides[1]);
  if (sc(s.sides[0], 0) <= 0 && sc(s.sides[1], 1) >= 0)
    middle_node_link(s, "line structure seccued.");
  else
    mid_nodes(s);
}

void Pass::mid_nodes(const Step& s) { std::cout << "mid nodes." << s.t << " > " << m_i << std::endl; }

void Pass::op_node_test(Step& s, virtual_node* ak) {
  std::vector<double> row;
  head_has_target(first_head(m_joint, ak->tree_id), ak->tree_id, row);
  bool second = true;
  const int phy = static_cast<int>(row[0]);
  if (row[0] != -1.0 && phy >= 0 && phy < static_cast<int>(m_joint.skel.phy_trees.size())) {
    virtual_node* head = first_head(m_joint, ak->tree_id);
    int code = -1;
    Eigen::Vector3d w1, w2;
    std::vector<virtual_node*> nodes;
    // A failed insertion gives no side nodes to judge: the test refuses.
    if (Joint::insert_for_two_direction(m_joint, m_joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches,
                                        head, phy, static_cast<int>(row[1]), static_cast<int>(row[2]), code, w1, w2,
                                        nodes) &&
        !nodes.empty()) {
      virtual_node* n0 = nodes[0];
      virtual_node* n1 = nodes.size() > 1 ? nodes[1] : nullptr;
      if (n0 != nullptr && n1 != nullptr && n0 != n1)
        second = true;
      else
        second = n0 != nullptr && n0->parent != nullptr && series_head_hangs(n0);
    }
  }
  if (row[5] != -1.0 && second) {
    std::cout << "op nodes failed." << s.t << " > " << m_i << std::endl;
    return;
  }
  std::cout << "op nodes succed." << s.t << " > " << m_i << std::endl;
  reroot(ak);
  node_link(s, ak, " > type1 ", false);
}

void Pass::move_back_test(Step& s, virtual_node* ak) {
  const char* no_head = s.folded ? " > alert but no head." : " > negative but no head.";
  const char* modify = s.folded ? " > alert modify " : " > modify ";
  const char* check = s.folded ? " > alert check 0." : " > check 0.";
  std::vector<double> row;
  head_has_target(first_head(m_joint, ak->tree_id), ak->tree_id, row);
  if (row[5] == -1.0) {
    std::cout << ak->tree_id << no_head << m_i << std::endl;
    return;
  }
  virtual_node* h = Merge_Tree::series_head(ak);
  if (al(Joint::node_direction(m_joint, h, 0), Joint::node_direction(m_joint, h, 2)) > 0) {
    // The end's side series leaves its fork through a partner copy and runs
    // on into tree t from ak.
    virtual_node* hq = Merge_Tree::series_head(s.dq);
    virtual_node* side = hq != nullptr ? counted_right(hq) : nullptr;
    if (side == nullptr) {
      std::cout << ak->tree_id << check << m_i << std::endl;
      return;
    }
    virtual_node* c = copy_node(hq);
    hq->right = nullptr;
    side->parent = c;
    c->left = side;
    reroot(s.dq);
    s.dq->parent = ak;
    ak->left = s.dq;
    std::cout << ak->tree_id << modify << m_i << std::endl;
    return;
  }
  std::cout << ak->tree_id << check << m_i << std::endl;
}

void Pass::fork_pull_test(Step& s, virtual_node* ak, virtual_node* fy) {
  if (s.entry.flag == 0) {
    std::cout << "mark0 l2 part nodes." << s.t << " > " << m_i << std::endl;
    return;
  }
  if (s.D.dot(s.B) <= kSteepLimit && s.row[6] > kTargetNear) {
    std::cout << "l2 angle." << s.t << " > " << m_i << " " << m_counter << std::endl;
    return;
  }
  std::vector<double> row;
  if (head_has_target(first_head(m_joint, ak->tree_id), ak->tree_id, row)) return;
  virtual_node* h = Merge_Tree::series_head(ak);
  const Eigen::Vector3d a0 = Joint::node_direction(m_joint, h, 0);
  const Eigen::Vector3d a1 = Joint::node_direction(m_joint, h, 1);
  const Eigen::Vector3d a2 = Joint::node_direction(m_joint, h, 2);
  if (std::fabs(safe_acos(al(a0, a1)) - safe_acos(al(a2, a1))) >= kAmbiguousAngle) return;
  if (!(sc(h, 0) <= 0 && sc(h, 1) >= 0)) return;
  const int old_tree = ak->tree_id;
  if (PipeLine::fix_forks_on_path2(m_joint, fy, ak)) m_erase.push_back(old_tree);
  node_link(s, ak, " > type2 ", true);
}

}  // namespace extend_pass
