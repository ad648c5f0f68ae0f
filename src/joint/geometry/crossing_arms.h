#pragma once
// The arm rule shared by every tip-crossing operation: the runs of a node's
// segments toward its sides, the four pair scores of two arms meeting two
// others, and which pairing (if any) they support.

#include <Eigen/Dense>

struct virtual_node;
class Joint;

// run := the points of n's segment toward `side` (0 parent, 1 first child,
// 2 second child), starting at n; false when there is no such segment.
bool arm_run(const Joint& joint, virtual_node* n, int side, Eigen::Matrix3Xd& run);

// 0 when x continues into u and y into v, 1 for x into v and y into u, -1 for
// neither: the pairing with the larger score sum is taken only when both of
// its scores are above 0.
int crossing_pairing(double xu, double xv, double yu, double yv);

// crossing_pairing of the arm_direction_scores of the four runs (each
// measured from its first point).
int crossing_pairing(const Eigen::Matrix3Xd& x, const Eigen::Matrix3Xd& y, const Eigen::Matrix3Xd& u,
                     const Eigen::Matrix3Xd& v);
