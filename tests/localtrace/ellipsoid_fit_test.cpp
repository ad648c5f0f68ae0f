#include "localtrace/ellipsoid_fit.h"
#include "localtrace/scene_kit.h"
#include "utility/stage_error.h"

#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace {

Eigen::MatrixXd cube_corners(const Eigen::Vector3d& c, double h) {
  Eigen::MatrixXd p(3, 8);
  int k = 0;
  for (int x = -1; x <= 1; x += 2)
    for (int y = -1; y <= 1; y += 2)
      for (int z = -1; z <= 1; z += 2) p.col(k++) = c + h * Eigen::Vector3d(x, y, z);
  return p;
}

// Every point inside (or on) the fitted ellipsoid, up to tol.
double worst_omega(const EllipsoidFit& f, const Eigen::MatrixXd& pts) {
  double worst = 0;
  for (Eigen::Index i = 0; i < pts.cols(); ++i) {
    const Eigen::Vector3d d = pts.col(i) - f.center();
    worst = std::max(worst, d.dot(f.shape_matrix() * d));
  }
  return worst;
}

// Axes are unit directions times radii and match the shape matrix.
void expect_consistent_axes(const EllipsoidFit& f) {
  for (int k = 0; k < 3; ++k) {
    const Eigen::Vector3d a = f.axes().col(k);
    EXPECT_NEAR(a.norm(), f.radii()[k], 1e-9);
    // a is on the surface: a^T Q a = 1
    EXPECT_NEAR(a.dot(f.shape_matrix() * a), 1.0, 1e-6);
  }
}

}  // namespace

TEST(EllipsoidFit, CubeCornersGiveSphereThroughCorners) {
  const double h = 3.0;
  const Eigen::Vector3d c(10, -4, 7);
  const Eigen::MatrixXd pts = cube_corners(c, h);
  EllipsoidFit f(pts, 0, " ", "", 0);
  f.run();
  EXPECT_LT((f.center() - c).norm(), 1e-6);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(f.radii()[k], h * std::sqrt(3.0), 0.05);
  EXPECT_LE(worst_omega(f, pts), 1.0 + 1e-3);
  expect_consistent_axes(f);
}

TEST(EllipsoidFit, RodHasItsLongAxisAlongTheRodAndEnclosesIt) {
  const Eigen::MatrixXd pts =
      scene_kit::rod(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(20, 0, 0), 1.5).cast<double>();
  EllipsoidFit f(pts, 0, " ", "", 0);
  f.run();
  Eigen::Index k = 0;
  f.radii().maxCoeff(&k);
  const Eigen::Vector3d main = f.axes().col(k);
  EXPECT_GT(std::abs(main.normalized().x()), 0.999);
  EXPECT_GT(f.radii()[k], 10.0);
  EXPECT_NEAR(f.center().x(), 10.0, 1e-3);
  EXPECT_LE(worst_omega(f, pts), 1.0 + 1e-2);
  expect_consistent_axes(f);
}

// The sign of every axis is fixed by the orientation rule: toward +x, else
// +y, else +z, whatever the eigen solver returns.
TEST(EllipsoidFit, AxisSignsFollowTheOrientationRule) {
  struct Case {
    Eigen::Vector3d a, b;
  };
  const Case cases[] = {{{20, 0, 0}, {0, 0, 0}},   {{0, 0, 0}, {20, -14, 3}},
                        {{0, 20, 0}, {0, 0, 0}},   {{0, 0, 20}, {0, 0, 0}},
                        {{0, 15, 0}, {0, 0, 15}}};
  for (const Case& cs : cases) {
    const Eigen::MatrixXd pts = scene_kit::rod(cs.a, cs.b, 1.0).cast<double>();
    EllipsoidFit f(pts, 0, " ", "", 0);
    f.run();
    for (int k = 0; k < 3; ++k) {
      const Eigen::Vector3d v = f.axes().col(k).normalized();
      const int lead = std::abs(v.x()) > 1e-8 ? 0 : std::abs(v.y()) > 1e-8 ? 1 : 2;
      EXPECT_GT(v[lead], 0.0) << "axis " << k << " of rod " << cs.b.transpose();
    }
  }
}

TEST(EllipsoidFit, FlatPlatesAreLiftedToThinEllipsoids) {
  // type, plate normal axis; the plate lies at coordinate 7 of that axis
  for (int type = 1; type <= 3; ++type) {
    const int axis = type - 1;
    const Eigen::MatrixXd pts = scene_kit::plate(axis, 7, 0, 8, 0, 4).cast<double>();
    EllipsoidFit f(pts, type, " ", "", 0);
    f.run();
    EXPECT_DOUBLE_EQ(f.center()[axis], 7.0);
    int thin = -1;
    for (int k = 0; k < 3; ++k)
      if (std::abs(f.radii()[k] - 0.01) < 1e-9) thin = k;
    ASSERT_GE(thin, 0) << "type " << type;
    EXPECT_NEAR(std::abs(f.axes()(axis, thin)), 0.01, 1e-12);
    EXPECT_DOUBLE_EQ(f.shape_matrix()(axis, axis), 10000.0);

    // The in-plane part equals the 2-D fit of the plate.
    Eigen::MatrixXd flat(2, pts.cols());
    int row = 0;
    for (int a = 0; a < 3; ++a)
      if (a != axis) flat.row(row++) = pts.row(a);
    Eigen::MatrixXd lifted(3, pts.cols());
    lifted << flat, Eigen::RowVectorXd::Zero(pts.cols());
    EllipsoidFit ref(lifted, 3, " ", "", 0);
    ref.run();
    int r = 0;
    for (int a = 0; a < 3; ++a) {
      if (a == axis) continue;
      EXPECT_NEAR(f.center()[a], ref.center()[r], 1e-9);
      int s = 0;
      for (int b = 0; b < 3; ++b) {
        if (b == axis) continue;
        EXPECT_NEAR(f.shape_matrix()(a, b), ref.shape_matrix()(r, s), 1e-12);
        ++s;
      }
      ++r;
    }
    // Off-plane row and column are zero.
    for (int a = 0; a < 3; ++a) {
      if (a != axis) {
        EXPECT_EQ(f.shape_matrix()(axis, a), 0.0);
      }
    }
  }
}

TEST(EllipsoidFit, FlatTypeTakesPlaneCoordinateFromFirstPoint) {
  // Type 1 fits in y, z; the x of the first point is the centre's x even when
  // later points disagree (the plane test guarantees they do not).
  Eigen::MatrixXd pts = scene_kit::plate(0, 5, 0, 4, 0, 4).cast<double>();
  pts(0, 0) = 2.5;
  EllipsoidFit f(pts, 1, " ", "", 0);
  f.run();
  EXPECT_DOUBLE_EQ(f.center().x(), 2.5);
}

TEST(EllipsoidFit, TinySetConvergesAtTheStartWithPlainMeanCentre) {
  // Smaller than the unit ball: det Q > 1, so the gap test passes at once.
  Eigen::MatrixXd pts(3, 5);
  pts << 0, 0.1, 0, 0, 0.05,  //
      0, 0, 0.1, 0, 0.02,     //
      0, 0, 0, 0.1, 0.07;
  EllipsoidFit f(pts, 0, " ", "", 0);
  f.run();
  EXPECT_EQ(f.steps(), 0);
  const Eigen::Vector3d mean = pts.rowwise().mean();
  EXPECT_LT((f.center() - mean).norm(), 1e-12);
}

TEST(EllipsoidFit, IrregularSetIsEnclosedWithinTheStepLimit) {
  const Eigen::MatrixXd pts =
      scene_kit::merge({scene_kit::rod({0, 0, 0}, {16, 0, 0}, 1.0),
                        scene_kit::rod({0, 0, 0}, {6, 14, 3}, 1.0)})
          .cast<double>();
  EllipsoidFit f(pts, 0, " ", "", 0);
  f.run();
  EXPECT_LE(f.steps(), 20);
  EXPECT_TRUE(f.radii().allFinite());
  EXPECT_LE(worst_omega(f, pts), 1.05);
}

TEST(EllipsoidFit, ComputeAxesRejectsMismatchedSizes) {
  EllipsoidFit f(cube_corners({0, 0, 0}, 1), 0, " ", "", 0);
  testing::internal::CaptureStdout();
  EXPECT_THROW(f.compute_axes(Eigen::MatrixXd::Identity(3, 3), Eigen::VectorXd::Zero(2)), StageError);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "compute axis wrong with ellipsoid matrix ... \n");
}
