// The insert operator: every tree that is not main tries to hang itself into
// a main tree, by its head, by the far end of its head's series, or where the
// first points of a series cross a main tree. Joined trees are erased when the
// pass ends, so tree indices stay valid while it runs.

#include "pipeline/pipe_line.h"

#include <algorithm>
#include <iostream>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "pipeline/chain/main_tree_index.h"
#include "utility/console_colors.h"

namespace {

const char* const kWhere = "PipeLine::insert";
constexpr int kNearest = 400;
constexpr double kDirectionLimit = -0.8;
constexpr double kParallelLimit = 0.9;
constexpr int kSideBranchLimit = 1;
constexpr int kCrossingPoints = 10;
constexpr double kCrossingAtEnd = 5.0;
constexpr double kCrossingAtHead = 3.0;

// The main trees' ids as the pass starts, each with the trees it took in.
struct insert_report {
  std::vector<int> ids;
  std::vector<std::vector<int>> joined;

  void add(double main_id, int tree) {
    const auto it = std::find(ids.begin(), ids.end(), static_cast<int>(main_id));
    if (it != ids.end()) joined[static_cast<std::size_t>(it - ids.begin())].push_back(tree);
  }
  void print() const {
    for (std::size_t k = 0; k < ids.size(); ++k) {
      std::cout << ids[k] << "{ ";
      for (int t : joined[k]) std::cout << t << " ";
      std::cout << " }" << std::endl;
    }
  }
};

// The target branch's direction at the row's point (toward the side of the
// point's first-child arm) and the nodes beside the point; false when `node`
// cannot be hung there from either direction.
bool target_direction(const Joint& joint, const std::vector<double>& row, virtual_node* node, Eigen::Vector3d& w,
                      std::vector<virtual_node*>& sides) {
  const int phy = static_cast<int>(row[0]);
  if (phy < 0 || phy >= static_cast<int>(joint.skel.phy_trees.size())) return false;
  int code = -1;
  Eigen::Vector3d toward_parent;
  return Joint::insert_for_two_direction(joint, joint.skel.phy_trees[static_cast<std::size_t>(phy)].branches, node,
                                         phy, static_cast<int>(row[1]), static_cast<int>(row[2]), code, w,
                                         toward_parent, sides);
}

// Re-roots tree i at n (a series end, or already its root); the first head
// names the root throughout.
void reroot(Joint& joint, int i, virtual_node* n) {
  if (n->parent != nullptr) {
    int mode = -1;
    Joint::break_at_node(joint, n, nullptr, mode);
  }
  joint.trees[static_cast<std::size_t>(i)].heads[0] = n;
}

class insert_pass {
public:
  explicit insert_pass(Joint& joint) : m_joint(joint), m_n(joint.trees.size()) {
    for (const virtual_node* h : joint.main_heads) {
      m_report.ids.push_back(h->tree_id);
      m_report.joined.emplace_back();
    }
  }

  void run() {
    for (std::size_t t = 0; t < m_joint.trees.size(); ++t) try_tree(static_cast<int>(t));
    m_report.print();
    // erase_trees takes each listed index once, however often a tree was listed.
    if (!m_erase.empty()) Joint::erase_trees(m_joint.trees, m_erase);
    Joint::Update_all_nodes(m_joint.trees, "");
  }

private:
  bool linked(const std::vector<double>& row, virtual_node* node, int i) {
    int skipped = 0, count = 0;
    return Joint::connect_final_isolate_process2({}, row, m_joint, node, i, skipped, count, m_erase);
  }

  bool attached(int i) {
    if (!PipeLine::attach_branches_to_main(m_joint, i)) return false;
    m_erase.push_back(i);
    return true;
  }

  // Links tree i into a main tree met within `limit` of one of the first
  // points of n's first segment.
  bool crossing(virtual_node* n, int i, double limit) {
    const seg_id seg = Merge_Tree::obtain_seg_id_in_trees2(n, 1);
    if (seg.tree == -1) return false;
    const Eigen::Matrix3Xd pts = Merge_Tree::obtain_pts_by_branch(m_joint, seg);
    const Eigen::Index count = std::min<Eigen::Index>(pts.cols(), kCrossingPoints);
    for (Eigen::Index k = 0; k < count; ++k) {
      if (!Joint::process_v_cross(m_joint, pts.col(k), limit)) continue;
      std::cout << "Tree_id " << i << " target " << std::endl;
      m_erase.push_back(i);
      return true;
    }
    return false;
  }

  void crossing_fallback(virtual_node* m, int i, const std::vector<int>& list) {
    if (!list.empty()) crossing(m, i, kCrossingAtHead);
  }

  void try_tree(int i) {
    const DistancePair& dist = joint_param().connect_dist;
    const virtual_tree& tree = m_joint.trees[static_cast<std::size_t>(i)];
    if (tree.heads.empty() || tree.heads[0] == nullptr) return;
    virtual_node* m = tree.heads[0];
    if (m->is_main || counted_left(m) == nullptr) return;

    std::vector<double> row(7, -1.0);
    std::vector<int> list_a;
    Joint::search_for_node_target_with_potentials(m_joint, m, i, kNearest, dist.first, dist.second, row, 1, list_a);
    if (row[5] >= static_cast<double>(m_n)) {
      std::cout << error_in_line(2268, kWhere) << "CHECK" << std::endl;
      return;
    }
    if (row[5] == -1.0) {
      tail_attempt(i, m, false, list_a);
      return;
    }
    Eigen::Vector3d w;
    std::vector<virtual_node*> sides;
    if (names_main_tree(m_joint, row[5])) {
      if (!target_direction(m_joint, row, m, w, sides)) {
        std::cout << "target " << static_cast<int>(row[5]) << std::endl;
        std::cout << error_in_line(2283, kWhere);
        return;
      }
      const Eigen::Vector3d u = Joint::node_direction(m_joint, m, 1);
      if (-u.dot(w) < kDirectionLimit && attached(i)) return;
      if (linked(row, m, i)) m_report.add(row[5], i);
      return;
    }
    // A target that is not main: the far end of the head's series may do better.
    bool turn = false;
    if (target_direction(m_joint, row, m, w, sides)) {
      for (const virtual_node* s : sides)
        if (s != nullptr && s->parent == nullptr) turn = true;
      const Eigen::Vector3d u = Joint::node_arm_direction(m_joint, m, 1);
      if (std::abs(u.dot(w)) > kParallelLimit) turn = true;
    }
    if (Joint::calc_side_branch_num(m, 0) <= kSideBranchLimit) turn = true;
    if (turn) tail_attempt(i, m, true, list_a);
  }

  // The far end Z of m's series: with a non-main target at the head (`turned`)
  // the tree is turned to Z before its search, otherwise only once Z has a
  // main target. Every way that fails puts the head back at m, unless a
  // crossing at Z joined the tree.
  void tail_attempt(int i, virtual_node* m, bool turned, const std::vector<int>& list_a) {
    const DistancePair& dist = joint_param().connect_dist;
    virtual_node* z = Merge_Tree::series_tail(m);
    if (z == nullptr) return;
    std::vector<double> row(7, -1.0);
    std::vector<int> list_b;
    if (turned) {
      reroot(m_joint, i, z);
      Joint::search_for_node_target_with_potentials(m_joint, z, i, kNearest, dist.first, dist.second, row, 1,
                                                    list_b);
    } else {
      Joint::search_for_node_target1(m_joint, z, i, kNearest, dist.first, dist.second, row, true);
    }

    if (row[5] != -1.0 && row[5] < static_cast<double>(m_n) && names_main_tree(m_joint, row[5])) {
      if (!turned) reroot(m_joint, i, z);
      Eigen::Vector3d w;
      std::vector<virtual_node*> sides;
      if (!target_direction(m_joint, row, z, w, sides)) {
        reroot(m_joint, i, m);
        std::cout << error_in_line(turned ? 2430 : 2373, kWhere);
        return;
      }
      const Eigen::Vector3d u = Joint::node_direction(m_joint, z, 1);
      // A failed attach leaves the tree as it was handed over: rooted at Z.
      if (-u.dot(w) < kDirectionLimit && attached(i)) return;
      if (linked(row, z, i)) {
        m_report.add(row[5], i);
        return;
      }
      reroot(m_joint, i, m);
      crossing_fallback(m, i, list_a);
      return;
    }

    if (turned) {
      // Z's first segment now runs back along the old series.
      if (!list_b.empty() && crossing(z, i, kCrossingAtEnd)) return;
      reroot(m_joint, i, m);
    }
    crossing_fallback(m, i, list_a);
  }

  Joint& m_joint;
  const std::size_t m_n;
  insert_report m_report;
  std::vector<int> m_erase;
};

}  // namespace

void PipeLine::insert(Joint& joint) { insert_pass(joint).run(); }
