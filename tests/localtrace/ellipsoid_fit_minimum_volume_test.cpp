#include "localtrace/ellipsoid_fit.h"
#include "localtrace/scene_kit.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>

#include <algorithm>

namespace {

// Independent reference: the Wolfe-Atwood (Khachiyan with away steps)
// first-order algorithm for the minimum-volume enclosing ellipsoid, run to a
// tight tolerance.
void reference_mvee(const Eigen::MatrixXd& p, Eigen::Vector3d& centre, Eigen::Matrix3d& shape) {
  const Eigen::Index n = p.cols();
  Eigen::MatrixXd q(4, n);
  q.topRows(3) = p;
  q.row(3).setOnes();
  Eigen::VectorXd u = Eigen::VectorXd::Constant(n, 1.0 / static_cast<double>(n));
  for (int it = 0; it < 100000; ++it) {
    const Eigen::Matrix4d x = q * u.asDiagonal() * q.transpose();
    const Eigen::VectorXd m =
        (q.transpose() * x.inverse()).cwiseProduct(q.transpose()).rowwise().sum();
    Eigen::Index up = 0;
    const double m_max = m.maxCoeff(&up);
    Eigen::Index away = -1;
    for (Eigen::Index i = 0; i < n; ++i)
      if (u[i] > 0 && (away < 0 || m[i] < m[away])) away = i;
    const double gain_up = m_max / 4.0 - 1.0;
    const double gain_away = 1.0 - m[away] / 4.0;
    if (std::max(gain_up, gain_away) < 1e-9) break;
    if (gain_up >= gain_away) {
      const double step = (m_max - 4.0) / (4.0 * (m_max - 1.0));
      u *= 1.0 - step;
      u[up] += step;
    } else {
      const double m_min = m[away];
      const double step = std::min((4.0 - m_min) / (4.0 * (m_min - 1.0)), u[away] / (1.0 - u[away]));
      u *= 1.0 + step;
      u[away] -= step;
      if (u[away] < 0) u[away] = 0;
    }
  }
  centre = p * u;
  const Eigen::Matrix3d s = p * u.asDiagonal() * p.transpose() - centre * centre.transpose();
  shape = s.inverse() / 3.0;
}

}  // namespace

// On lopsided clusters the enclosing ellipsoid's centre is far from the plain
// mean, so a wrong Newton system, weight rescaling or centre update shows up
// as a different ellipsoid, not only as slower convergence.
TEST(EllipsoidFit, LopsidedClustersGiveTheMinimumVolumeEllipsoid) {
  const Eigen::MatrixXd sets[] = {
      scene_kit::merge({scene_kit::rod({0, 0, 0}, {16, 0, 0}, 1.0),
                        scene_kit::rod({0, 0, 0}, {6, 14, 3}, 1.0)})
          .cast<double>(),
      scene_kit::merge({scene_kit::rod({0, 0, 0}, {10, 0, 0}, 1.5),
                        scene_kit::rod({10, 0, 0}, {10, 4, 2}, 2.0)})
          .cast<double>(),
  };
  for (const Eigen::MatrixXd& pts : sets) {
    EllipsoidFit f(pts, 0, " ", "", 0);
    f.run();
    Eigen::Vector3d centre;
    Eigen::Matrix3d shape;
    reference_mvee(pts, centre, shape);
    ASSERT_GT((centre - pts.rowwise().mean()).norm(), 0.3) << "fixture is not lopsided";
    EXPECT_LT((f.center() - centre).norm(), 1e-2);
    EXPECT_LT((f.shape_matrix() - shape).norm() / shape.norm(), 1e-3);
    EXPECT_NEAR(f.shape_matrix().determinant() / shape.determinant(), 1.0, 1e-3);
  }
}
