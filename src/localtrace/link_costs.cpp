// Prices of joining two free cluster ends, and the cost matrix of the 0-1
// assignment step.

#include "localtrace/connect.h"
#include "localtrace/link_costs.h"
#include "localtrace/local_tracing_params.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

using link_math::guarded_ratio;
using link_math::normalised;

namespace {

// Positions, directions and the three facing cosines of a pair of ends.
struct EndPair {
  Eigen::Vector3d pa, pb, ua, ub;
  double c = 0.0;   // end distance
  double c1 = 0.0;  // -(ua . ub): the two directions
  double c2 = 0.0;  // ua . g: A's direction against the gap
  double c3 = 0.0;  // -(ub . g): B's direction against the gap
};

EndPair make_pair_geometry(const std::vector<ClusterRecord>& clusters, const ClusterEnd& a,
                           const ClusterEnd& b) {
  const ClusterRecord& ra = clusters[static_cast<std::size_t>(a.first)];
  const ClusterRecord& rb = clusters[static_cast<std::size_t>(b.first)];
  EndPair p;
  p.pa = ra.end_points[static_cast<std::size_t>(a.second)];
  p.pb = rb.end_points[static_cast<std::size_t>(b.second)];
  p.ua = normalised(ra.end_dirs[static_cast<std::size_t>(a.second)]);
  p.ub = normalised(rb.end_dirs[static_cast<std::size_t>(b.second)]);
  p.c = (p.pa - p.pb).norm();
  const Eigen::Vector3d g = normalised(p.pb - p.pa);
  p.c1 = -p.ua.dot(p.ub);
  p.c2 = p.ua.dot(g);
  p.c3 = -p.ub.dot(g);
  return p;
}

// 60 x (1 - the mean angle score of the three facing cosines), or `refused`
// where the two directions' score is more than `spread` from both gap scores.
double mean_angle_cost(const EndPair& p, double spread, double refused) {
  const double a1 = link_math::angle_score(p.c1);
  const double a2 = link_math::angle_score(p.c2);
  const double a3 = link_math::angle_score(p.c3);
  if (std::abs(a1 - a2) > spread && std::abs(a1 - a3) > spread) return refused;
  return (1.0 - (a1 + a2 + a3) / 3.0) * 60.0;
}

double fourth_power(double x) {
  const double sq = x * x;
  return sq * sq;
}

// Walks from `start` along `dir` in half-voxel steps from 2 voxels, priced
// against the end at `other` whose direction is `other_dir`, while the price
// falls below `start_cost` and the step count stays under `limit`. The result
// is the price of the step the walk stopped at, not the best seen.
double walk_cost(const Eigen::Vector3d& start, const Eigen::Vector3d& dir, const Eigen::Vector3d& other,
                 const Eigen::Vector3d& other_dir, double start_cost, double limit) {
  double best = start_cost;
  for (int k = 4;;) {
    const double step = k / 2.0;
    const Eigen::Vector3d q = start + step * dir;
    const double r = (q - other).norm();
    const Eigen::Vector3d h = normalised(q - other);
    const double cost = guarded_ratio(r, fourth_power((other_dir.dot(h) + 1.0) * 0.5));
    ++k;
    if (k < limit && cost < best) {
      best = cost;
      continue;
    }
    return cost;
  }
}

} // namespace

double Connect::cluster_gap(int a, int b) {
  const Eigen::MatrixXd& pa = clusters[static_cast<std::size_t>(a)].points;
  const Eigen::MatrixXd& pb = clusters[static_cast<std::size_t>(b)].points;
  // Squared distances are compared; the square root of the smallest equals the
  // smallest of the square roots.
  double best_sq = 1000.0 * 1000.0;
  for (Eigen::Index i = 0; i < pa.cols(); ++i)
    for (Eigen::Index j = 0; j < pb.cols(); ++j)
      best_sq = std::min(best_sq, (pa.col(i) - pb.col(j)).squaredNorm());
  return std::min(1000.0, std::sqrt(best_sq));
}

double Connect::touching_distance(const ClusterEnd& a, const ClusterEnd& b, double end_distance,
                                  double near_low) {
  // Ends a few voxels apart count as touching when their clusters touch.
  const double c = end_distance;
  const bool in_band = (c > near_low && c < 5.0) || (c > 10.0 && c < 12.0);
  return in_band ? cluster_gap(a.first, b.first) : c;
}

double Connect::angle_cost(const ClusterEnd& a, const ClusterEnd& b) {
  const double t = local_tracing_params().cost_threshold;
  const EndPair p = make_pair_geometry(clusters, a, b);
  const double d = touching_distance(a, b, p.c, 2.0);

  if (d <= 2.0) return link_math::near_angle_cost(p.c1);
  if (d < t * 0.5) {
    if (p.c1 < 0.3) return 2.0 * t;
    return mean_angle_cost(p, 0.2, 2.0 * t);
  }
  return 2.0 * t;
}

double Connect::match_angle_cost(const ClusterEnd& a, const ClusterEnd& b) {
  const double t = local_tracing_params().cost_threshold;
  const EndPair p = make_pair_geometry(clusters, a, b);
  const double d = touching_distance(a, b, p.c, 3.0);

  if (d < 3.0) return link_math::near_angle_cost(p.c1);
  if (d < t * 0.75) {
    if (p.c1 < 0.3) return 2.0 * t;
    if (d > 10.0 && p.c1 < 0.9) return 2.0 * t;
    constexpr double kNinth = 0.1111111111111111;
    return mean_angle_cost(p, kNinth, 2.0 * t);
  }
  return 2.0 * t;
}

double Connect::match_cost(const ClusterEnd& a, const ClusterEnd& b) {
  const double t = local_tracing_params().cost_threshold;
  const EndPair p = make_pair_geometry(clusters, a, b);
  const double d = touching_distance(a, b, p.c, 3.0);

  // The numerator stays the end distance even when d is the cluster gap.
  if (d < 3.0) {
    const double v = (p.c1 + 1.0) * 0.5;
    return guarded_ratio(p.c, v * v);
  }
  if (d < t * 0.75) {
    const double m = (p.c1 + p.c2 + p.c3) / 3.0;
    const double v = (m + 1.0) * 0.5;
    return guarded_ratio(p.c, v * v);
  }
  return 2.0 * t;
}

double Connect::end_cost(const ClusterEnd& a, const ClusterEnd& b) {
  const EndPair p = make_pair_geometry(clusters, a, b);
  const double c = p.c;
  if (c < 8.0) return guarded_ratio(std::sqrt(c), fourth_power((p.c1 + 1.0) * 0.5));
  if (c >= 30.0) return 1000.0;

  const double q0 = guarded_ratio(c, fourth_power((p.c2 + 1.0) * 0.5));
  const double limit = 2.0 * (c - 5.0);

  // Walk beyond end B along its direction for a better meeting point, and
  // the mirror walk beyond end A.
  const double nb = walk_cost(p.pb, p.ub, p.pa, p.ua, q0, limit);
  const double na = walk_cost(p.pa, p.ua, p.pb, p.ub, q0, limit);
  return (std::min(q0, nb) + std::min(q0, na)) / 2.0;
}

void Connect::fill_costs(const std::vector<ClusterEnd>& ends, Eigen::MatrixXd& cost) {
  const LocalTracingParams& params = local_tracing_params();
  const double t = params.cost_threshold;
  const int n = static_cast<int>(ends.size()) / 2 * 2;
  const int group_count = n / 2;
  if (cost.rows() < 2 * n || cost.cols() < 2 * n) cost.resize(2 * n, 2 * n);

  // Dummy blocks: leaving an end unmatched costs the threshold.
  cost.block(0, n, n, n).setConstant(t);
  cost.block(n, 0, n, n).setConstant(t);
  cost.block(n, n, n, n).setConstant(t);

  for (int g = 0; g < group_count; ++g) cost.block(2 * g, 2 * g, 2, 2).setConstant(link_math::kSameGroupCost);

  // The end of the earlier group is always A (end_cost is not symmetric).
  for (int i = 0; i < n; ++i) {
    for (int j = 2 * (i / 2) + 2; j < n; ++j) {
      const ClusterEnd& a = ends[static_cast<std::size_t>(i)];
      const ClusterEnd& b = ends[static_cast<std::size_t>(j)];
      const double v = params.use_angle_cost ? angle_cost(a, b) : end_cost(a, b);
      cost(i, j) = v;
      cost(j, i) = v;
    }
  }

  // Between two groups only the cheapest of the four end pairs stays
  // joinable; on ties the first in (2g,2h), (2g,2h+1), (2g+1,2h), (2g+1,2h+1).
  for (int g = 0; g < group_count; ++g) {
    for (int h = g + 1; h < group_count; ++h) {
      double best = link_math::kBlockedCost;
      int best_r = -1;
      int best_c = -1;
      for (int dr = 0; dr < 2; ++dr)
        for (int dc = 0; dc < 2; ++dc) {
          const double v = cost(2 * g + dr, 2 * h + dc);
          if (v < best) {
            best = v;
            best_r = 2 * g + dr;
            best_c = 2 * h + dc;
          }
        }
      if (best_r < 0) continue;
      cost.block(2 * g, 2 * h, 2, 2).setConstant(link_math::kBlockedCost);
      cost.block(2 * h, 2 * g, 2, 2).setConstant(link_math::kBlockedCost);
      cost(best_r, best_c) = best;
      cost(best_c, best_r) = best;
    }
  }
}

void Connect::closest_skeleton_points(int a, int b, int& i, int& j) const {
  i = -1;
  j = -1;
  if (a < 0 || b < 0 || static_cast<std::size_t>(a) >= skel_points.size() ||
      static_cast<std::size_t>(b) >= skel_points.size())
    return;
  const std::vector<Eigen::Vector3d>& sa = skel_points[static_cast<std::size_t>(a)];
  const std::vector<Eigen::Vector3d>& sb = skel_points[static_cast<std::size_t>(b)];
  // Without a skeleton point on either side there is no pair: both stay -1.
  if (sa.empty() || sb.empty()) return;
  double best = 0.0;
  for (std::size_t p = 0; p < sa.size(); ++p)
    for (std::size_t q = 0; q < sb.size(); ++q) {
      const double d = (sa[p] - sb[q]).norm();
      if (i < 0 || d < best) {
        best = d;
        i = static_cast<int>(p);
        j = static_cast<int>(q);
      }
    }
}
