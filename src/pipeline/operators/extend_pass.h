#pragma once
// One pass of PipeLine::extend: the worklist over the series of the main tree
// being walked, the step counter over the whole pass and the trees pulled so
// far, erased when the pass ends so that tree indices stay valid meanwhile.
// The walk and the links are in pipeline_extend.cpp, the decisions at a
// series end in pipeline_extend_cases.cpp.
//
// Internal to the pipeline library.

#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include <Eigen/Dense>

#include "joint/joint.h"
#include "joint/geometry/arm_angles.h"
#include "joint/model/joint_param.h"

namespace extend_pass {

extern const char* const kWhere;

// Nearest points taken by the head searches of a target tree.
constexpr int kHeadSearchK = 400;

struct Entry {
  virtual_node* node;
  int flag;  // 0: a fork found on a folded side series
};

// What one worklist step knows about its series end and target.
struct Step {
  Entry entry{nullptr, 0};
  bool folded = false;
  bool doubtful = false;
  virtual_node* dq = nullptr;  // the series end
  std::vector<double> row;     // its strict-search row
  int t = -1;                  // the target tree
  Eigen::Vector3d A = Eigen::Vector3d::Zero();  // the target branch toward its first-child side
  Eigen::Vector3d B = Eigen::Vector3d::Zero();  // and toward its parent side
  Eigen::Vector3d D = Eigen::Vector3d::Zero();  // dq's parent arm
  virtual_node* sides[2] = {nullptr, nullptr};
};

class Pass {
public:
  explicit Pass(Joint& joint);
  void run();

private:
  // ---- the walk (pipeline_extend.cpp) ----
  void enqueue(virtual_node* n, int flag);
  void enqueue_all(const std::vector<virtual_node*>& forks, int flag);
  void walk_tree(int i);
  void step(Step& s);
  double sc(virtual_node* n, int side) const;
  // The head search of a tree's first head, into a fresh row.
  bool head_has_target(virtual_node* head, int tree_id, std::vector<double>& row);

  // ---- decisions at the series end (pipeline_extend_cases.cpp) ----
  void two_sided(Step& s);
  void two_nodes(const Step& s);
  void one_sided(Step& s, bool flag);
  void middle_of_tree(Step& s);
  void mid_nodes(const Step& s);
  void op_node_test(Step& s, virtual_node* ak);
  void move_back_test(Step& s, virtual_node* ak);
  void fork_pull_test(Step& s, virtual_node* ak, virtual_node* fy);

  // ---- links (pipeline_extend.cpp) ----
  void reroot(virtual_node* n);
  void middle_node_link(Step& s, const char* message);
  void node_link(Step& s, virtual_node* ak, const char* message, bool with_counter);

  Joint& m_joint;
  const DistancePair m_dist;
  std::deque<Entry> m_queue;
  std::unordered_set<virtual_node*> m_entered;
  std::vector<int> m_erase;
  int m_counter = 0;
  int m_i = -1;
};

}  // namespace extend_pass
