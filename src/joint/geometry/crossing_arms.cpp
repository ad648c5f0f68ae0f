/*
 * Reads an arm's points off a node's segment and decides from four pair scores which arms continue
 * each other, the run overload feeding the score overload.
 */
#include "joint/geometry/crossing_arms.h"

#include "joint/joint.h"
#include "joint/merge_tree.h"

bool arm_run(const Joint& joint, virtual_node* n, int side, Eigen::Matrix3Xd& run) {
  if (n == nullptr) return false;
  const seg_id s = Merge_Tree::obtain_seg_id_in_trees2(n, side);
  if (s.unset()) return false;
  run = Merge_Tree::obtain_pts_by_branch(joint, s);
  return run.cols() > 0;
}

int crossing_pairing(double xu, double xv, double yu, double yv) {
  if (xu + yv > xv + yu) return xu > 0 && yv > 0 ? 0 : -1;
  // Equal sums land here, so a tie never gives 0.
  return xv > 0 && yu > 0 ? 1 : -1;
}

int crossing_pairing(const Eigen::Matrix3Xd& x, const Eigen::Matrix3Xd& y, const Eigen::Matrix3Xd& u,
                     const Eigen::Matrix3Xd& v) {
  double xu = 0, xv = 0, yu = 0, yv = 0;
  // Taking column 0 needs a point in each run, as a true arm_run ensures.
  Joint::arm_direction_scores(x, y, u, v, xu, xv, yu, yv, x.col(0), y.col(0), u.col(0), v.col(0));
  return crossing_pairing(xu, xv, yu, yv);
}
