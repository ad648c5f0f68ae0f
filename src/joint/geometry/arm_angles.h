#pragma once
// How two arms leaving one node lie to each other, in the measures the
// joining passes compare: the alignment of their unit directions and the
// angle between arms from a cosine.

#include <algorithm>
#include <cmath>

#include <Eigen/Core>

// 1 for two arms that continue each other in a straight line, -1 for two
// running the same way.
inline double al(const Eigen::Vector3d& u, const Eigen::Vector3d& v) { return -u.dot(v); }

// acos of a cosine that rounding may have pushed just past +-1.
inline double safe_acos(double c) { return std::acos(std::max(-1.0, std::min(1.0, c))); }
