#pragma once
// Geometry shared by the linking stages: normalisation, clamped angle scores
// and the guarded facing ratios of the link costs. The cost functions
// themselves are members of Connect (link_costs.cpp).

#include <Eigen/Core>

#include <algorithm>
#include <cmath>

namespace link_math {

// Stands for an infinite link cost (a facing term of 0 under a division):
// above every threshold and above the 1e7 mark of the cost matrix, yet finite
// so the assignment solver never meets inf or NaN.
constexpr double kUnjoinableCost = 1e9;

// The cost matrix marks a pair of groups' non-cheapest end pairs with this.
constexpr double kBlockedCost = 1e7;

// Cost between two free ends of one group.
constexpr double kSameGroupCost = 100.0;

// Largest component of free ends that the assignment step solves.
constexpr int kMaxComponent = 2000;

// Divides by its length when the squared length is positive; a zero vector
// stays zero.
inline Eigen::Vector3d normalised(const Eigen::Vector3d& v) {
  const double sq = v.squaredNorm();
  return sq > 0.0 ? Eigen::Vector3d(v / std::sqrt(sq)) : v;
}

// Arc cosine of a cosine pushed out of [-1, 1] by rounding.
inline double safe_acos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// Angle score of the middle branches: 1 for facing, about 0 for opposite.
// The constant is not pi on purpose; stored results depend on it.
inline double angle_score(double x) {
  constexpr double kP = 3.141519;
  return (kP - safe_acos(x)) / kP;
}

// Cost of the near branches, 0 when the directions face each other exactly.
// Again the constant is deliberately not pi.
inline double near_angle_cost(double c1) {
  constexpr double kP = 3.1415;
  return (1.0 - (kP - safe_acos(c1)) / kP) * 60.0;
}

// numerator / denominator, where a zero or vanishing denominator gives
// kUnjoinableCost instead of inf or NaN.
inline double guarded_ratio(double numerator, double denominator) {
  if (denominator == 0.0) return kUnjoinableCost;
  const double r = numerator / denominator;
  return std::isfinite(r) ? r : kUnjoinableCost;
}

} // namespace link_math
