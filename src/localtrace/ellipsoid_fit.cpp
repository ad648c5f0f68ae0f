/*
 * Fits an enclosing ellipsoid (p - c)^T Q (p - c) <= 1 around a set of points by Newton steps on
 * the weights u_ and the slacks z_. The weights determine the geometry: update_shape() derives
 * centre_, shape_ and omega_ from u_, so it has to follow each change of u_ before
 * newton_direction() or converged() read them. run() gives the order of calls: init() picks the
 * start, iterate() improves it and computes the axes, and lift_to_3d() turns a planar result into
 * a 3-D one.
 */
#include "localtrace/ellipsoid_fit.h"

#include "utility/stage_error.h"

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Sign rule of the axes (see the header): the first clearly non-zero part of
// x, y, z is made positive.
void orient(Eigen::Ref<Eigen::VectorXd> v) {
  // The tolerance is relative to the vector's length, so rounding noise in x cannot decide the
  // sign. A zero vector has no part above it and stays unchanged.
  const double tol = 1e-8 * std::max(v.norm(), 1e-300);
  for (Eigen::Index k = 0; k < v.size(); ++k) {
    if (std::abs(v[k]) > tol) {
      if (v[k] < 0) v = -v;
      return;
    }
  }
}

}  // namespace

EllipsoidFit::EllipsoidFit(Eigen::MatrixXd points, int projection_type, std::string name,
                           std::string label, int /*tag*/)
    : name_(std::move(name)), label_(std::move(label)),
      projection_type_(projection_type) {
  n_ = static_cast<int>(points.cols());
  if (projection_type_ >= 1 && projection_type_ <= 3) {
    const int dropped = projection_type_ - 1;
    d_ = 2;
    p_.resize(2, n_);
    int row = 0;
    for (int a = 0; a < 3; ++a)
      if (a != dropped) p_.row(row++) = points.row(a);
    // The shared coordinate is read from the first point alone. Type 2 drops y, keeps x and z as
    // rows 0 and 1, and saves that y for lift_to_3d().
    plane_coordinate_ = n_ > 0 ? points(dropped, 0) : 0.0;
  } else {
    d_ = 3;
    p_ = std::move(points);
  }
  pt_ = p_.transpose();
  u_.resize(n_);
  z_.resize(n_);
  omega_.resize(n_);
  centre_ = Eigen::VectorXd::Zero(d_);
}

void EllipsoidFit::run() {
  init();
  iterate();
  if (projection_type_ >= 1 && projection_type_ <= 3) lift_to_3d();
}

void EllipsoidFit::update_shape() {
  const double s = u_.sum();
  const Eigen::VectorXd a = p_ * u_;
  centre_ = a / s;
  const Eigen::MatrixXd m = 2.0 * (p_ * u_.asDiagonal() * pt_ - a * a.transpose() / s);
  shape_ = m.partialPivLu().inverse();
  const Eigen::MatrixXd diff = p_.colwise() - centre_;
  omega_ = (diff.transpose() * shape_).cwiseProduct(diff.transpose()).rowwise().sum();
}

void EllipsoidFit::init() {
  if (n_ == 0) {
    shape_ = Eigen::MatrixXd::Zero(d_, d_);
    return;
  }
  u_.setConstant(static_cast<double>(d_) / (2.0 * n_));
  update_shape();
  const float largest = static_cast<float>(omega_.maxCoeff());
  // Scaling the weights by f divides omega_ by f. With a largest value of 1.9 the weights double
  // and the largest becomes 0.95, so the slacks start at 0.05 or more.
  if (largest > 0.95f) {
    u_ *= static_cast<double>(largest) / 0.95;
    update_shape();
  }
  z_ = Eigen::VectorXd::Ones(n_) - omega_;
}

// Linearises omega + z = 1 and u_i * z_i = mu around the current point. The second condition gives
// dz = b - (z/u) du; putting that into the first leaves one n x n system for du_.
void EllipsoidFit::newton_direction(double mu) {
  const double s = u_.sum();
  const Eigen::MatrixXd diff = p_.colwise() - centre_;
  const Eigen::MatrixXd big_omega = diff.transpose() * shape_ * diff;
  const Eigen::MatrixXd jac = -2.0 * (big_omega / s + big_omega.cwiseProduct(big_omega));
  const Eigen::VectorXd r = Eigen::VectorXd::Ones(n_) - z_ - omega_;
  const Eigen::VectorXd b = (mu / u_.array() - z_.array()).matrix();
  const Eigen::VectorXd z_over_u = z_.cwiseQuotient(u_);
  Eigen::MatrixXd system = jac;
  system.diagonal() -= z_over_u;
  du_ = system.partialPivLu().solve(r - b);
  dz_ = b - z_over_u.cwiseProduct(du_);
}

void EllipsoidFit::step_length() {
  if (n_ == 0) {
    alpha_ = 1.0f;
    return;
  }
  // Ratio test: upper is the longest step that keeps the weights and slacks from going below zero.
  // A weight of 0.2 with step -0.4 gives 0.5, and the factor 0.99 then makes alpha_ 0.495.
  double upper = 1e7;
  double lower = -1e7;
  auto take = [&](double value, double step) {
    if (step < 0) upper = std::min(upper, -value / step);
    else if (step > 0) lower = std::max(lower, -value / step);
  };
  for (int i = 0; i < n_; ++i) {
    take(u_[i], du_[i]);
    take(z_[i], dz_[i]);
  }
  alpha_ = upper <= lower ? 0.0f : static_cast<float>(std::min(1.0, 0.99 * upper));
}

bool EllipsoidFit::converged() const {
  if (n_ == 0) return true;
  const Eigen::VectorXd r = Eigen::VectorXd::Ones(n_) - z_ - omega_;
  // Written as a negated "less than" so that a NaN residual counts as not converged.
  if (!(r.squaredNorm() < static_cast<double>(1e-7f))) return false;
  const float g = static_cast<float>(-std::log(std::sqrt(shape_.partialPivLu().determinant())));
  return u_.dot(z_) / static_cast<double>(g) < static_cast<double>(1e-4f);
}

void EllipsoidFit::iterate() {
  steps_ = 0;
  while (!converged() && steps_ < 20) {
    // The target is a tenth of the mean product u_i * z_i: four points with u.z = 0.8 give 0.02.
    const float mu = static_cast<float>(u_.dot(z_) / (10.0 * n_));
    newton_direction(static_cast<double>(mu));
    step_length();
    const double a = static_cast<double>(alpha_);
    u_ += a * du_;
    z_ += a * dz_;
    update_shape();
    ++steps_;
  }
  axes_ = compute_axes(shape_, centre_);
}

Eigen::MatrixXd EllipsoidFit::compute_axes(const Eigen::MatrixXd& shape,
                                           const Eigen::VectorXd& centre) {
  if (shape.rows() != shape.cols() || shape.rows() != centre.size())
    fail_stage("compute axis wrong with ellipsoid matrix ... \n");
  const Eigen::Index d = shape.rows();
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(shape);
  Eigen::MatrixXd axes(d, d);
  radii_.resize(d);
  for (Eigen::Index k = 0; k < d; ++k) {
    // Eigenvalues come in increasing order, so the radii decrease and column 0 is the longest
    // axis. An eigenvalue of 0.04 gives radius 5.
    radii_[k] = std::sqrt(1.0 / eig.eigenvalues()[k]);
    Eigen::VectorXd v = eig.eigenvectors().col(k);
    orient(v);
    axes.col(k) = radii_[k] * v;
  }
  return axes;
}

void EllipsoidFit::lift_to_3d() {
  const int dropped = projection_type_ - 1;
  int other[2];
  int k = 0;
  for (int a = 0; a < 3; ++a)
    if (a != dropped) other[k++] = a;
  // The 3-D values are built apart because centre_ and shape_ still hold the 2-D fit being read.
  Eigen::VectorXd c3 = Eigen::VectorXd::Zero(3);
  Eigen::MatrixXd q3 = Eigen::MatrixXd::Zero(3, 3);
  c3[dropped] = plane_coordinate_;
  q3(dropped, dropped) = 10000.0;
  for (int i = 0; i < 2; ++i) {
    c3[other[i]] = centre_[i];
    for (int j = 0; j < 2; ++j) q3(other[i], other[j]) = shape_(i, j);
  }
  centre_ = c3;
  shape_ = q3;
  axes_ = compute_axes(shape_, centre_);
}
