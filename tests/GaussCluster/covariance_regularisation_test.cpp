/*
 * Checks the 3 x 3 singular value solver against Eigen on random matrices, then the covariance
 * rule against values worked out by hand. Matrices pass between Eigen and the tested code as flat
 * arrays of nine. The last test holds the float version against the double one.
 */
#include "GaussCluster/covariance_regularisation.h"

#include <random>

#include <Eigen/Dense>
#include <gtest/gtest.h>

namespace {

// Goes entry by entry because Eigen stores columns first by default, while the flat arrays are row
// by row.
template <typename T>
void to_array(const Eigen::Matrix3d& m, T out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = static_cast<T>(m(r, c));
}

Eigen::Matrix3d from_array(const double m[9]) {
  Eigen::Matrix3d out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out(r, c) = m[r * 3 + c];
  return out;
}

}  // namespace

TEST(CovarianceRegularisation, SvdMatchesEigenOnScatterMatrices) {
  std::mt19937 gen(7);
  std::normal_distribution<double> normal;
  for (int trial = 0; trial < 500; ++trial) {
    Eigen::Matrix3d b;
    for (int i = 0; i < 9; ++i) b.data()[i] = normal(gen) * (1 + trial % 9);
    // b * b^T is symmetric with no negative eigenvalue, and the identity lifts them all to at
    // least about 1. Singular values and eigenvalues are then the same, so one set of directions
    // rebuilds the matrix.
    const Eigen::Matrix3d a = b * b.transpose() + Eigen::Matrix3d::Identity();
    double m[9], s[3], u[9];
    to_array(a, m);
    symmetric_svd_3x3(m, s, u);
    const Eigen::Vector3d expected = Eigen::JacobiSVD<Eigen::Matrix3d>(a).singularValues();
    const Eigen::Matrix3d uu = from_array(u);
    // Eigen sorts singular values in descending order, so this is the largest and the tolerances
    // are relative to it.
    const double scale = expected[0];
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[k], expected[k], 1e-12 * scale);
    // Rebuilding the matrix checks that each direction belongs to its value, without depending on
    // the sign of the columns.
    EXPECT_LT((uu * Eigen::Vector3d(s[0], s[1], s[2]).asDiagonal() * uu.transpose() - a).norm(),
              1e-12 * scale);
    EXPECT_LT((uu.transpose() * uu - Eigen::Matrix3d::Identity()).norm(), 1e-12);

    float mf[9], sf[3], uf[9];
    to_array(a, mf);
    symmetric_svd_3x3(mf, sf, uf);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(sf[k], expected[k], 1e-5 * scale);
  }
}

// Diagonal inputs in a rotated frame: the rule acts on the singular values and
// keeps the directions.
TEST(CovarianceRegularisation, SingularValueRuleAndDeterminantCap) {
  struct Case {
    Eigen::Vector3d values;
    Eigen::Vector3d expected;  // before the frame is applied
  };
  // Determinants before scaling: 637.5 and 208. The whole matrix is multiplied by 100 / det, so
  // {102, 2.5, 2.5} becomes about {16, 0.39, 0.39} and its determinant falls to about 2.5, not to
  // 100.
  const double d1 = 102 * 2.5 * 2.5;
  const double d2 = 52 * 2 * 2;
  const Case cases[] = {
      {{10, 1, 1}, {25, 1, 1}},                          // 10 + max(10, 2) = 20 -> 25; det 25 kept
      {{1.5, 10, 2}, {1.5, 25, 2}},                      // largest in the middle; det 75 kept
      {{10, 2, 2}, {25, 2, 2}},                          // det exactly 100 stays
      {{100, 3, 3}, {102 * 100 / d1, 250 / d1, 250 / d1}},  // 100 + 2, others capped, det scaled
      {{2, 2, 2}, {52 * 100 / d2, 200 / d2, 200 / d2}},    // equal values: one becomes the largest
  };
  // The tilted frame fills the off-diagonal entries, so the rule cannot pass by working on the
  // diagonal alone.
  const Eigen::Matrix3d frame =
      Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
  for (const Case& c : cases) {
    double m[9];
    to_array(Eigen::Matrix3d(frame * c.values.asDiagonal() * frame.transpose()), m);
    regularise_covariance(m);
    const Eigen::Matrix3d result = from_array(m);
    if (c.values[0] == c.values[1]) {
      // Which direction of the equal plane grows is the solver's choice; the
      // spectrum and the determinant are not.
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eig(result);
      Eigen::Vector3d sorted = c.expected;
      // The eigenvalue solver returns ascending values, so the expected ones are put in that
      // order.
      std::sort(sorted.data(), sorted.data() + 3);
      EXPECT_LT((eig.eigenvalues() - sorted).norm(), 1e-9);
    } else {
      const Eigen::Matrix3d expected = frame * c.expected.asDiagonal() * frame.transpose();
      EXPECT_LT((result - expected).norm(), 1e-9) << c.values.transpose();
    }
    EXPECT_LE(determinant_3x3(m), 100.0 + 1e-9);
  }
}

TEST(CovarianceRegularisation, SameRuleInFloat) {
  const Eigen::Matrix3d a = (Eigen::Matrix3d() << 30, 4, 1, 4, 3, 0.5, 1, 0.5, 2).finished();
  double md[9];
  float mf[9];
  to_array(a, md);
  to_array(a, mf);
  regularise_covariance(md);
  regularise_covariance(mf);
  // The tolerance follows the first regularised diagonal entry, since float error grows with the
  // size of the values.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(mf[i], md[i], 1e-4 * std::abs(md[0]));
}
