// Cluster initialisation: plane test, ellipsoid fit, dropping of degenerate
// clusters and splitting of clusters made of two touching pieces.

#include "localtrace/connect.h"
#include "localtrace/ellipsoid_fit.h"

#include <Eigen/LU>
#include <Eigen/SVD>

#include <omp.h>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <exception>
#include <iostream>
#include <limits>

namespace {

// Column k of axes belongs to radii[k]; fill_common relies on this pairing when it picks the main
// axis.
struct Fit {
  Eigen::Vector3d centre;
  Eigen::Matrix3d axes;
  Eigen::Vector3d radii;
  Eigen::Matrix3d shape;
};

// The type is the result of plane_type. Callers drop clusters of type 4 first, so only 0 to 3
// arrive here.
Fit fit_ellipsoid(const Eigen::MatrixXd& points, int type) {
  EllipsoidFit e(points, type, " ", "", 0);
  e.run();
  return Fit{e.center(), e.axes(), e.radii(), e.shape_matrix()};
}

// The critical section shares its name with the one in init_clusters, so their lines do not mix.
// It must not be called from inside that section, because a thread entering a critical section of
// the same name twice blocks itself.
void print_error_clusters() {
#pragma omp critical(lt_console)
  std::cout << "Error Clusters ." << std::endl;
}

// Index of the point nearest to target; the earlier point wins a tie.
Eigen::Vector3d nearest_point(const Eigen::MatrixXd& points, const Eigen::Vector3d& target) {
  Eigen::Index best = 0;
  double best_d = std::numeric_limits<double>::infinity();
  for (Eigen::Index i = 0; i < points.cols(); ++i) {
    const double d = (points.col(i) - target).norm();
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  // Without points there is no column to return, so the target itself is given back.
  if (points.cols() == 0) return target;
  return points.col(best);
}

// Fills the fields shared by both ways of making a record, with k naming the main axis. The end
// points are real points of the cluster, chosen nearest to the centre plus and minus that axis.
// The end directions are left to the caller.
void fill_common(ClusterRecord& r, const Eigen::MatrixXd& points, const Fit& f, int k) {
  r.points = points;
  r.centre = f.centre;
  r.axes = f.axes;
  r.radii = f.radii;
  r.shape = f.shape;
  r.main_index = k;
  r.main_axis = f.axes.col(k);
  r.main_radius = f.radii[k];
  r.end_points[0] = nearest_point(points, r.centre + r.main_axis);
  r.end_points[1] = nearest_point(points, r.centre - r.main_axis);
}

// Divides the adjugate by the determinant, so det must not be zero; component rules that out with
// nearly_singular first.
Eigen::Matrix3d cofactor_inverse(const Eigen::Matrix3d& s, double det) {
  Eigen::Matrix3d adj;
  adj(0, 0) = s(1, 1) * s(2, 2) - s(1, 2) * s(2, 1);
  adj(0, 1) = s(0, 2) * s(2, 1) - s(0, 1) * s(2, 2);
  adj(0, 2) = s(0, 1) * s(1, 2) - s(0, 2) * s(1, 1);
  adj(1, 0) = s(1, 2) * s(2, 0) - s(1, 0) * s(2, 2);
  adj(1, 1) = s(0, 0) * s(2, 2) - s(0, 2) * s(2, 0);
  adj(1, 2) = s(0, 2) * s(1, 0) - s(0, 0) * s(1, 2);
  adj(2, 0) = s(1, 0) * s(2, 1) - s(1, 1) * s(2, 0);
  adj(2, 1) = s(0, 1) * s(2, 0) - s(0, 0) * s(2, 1);
  adj(2, 2) = s(0, 0) * s(1, 1) - s(0, 1) * s(1, 0);
  return adj / det;
}

double det3(const Eigen::Matrix3d& s) {
  return s(0, 0) * (s(1, 1) * s(2, 2) - s(1, 2) * s(2, 1)) -
         s(0, 1) * (s(1, 0) * s(2, 2) - s(1, 2) * s(2, 0)) +
         s(0, 2) * (s(1, 0) * s(2, 1) - s(1, 1) * s(2, 0));
}

// A covariance whose determinant is zero or negligible against its scale
// cannot be inverted meaningfully.
bool nearly_singular(const Eigen::Matrix3d& s, double det) {
  // A third of the trace is the mean variance, and its cube has the same unit as the determinant,
  // so the test does not depend on the size of the cluster. For variances 1, 1 and 1e-12 the limit
  // is about 3e-11, and the determinant 1e-12 counts as singular.
  const double scale = s.trace() / 3.0;
  // The negated comparison also catches a trace that is not a number.
  if (!(scale > 0) || !std::isfinite(det)) return true;
  return !(det > 1e-10 * scale * scale * scale);
}

}  // namespace

// Finds the axes of the largest and the smallest radius and returns the remaining one: for (5, 2,
// 3) these are axes 0 and 1, which leaves 3.
double Connect::middle_radius_of(const Eigen::Vector3d& radii) {
  int a = 0;
  int b = 0;
  for (int k = 1; k < 3; ++k) {
    if (radii[k] > radii[a]) a = k;
    if (radii[k] < radii[b]) b = k;
  }
  double sum = 0.0;
  for (int k = 0; k < 3; ++k)
    if (k != a && k != b) sum += radii[k];
  return sum;
}

// Sorts a cluster by the rank of its points: 0 for a solid one, 1 to 3 for a flat one whose normal
// lies along x, y or z, and 4 for everything that cannot be fitted: no points, points on a line or
// in one spot, or a plane at a slant.
int Connect::plane_type(const Eigen::MatrixXd& points) {
  const Eigen::Index n = points.cols();
  if (n == 0 || points.rows() != 3) {
    print_error_clusters();
    return 4;
  }
  // Taking the first point as origin gives the rank of the spread rather than of the position.
  // That column becomes zero, so at least four points are needed for rank 3.
  const Eigen::MatrixXd centred = points.colwise() - points.col(0);
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeFullU);
  const Eigen::VectorXd& sv = svd.singularValues();
  const double eps = std::numeric_limits<double>::epsilon();
  const double largest = sv.size() > 0 ? sv[0] : 0.0;
  // The limit scales with the largest singular value, so rounding noise does not raise the rank.
  // The floor of DBL_MIN matters when all points coincide: with a limit of 0, the zero singular
  // values would not be below it and would be counted.
  const double threshold =
      std::max(largest * eps * static_cast<double>(std::max<Eigen::Index>(1, std::min<Eigen::Index>(3, n))),
               DBL_MIN);
  int rank = 0;
  for (Eigen::Index k = 0; k < sv.size(); ++k)
    if (!(sv[k] < threshold)) ++rank;
  if (rank == 3) return 0;
  if (rank < 2) {
    print_error_clusters();
    return 4;
  }
  // The normal's sign is arbitrary: accept +axis and -axis alike.
  const Eigen::Vector3d normal = svd.matrixU().col(2);
  for (int a = 0; a < 3; ++a) {
    const Eigen::Vector3d e = Eigen::Vector3d::Unit(a);
    if ((normal - e).norm() < 1e-7 || (normal + e).norm() < 1e-7) return a + 1;
  }
  print_error_clusters();
  return 4;
}

// Writes into slot i of a list that must already be large enough. The parallel loop of
// init_clusters relies on this: each iteration touches only its own slot and the list does not
// grow.
void Connect::fill_cluster(std::vector<ClusterRecord>& records, int i, const Eigen::MatrixXd& points,
                           const Eigen::Vector3d& centre, const Eigen::Matrix3d& axes,
                           const Eigen::Vector3d& radii, const Eigen::Matrix3d& shape) {
  // Picks the axis with the largest radius in two comparisons: for (2, 5, 3), j is 1 and k stays
  // 1.
  const int j = radii[0] > radii[1] ? 0 : 1;
  const int k = radii[2] > radii[j] ? 2 : j;
  ClusterRecord& r = records[static_cast<std::size_t>(i)];
  fill_common(r, points, Fit{centre, axes, radii, shape}, k);
  r.end_dirs[0] = r.main_axis;
  r.end_dirs[1] = -r.main_axis;
}

// Appends instead of filling a slot, so it is meant for serial use. The end directions are scaled
// to unit length here, while fill_cluster takes the axis as it is.
void Connect::add_cluster(std::vector<ClusterRecord>& target, const Eigen::MatrixXd& points,
                          const Eigen::Vector3d& centre, const Eigen::Matrix3d& axes,
                          const Eigen::Vector3d& radii, const Eigen::Matrix3d& shape) {
  int k = 0;
  for (int a = 1; a < 3; ++a)
    if (radii[a] > radii[k]) k = a;
  ClusterRecord r;
  fill_common(r, points, Fit{centre, axes, radii, shape}, k);
  Eigen::Vector3d dir = r.main_axis;
  // A zero axis is left alone, since dividing by its norm would give values that are not numbers.
  if (dir.squaredNorm() > 0) dir /= dir.norm();
  r.end_dirs[0] = dir;
  r.end_dirs[1] = -dir;
  target.push_back(r);
}

namespace {

// Parameters of one component from responsibilities; false when the
// component has no weight or a (nearly) singular covariance.
bool component(const Eigen::MatrixXd& x, const Eigen::VectorXd& r, double& w, Eigen::Vector3d& mean,
               Eigen::Matrix3d& precision, double& det_precision) {
  // The weight is the sum of the responsibilities; without a positive one, the mean and covariance
  // below would divide by zero.
  w = r.sum();
  if (!(w > 0)) return false;
  mean = x * r / w;
  const Eigen::MatrixXd diff = x.colwise() - mean;
  // Each point's outer product is weighted by its responsibility, so points that belong mostly to
  // the other half hardly shape this one.
  const Eigen::Matrix3d cov = diff * r.asDiagonal() * diff.transpose() / w;
  const double det = det3(cov);
  if (nearly_singular(cov, det)) return false;
  precision = cofactor_inverse(cov, det);
  det_precision = 1.0 / det;
  return true;
}

// Splits into two halves; false (halves untouched) when a component cannot be
// estimated, so that the caller keeps the cluster whole.
bool split_halves(const Eigen::MatrixXd& x, const Eigen::Vector3d& s0, const Eigen::Vector3d& s1,
                  Eigen::MatrixXd& half0, Eigen::MatrixXd& half1) {
  const Eigen::Index n = x.cols();
  Eigen::VectorXd r0(n), r1(n);
  // Shares each point between the two seeds by Gaussians of unit variance, so the distances count
  // in the units of the coordinates.
  for (Eigen::Index i = 0; i < n; ++i) {
    const double a = std::exp(-0.5 * (x.col(i) - s0).squaredNorm());
    const double b = std::exp(-0.5 * (x.col(i) - s1).squaredNorm());
    // The floor prevents a division by zero for points far from both seeds and keeps their
    // influence small: two values of 1e-6 become 0.01 each instead of 0.5.
    const double norm = std::max(a + b, 1e-4);
    r0[i] = a / norm;
    r1[i] = b / norm;
  }
  double w0 = 0, w1 = 0, dp0 = 0, dp1 = 0;
  Eigen::Vector3d m0, m1;
  Eigen::Matrix3d p0, p1;
  // Both components are estimated before the halves are written, which is what leaves them
  // untouched on failure.
  if (!component(x, r0, w0, m0, p0, dp0) || !component(x, r1, w1, m1, p1, dp1)) return false;
  std::vector<Eigen::Index> in0, in1;
  // Weight times the root of the precision's determinant is the height of each Gaussian; the
  // constant factor common to both is left out because it does not change which is larger.
  const double f0 = w0 * std::sqrt(dp0);
  const double f1 = w1 * std::sqrt(dp1);
  for (Eigen::Index i = 0; i < n; ++i) {
    const Eigen::Vector3d d0 = x.col(i) - m0;
    const Eigen::Vector3d d1 = x.col(i) - m1;
    double q0 = f0 * std::exp(-0.5 * d0.dot(p0 * d0));
    double q1 = f1 * std::exp(-0.5 * d1.dot(p1 * d1));
    // A point that fits neither component gets two zeros, and since a tie goes to the first half,
    // it lands there instead of being lost.
    if (q0 + q1 < 1e-4) q0 = q1 = 0.0;
    (q1 > q0 ? in1 : in0).push_back(i);
  }
  half0.resize(3, static_cast<Eigen::Index>(in0.size()));
  half1.resize(3, static_cast<Eigen::Index>(in1.size()));
  for (std::size_t k = 0; k < in0.size(); ++k) half0.col(static_cast<Eigen::Index>(k)) = x.col(in0[k]);
  for (std::size_t k = 0; k < in1.size(); ++k) half1.col(static_cast<Eigen::Index>(k)) = x.col(in1[k]);
  return true;
}

}  // namespace

bool Connect::split_two_gauss(const Eigen::MatrixXd& points, const Eigen::Vector3d& s0,
                              const Eigen::Vector3d& s1, Eigen::MatrixXd& half0,
                              Eigen::MatrixXd& half1) {
  return split_halves(points, s0, s1, half0, half1);
}

// Turns the raw cluster_points into fitted clusters and rebuilds the tables that depend on them.
// Each cluster is tested and fitted in parallel, then unusable ones are dropped and the mean
// middle radius is taken. Clusters more than 1.5 away from that mean are split, repeatedly if
// needed. The mean stays fixed during the splitting, so the order of the splits does not shift the
// criterion.
void Connect::init_clusters(int threads) {
  const std::time_t start = std::time(nullptr);
  const int n = static_cast<int>(cluster_points.size());
  std::cout << "initial cluster NUM " << n << std::endl;
  std::vector<ClusterRecord> records(static_cast<std::size_t>(n));
  // Whole ints let threads write neighbouring flags independently; a vector of bool packs them
  // into shared words, which would be a data race.
  std::vector<int> flags(static_cast<std::size_t>(n), 1);

  omp_set_num_threads(threads);
  std::exception_ptr failure;
#pragma omp parallel for schedule(static)
  for (int i = 0; i < n; ++i) {
    // An exception must not leave an OpenMP loop body, so the first one is stored and thrown again
    // after the loop.
    try {
      const Eigen::MatrixXd& pts = cluster_points[static_cast<std::size_t>(i)];
      const int t = plane_type(pts);
      if (t == 4) {
#pragma omp critical(lt_console)
        std::cout << 3885 << " Error Clusters " << i << "." << std::endl;
        flags[static_cast<std::size_t>(i)] = 0;
      } else {
        const Fit f = fit_ellipsoid(pts, t);
        fill_cluster(records, i, pts, f.centre, f.axes, f.radii, f.shape);
      }
    } catch (...) {
#pragma omp critical(lt_failure)
      if (!failure) failure = std::current_exception();
      flags[static_cast<std::size_t>(i)] = 0;
    }
  }
  // Thrown before cluster_points is moved from, so the input is still complete for the caller.
  if (failure) std::rethrow_exception(failure);

  std::vector<ClusterRecord> kept;
  std::vector<Eigen::MatrixXd> kept_points;
  for (int i = 0; i < n; ++i) {
    if (!flags[static_cast<std::size_t>(i)]) continue;
    kept.push_back(std::move(records[static_cast<std::size_t>(i)]));
    kept_points.push_back(std::move(cluster_points[static_cast<std::size_t>(i)]));
  }
  cluster_points = std::move(kept_points);
  const std::size_t m = kept.size();

  double mean = 0.0;
  for (ClusterRecord& r : kept) {
    r.middle_radius = middle_radius_of(r.radii);
    mean += r.middle_radius;
  }
  // With no cluster left the mean stays 0, and the loops below have nothing to do.
  if (m > 0) mean /= static_cast<double>(m);

  clusters.clear();
  // One split of a record; min_cols is the size a half needs for the plane
  // test (4 points in the first pass, 2 in later passes).
  auto split_record = [&](const ClusterRecord& r, Eigen::Index min_cols,
                          std::vector<ClusterRecord>& retest) {
    // The seeds lie halfway between the centre and the end points: a centre at 0 and end points at
    // 2 and -2 along an axis give seeds at 1 and -1.
    const Eigen::Vector3d s0 = (r.end_points[0] + r.centre) / 2.0;
    const Eigen::Vector3d s1 = (r.end_points[1] + r.centre) / 2.0;
    Eigen::MatrixXd halves[2];
    if (!split_two_gauss(r.points, s0, s1, halves[0], halves[1])) {
      clusters.push_back(r);  // singular covariance: keep the cluster whole
      return;
    }
    for (const Eigen::MatrixXd& half : halves) {
      // A half that is too small or fails the plane test is dropped, and its points disappear from
      // the clusters with it.
      if (half.cols() < min_cols) continue;
      const int t = plane_type(half);
      if (t == 4) continue;
      const Fit f = fit_ellipsoid(half, t);
      // With a mean of 3, a half of middle radius 4.2 is accepted, while one of 5 goes to retest
      // for a further split.
      if (std::abs(middle_radius_of(f.radii) - mean) > 1.5)
        add_cluster(retest, half, f.centre, f.axes, f.radii, f.shape);
      else
        add_cluster(clusters, half, f.centre, f.axes, f.radii, f.shape);
    }
  };

  std::vector<ClusterRecord> retest;
  for (const ClusterRecord& r : kept) {
    if (std::abs(r.middle_radius - mean) <= 1.5)
      clusters.push_back(r);
    else
      split_record(r, 4, retest);
  }
  // Each pass takes over the current list and leaves retest empty for the halves that still
  // deviate. The bound of four passes ends the splitting even if some halves never come near the
  // mean.
  for (int pass = 0; pass < 4; ++pass) {
    std::vector<ClusterRecord> taken;
    taken.swap(retest);
    for (const ClusterRecord& r : taken) split_record(r, 2, retest);
  }
  // Whatever still deviates after the last pass is accepted as it is.
  for (ClusterRecord& r : retest) clusters.push_back(std::move(r));

  cluster_count = static_cast<int>(clusters.size());
  // Every cluster starts as the only member of its own group, so group and cluster numbers agree
  // at this point.
  groups.assign(clusters.size(), std::vector<int>());
  // Rebuilt from the final clusters, because splitting and dropping have changed their number and
  // order; entry c again holds the points of clusters[c].
  cluster_points.clear();
  Eigen::Index total = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    groups[c].push_back(static_cast<int>(c));
    cluster_points.push_back(clusters[c].points);
    total += clusters[c].points.cols();
  }
  all_points.resize(3, total);
  point_cluster.assign(static_cast<std::size_t>(total), 0);
  // Lays the clusters' points side by side, so a column of all_points and the same index in
  // point_cluster mean the same point. Clusters of 3 and 2 points fill columns 0 to 2 with owner 0
  // and columns 3 and 4 with owner 1.
  Eigen::Index at = 0;
  for (std::size_t c = 0; c < clusters.size(); ++c) {
    const Eigen::Index k = clusters[c].points.cols();
    all_points.middleCols(at, k) = clusters[c].points;
    std::fill(point_cluster.begin() + at, point_cluster.begin() + at + k, static_cast<int>(c));
    at += k;
  }
  // No tree over zero points: later searches must check point_cluster first.
  if (total > 0) point_tree.build(all_points, 3);
  // No point has a group yet, which -1 stands for, since 0 is a valid group index.
  point_group.assign(static_cast<std::size_t>(total), -1);

  const std::time_t end = std::time(nullptr);
  std::cout << static_cast<double>(end - start) << "s." << std::endl;
}
