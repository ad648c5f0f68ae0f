// The extend operator: every main tree grows at the ends of its series. At
// each series end the strict search looks just ahead for a point of another
// tree; how the target branch lies there decides whether a piece of that
// tree, the whole tree or nothing is hung onto the end, or whether the end
// moves over into the other tree (pipeline_extend_cases.cpp). Trees hung
// onto a main tree are erased when the pass ends.

#include "pipeline/pipe_line.h"

#include <iostream>

#include "joint/merge_tree.h"
#include "pipeline/operators/extend_pass.h"
#include "pipeline/chain/main_tree_index.h"
#include "utility/console_colors.h"

namespace extend_pass {

const char* const kWhere = "PipeLine::extend";

namespace {

constexpr double kFoldLimit = -0.5;
constexpr double kParallelLimit = 0.9;

}  // namespace

Pass::Pass(Joint& joint) : m_joint(joint), m_dist(joint_param().connect_dist) {}

void Pass::run() {
  for (std::size_t i = 0; i < m_joint.trees.size(); ++i)
    if (names_main_tree(m_joint, static_cast<double>(i))) walk_tree(static_cast<int>(i));
  Joint::erase_trees(m_joint.trees, m_erase);
  Joint::update_branch_num(m_joint.trees, false);
  Joint::Update_Right_nodes(m_joint);
  Joint::Update_all_nodes(m_joint.trees, std::string(kWhere) + "8319");
}

void Pass::enqueue(virtual_node* n, int flag) {
  // A node is walked at most once per pass, so links made while the pass
  // runs cannot make it go round.
  if (!m_entered.insert(n).second) return;
  m_queue.push_back({n, flag});
}

void Pass::enqueue_all(const std::vector<virtual_node*>& forks, int flag) {
  for (virtual_node* f : forks) enqueue(f, flag);
}

void Pass::walk_tree(int i) {
  m_i = i;
  m_queue.clear();
  enqueue(m_joint.trees[static_cast<std::size_t>(i)].heads[0], 1);
  while (!m_queue.empty()) {
    Step s;
    s.entry = m_queue.front();
    m_queue.pop_front();
    step(s);
  }
}

void Pass::step(Step& s) {
  ++m_counter;
  virtual_node* n = s.entry.node;
  std::vector<virtual_node*> series;
  std::vector<virtual_node*> forks;
  if (n->parent != nullptr && (counted_left(n) == nullptr || counted_right(n) != nullptr)) {
    Eigen::Vector3d d0 = Joint::node_direction(m_joint, n, 0);
    const Eigen::Vector3d d1 = Joint::node_direction(m_joint, n, 1);
    Eigen::Vector3d d2 = Joint::node_direction(m_joint, n, 2);
    if (d1.isZero(0)) {
      virtual_node* h = Merge_Tree::series_head(n);
      d0 = Joint::node_direction(m_joint, h, 0);
      d2 = Joint::node_direction(m_joint, h, 2);
    }
    const double o = al(d0, d2);
    if (o < kFoldLimit) {
      if (s.entry.flag == 0) return;
      Merge_Tree::collect_chain(n, forks, series, 2);
      enqueue_all(forks, 0);
      s.folded = true;
    } else {
      Merge_Tree::collect_chain(n, forks, series, 2);
      if (Joint::sum_fork_scores(m_joint, n, series, 1) < 0) s.doubtful = true;
      enqueue_all(forks, 1);
      if (o < 0) s.doubtful = true;
    }
  } else {
    Merge_Tree::collect_chain(n, forks, series, 1);
    enqueue_all(forks, 1);
  }
  if (series.empty()) return;
  s.dq = series.back();

  s.row.assign(7, -1.0);
  if (!Joint::search_for_node_target_strict(m_joint, s.dq, m_i, 40, 4.0, s.row, true, 4.0, 0, false)) return;
  s.t = static_cast<int>(s.row[5]);
  if (s.t < 0 || s.t > static_cast<int>(m_joint.trees.size()) - 1) {
    std::cout << error_in_line(7678, kWhere) << "need check." << std::endl;
    return;
  }
  if (names_main_tree(m_joint, s.row[5])) return;

  const int phy = static_cast<int>(s.row[0]);
  if (phy < 0 || phy >= static_cast<int>(m_joint.skel.phy_trees.size())) return;
  int code = -1;
  std::vector<virtual_node*> sides;
  if (!Joint::insert_for_two_direction(m_joint, m_joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches,
                                       s.dq, phy, static_cast<int>(s.row[1]), static_cast<int>(s.row[2]), code, s.A,
                                       s.B, sides)) {
    std::cout << "not direction." << s.t << " > " << m_i << std::endl;
    return;
  }
  if (sides.empty() || sides[0] == nullptr) return;
  s.sides[0] = sides[0];
  s.sides[1] = sides.size() > 1 ? sides[1] : nullptr;
  s.D = Joint::node_direction(m_joint, s.dq, 0);

  const double g = std::fabs(s.A.dot(s.D));
  const bool flag = g > kParallelLimit && s.sides[1] != nullptr &&
                    (counted_left(s.sides[0]) == nullptr || counted_left(s.sides[1]) == nullptr);
  if (s.sides[1] != nullptr && s.sides[1] != s.sides[0] && !flag)
    two_sided(s);
  else
    one_sided(s, flag);
}

double Pass::sc(virtual_node* n, int side) const { return Joint::check_direction_with_score(m_joint.skel, n, side); }

bool Pass::head_has_target(virtual_node* head, int tree_id, std::vector<double>& row) {
  row.assign(7, -1.0);
  if (head == nullptr) return false;
  return Joint::search_for_node_target(m_joint, head, tree_id, kHeadSearchK, m_dist.first, m_dist.second, row, 1);
}

// ---- links ----
void Pass::reroot(virtual_node* n) {
  int mode = -1;
  Joint::break_at_node(m_joint, n, nullptr, mode);
}

// Tree t hangs from a node made at the target point; the node is not walked
// in this pass.
void Pass::middle_node_link(Step& s, const char* message) {
  const int phy = static_cast<int>(s.row[0]);
  virtual_node* N =
      Joint::create_middle_node(m_joint, static_cast<int>(s.row[1]), static_cast<int>(s.row[2]),
                                m_joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches, s.dq->pos);
  if (N == nullptr) return;
  N->parent = s.dq;
  s.dq->left = N;
  m_erase.push_back(s.t);
  std::cout << message << s.t << " > " << m_i << " " << m_counter << std::endl;
  // The node itself too, so the moved tree is not found again as tree t.
  N->tree_id = m_i;
  Joint::set_subtree_tree_id(N, m_i);
}

// ak (a root by now) hangs from the end and is walked on in this pass.
void Pass::node_link(Step& s, virtual_node* ak, const char* message, bool with_counter) {
  ak->parent = s.dq;
  s.dq->left = ak;
  enqueue(ak, 1);
  if (!with_counter) m_erase.push_back(ak->tree_id);
  std::cout << ak->tree_id << message << m_i;
  if (with_counter) std::cout << " " << m_counter;
  std::cout << std::endl;
  ak->tree_id = m_i;
  Joint::set_subtree_tree_id(ak, m_i);
}

}  // namespace extend_pass

void PipeLine::extend(Joint& joint) { extend_pass::Pass(joint).run(); }
