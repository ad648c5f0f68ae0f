// The CPU mixture against a plain, slow rendering of its formulas: the start
// step, 50 M-/E-steps with their regularisation, both smoothings, the pruning
// and the end steps, written directly with Eigen (library SVD, dense matrices).

#include <cmath>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_multi_thread.h"
#include "GaussCluster/synthetic_stack.h"

namespace {

using V = Eigen::Vector3i;

// Divides each column by its sum, but by no less than 1e-4. A column summing to 1e-5 therefore
// ends at 0.1, and an all-zero column stays zero instead of turning into NaN.
void normalise(Eigen::MatrixXd& r) {
  for (Eigen::Index i = 0; i < r.cols(); ++i) r.col(i) /= std::max(r.col(i).sum(), 1e-4);
}

// Reads go to r0 and writes to r, so a column already smoothed cannot feed into a later one. Lists
// hold 1-based point numbers, hence j - 1. A point with an empty list skips the mixing but is
// still normalised.
Eigen::MatrixXd smoothed(const Eigen::MatrixXd& r0, const NeighbourLists& lists, double own, double shared) {
  Eigen::MatrixXd r = r0;
  for (Eigen::Index i = 0; i < r.cols(); ++i) {
    const std::vector<int>& list = lists[i];
    if (list.empty()) continue;
    Eigen::VectorXd sum = Eigen::VectorXd::Zero(r.rows());
    for (const int j : list) sum += r0.col(j - 1);
    r.col(i) = own * r0.col(i) + (shared / list.size()) * sum;
  }
  normalise(r);
  return r;
}

// Starting at row 0 with a strict comparison gives ties to the lowest row, and an all-zero column
// gets label 0.
std::vector<int> labels_of(const Eigen::MatrixXd& r) {
  std::vector<int> labels(r.cols(), 0);
  for (Eigen::Index i = 0; i < r.cols(); ++i)
    for (Eigen::Index k = 1; k < r.rows(); ++k)
      if (r(k, i) > r(labels[i], i)) labels[i] = static_cast<int>(k);
  return labels;
}

ShapeList reference_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists) {
  const Eigen::Index n = points.size();
  Eigen::Index k = seeds.size();
  Eigen::Matrix3Xd x(3, n);
  for (Eigen::Index i = 0; i < n; ++i) x.col(i) = points[i].cast<double>();
  std::vector<Eigen::Vector3d> means;
  std::vector<Eigen::Matrix3d> covs(k, Eigen::Matrix3d::Identity());
  for (const V& s : seeds) means.push_back(s.cast<double>());
  Eigen::MatrixXd r(k, n);
  // The start step uses unit covariances and no weights: a point 2 voxels from a seed gets
  // exp(-2), about 0.135, before normalising.
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index c = 0; c < k; ++c) r(c, i) = std::exp(-0.5 * (x.col(i) - means[c]).squaredNorm());
  normalise(r);
  r = smoothed(r, lists, 0.6, 0.4);

  for (int iter = 0; iter < 50; ++iter) {
    std::vector<double> weight(k);
    for (Eigen::Index c = 0; c < k; ++c) {
      const double count = r.row(c).sum();
      means[c] = (x * r.row(c).transpose()) / count;
      Eigen::Matrix3d s = Eigen::Matrix3d::Zero();
      for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d d = x.col(i) - means[c];
        s += r(c, i) * d * d.transpose();
      }
      // Adding the identity keeps the singular values at 1 or above, so 100 / sv(0) stays finite
      // even when a component's points lie in one plane.
      s = s / count + Eigen::Matrix3d::Identity();
      Eigen::JacobiSVD<Eigen::Matrix3d> svd(s, Eigen::ComputeFullU | Eigen::ComputeFullV);
      Eigen::Vector3d sv = svd.singularValues();
      // JacobiSVD sorts singular values in decreasing order, so sv(0) is the long axis. It is
      // stretched while the other two are capped: 10 becomes 10 + 10 = 20 and then 25, whereas 100
      // becomes 102.
      sv(0) = std::max(25.0, sv(0) + std::max(2.0, 100.0 / sv(0)));
      sv(1) = std::min(sv(1), 2.5);
      sv(2) = std::min(sv(2), 2.5);
      Eigen::Matrix3d cov = svd.matrixU() * sv.asDiagonal() * svd.matrixU().transpose();
      // Axes of 30, 2.5 and 2.5 have determinant 187.5, so the matrix is multiplied by 0.533 and
      // they become 16, 1.33 and 1.33.
      if (cov.determinant() > 100) cov *= 100 / cov.determinant();
      covs[c] = cov;
      weight[c] = count / n;
    }
    for (Eigen::Index c = 0; c < k; ++c) {
      const Eigen::Matrix3d inv = covs[c].inverse();
      // The constant (2 pi)^(-3/2) is left out. It would cancel in normalise, except in faint
      // columns where the 1e-4 floor applies, so adding it would change results there.
      const double factor = weight[c] / std::sqrt(covs[c].determinant());
      for (Eigen::Index i = 0; i < n; ++i) {
        const Eigen::Vector3d d = x.col(i) - means[c];
        r(c, i) = factor * std::exp(-0.5 * d.dot(inv * d));
      }
    }
    normalise(r);
    r = smoothed(r, lists, 0.8, 0.2);
    const std::vector<int> labels = labels_of(r);
    std::vector<int> perLabel(k, 0);
    for (const int l : labels) ++perLabel[l];
    std::vector<Eigen::Index> kept;
    for (Eigen::Index c = 0; c < k; ++c)
      if (perLabel[c] > 25) kept.push_back(c);
    // Rows, means and covariances are compacted together so that index c still names one
    // component. The dropped rows take their share with them, so the columns are normalised again:
    // 0.5 and 0.3 become 0.625 and 0.375.
    if (static_cast<Eigen::Index>(kept.size()) < k) {
      Eigen::MatrixXd reduced(kept.size(), n);
      std::vector<Eigen::Vector3d> keptMeans;
      std::vector<Eigen::Matrix3d> keptCovs;
      for (size_t j = 0; j < kept.size(); ++j) {
        reduced.row(j) = r.row(kept[j]);
        keptMeans.push_back(means[kept[j]]);
        keptCovs.push_back(covs[kept[j]]);
      }
      r = reduced;
      normalise(r);
      means = keptMeans;
      covs = keptCovs;
      k = kept.size();
    }
  }
  Volume<unsigned char> mask;
  // The move changes r and not the labels passed in, so the labels are derived afresh for
  // append_shapes. Both calls are the tested code's own helpers, so the comparison is independent
  // only up to this point.
  move_small_pieces(points, labels_of(r), r, mask);
  ShapeList shapes;
  append_shapes(points, labels_of(r), static_cast<int>(k), mask, shapes);
  return shapes;
}

}  // namespace

TEST(GaussMultiThreadReference, ShapesEqualThoseOfThePlainFormulas) {
  auto crossing = synthetic::make_stack(48, 48, 32);
  synthetic::draw_tube(*crossing, {4, 8, 8}, {44, 40, 24}, 2.0, 200);
  synthetic::draw_tube(*crossing, {4, 40, 12}, {44, 10, 20}, 1.5, 180);
  auto thick = synthetic::make_stack(48, 40, 24);
  synthetic::draw_tube(*thick, {4, 20, 12}, {44, 20, 12}, 3.0, 230);
  synthetic::draw_tube(*thick, {10, 4, 8}, {12, 36, 16}, 1.0, 120);
  // Tubes far apart: most of R is exactly 0, in stretches of rows that the
  // smoothing skips.
  auto apart = synthetic::make_stack(96, 80, 20);
  synthetic::draw_tube(*apart, {4, 10, 10}, {90, 10, 10}, 2.5, 250);
  synthetic::draw_tube(*apart, {30, 70, 10}, {70, 70, 10}, 1.5, 100);
  synthetic::draw_tube(*apart, {4, 40, 4}, {30, 40, 16}, 2.0, 180);
  synthetic::draw_tube(*apart, {88, 74, 4}, {88, 30, 16}, 2.0, 140);
  for (const auto& image : {crossing, thick, apart}) {
    auto points = std::make_shared<VoxelList>();
    auto seeds = std::make_shared<VoxelList>();
    auto lists = std::make_shared<NeighbourLists>();
    std::shared_ptr<LabelVolume> labels;
    testing::internal::CaptureStdout();
    extract_foreground(*image, 75, *points, *seeds, *lists, labels);
    GaussMultiThread mixture;
    mixture.set_points(points);
    mixture.set_seeds(seeds);
    mixture.set_neighbour_lists(lists);
    ASSERT_TRUE(mixture.update());
    testing::internal::GetCapturedStdout();
    ASSERT_GT(seeds->size(), 2u);
    const ShapeList expected = reference_mixture(*points, *seeds, *lists);
    int nonEmpty = 0;
    for (const VoxelList& s : expected) nonEmpty += s.empty() ? 0 : 1;
    // Two empty results would also compare equal, so at least two real shapes are required first.
    EXPECT_GE(nonEmpty, 2);
    EXPECT_EQ(*mixture.get_output(), expected);
  }
}
