// The GPU mixture run on the host emulator: two separated blobs, pruning,
// the memory check and the failure paths, each releasing every device buffer.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include "GaussCluster/covariance_regularisation.h"
#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/gpu/gauss_cluster_gpu.h"
#include "GaussCluster/gpu/gauss_cuda.h"
#include "GaussCluster/quiet_foreground.h"
#include "GaussCluster/synthetic_stack.h"
#include "utility/stage_error.h"

namespace {

// Solid blocks of points with their 5 x 5 x 3 neighbour lists (self included).
using Box = std::array<int, 6>;  // x0, y0, z0, x1, y1, z1

// Owns all the memory a mixture call reads: the packed coordinates go in as a raw pointer and the
// table as a view, so the object has to outlive the call. Points are stored box by box, which lets
// a test tell a point's blob from its index alone.
struct Blobs {
  explicit Blobs(const std::vector<Box>& boxes) {
    for (const auto& b : boxes)
      for (int z = b[2]; z <= b[5]; ++z)
        for (int y = b[1]; y <= b[4]; ++y)
          for (int x = b[0]; x <= b[3]; ++x) points.emplace_back(x, y, z);
    for (size_t i = 0; i < points.size(); ++i) {
      std::vector<int> list;
      for (size_t j = 0; j < points.size(); ++j) {
        const Eigen::Vector3i d = points[j] - points[i];
        // Neighbour indices are stored 1-based, because 0 marks an unused slot in the table. A
        // point passes the test against itself, so no list is empty, and the limits of 2, 2 and 1
        // cap a list at 5 x 5 x 3 = 75 entries, the row width of the table.
        if (std::abs(d.x()) <= 2 && std::abs(d.y()) <= 2 && std::abs(d.z()) <= 1) list.push_back(static_cast<int>(j) + 1);
      }
      lists.push_back(list);
    }
    packed = pack_points(points);
    table = build_neighbour_table(lists);
  }
  int N() const { return static_cast<int>(points.size()); }
  VoxelList points;
  NeighbourLists lists;
  std::vector<int> packed;
  NeighbourTable table;
};

class GpuMixture : public ::testing::Test {
protected:
  // The emulator is shared by all tests, so a device count or a pending allocation failure set by
  // an earlier test is cleared before this one starts.
  void SetUp() override {
    host_emulator().restore_defaults();
    set_gpu_device(&host_emulator());
  }
  void TearDown() override {
    host_emulator().restore_defaults();
    EXPECT_EQ(host_emulator().allocations_in_use(), 0u);
  }

  // Runs the mixture with the given seeds; the output buffer starts as NaN.
  bool run(Blobs& blobs, const std::vector<int>& seeds, double budget, int deviceIndex = 0) {
    const int K = static_cast<int>(seeds.size() / 3);
    // NaN tells a row the run never wrote from one it filled with zeros; the pruning tests rely on
    // this.
    prob.assign(static_cast<size_t>(K) * blobs.N(), std::numeric_limits<float>::quiet_NaN());
    labels.assign(blobs.N(), -1);
    // The -1 here and in the labels shows whether a call that returned false touched its outputs.
    finalK = -1;
    testing::internal::CaptureStdout();
    bool ok = false;
    // The capture must end on the throwing path too, since googletest allows only one stdout
    // capture at a time. The text is kept for tests that expect the exception, which is then
    // passed on.
    try {
      ok = gauss_cluster_gpu(deviceIndex, blobs.packed.data(), seeds.data(), blobs.table.view(), finalK, prob.data(), 3,
                             blobs.N(), K, labels.data(), budget);
    } catch (...) {
      console = testing::internal::GetCapturedStdout();
      throw;
    }
    console = testing::internal::GetCapturedStdout();
    return ok;
  }

  std::vector<float> prob;
  std::vector<int> labels;
  int finalK = -1;
  std::string console;
};

// Budgets are in bytes and are compared with K x N x 4; this one is far above any matrix in these
// tests.
const double kLargeBudget = 1e12;

TEST_F(GpuMixture, SeparatesTwoBlobsAndPrunesAnEmptyComponent) {
  // The gap from x = 8 to x = 30 is wider than the neighbour reach of 2, so smoothing never mixes
  // the two blobs.
  Blobs blobs({Box{4, 4, 2, 8, 8, 4}, Box{30, 4, 2, 34, 8, 4}});  // 75 points each
  // The middle seed lies far from both blobs and loses all its points.
  const std::vector<int> seeds = {6, 6, 3, 60, 40, 20, 32, 6, 3};
  ASSERT_TRUE(run(blobs, seeds, kLargeBudget));
  ASSERT_EQ(finalK, 2);
  // The third seed's component moves down to index 1 once the middle one is removed, so the labels
  // stay contiguous.
  for (int i = 0; i < blobs.N(); ++i) EXPECT_EQ(labels[i], i < 75 ? 0 : 1) << i;
  for (int i = 0; i < 2 * blobs.N(); ++i) {
    ASSERT_FALSE(std::isnan(prob[i]));
    EXPECT_GE(prob[i], 0.0f);
  }
  for (size_t i = 2 * blobs.N(); i < prob.size(); ++i) EXPECT_TRUE(std::isnan(prob[i]));  // row 3 not written
  size_t nnz = 0;
  for (const auto& list : blobs.lists) nnz += list.size();
  EXPECT_NE(console.find("CL_TEST " + std::to_string(nnz) + " 150 3 3\n"), std::string::npos) << console;
  EXPECT_NE(console.find("current use gpu: Quillmoss host emulator"), std::string::npos);
  EXPECT_NE(console.find("points num:150"), std::string::npos);
}

TEST_F(GpuMixture, EveryComponentPrunedStillSucceedsWithNone) {
  Blobs blobs({Box{4, 4, 2, 7, 8, 2}});  // 20 points, fewer than 26
  ASSERT_TRUE(run(blobs, {5, 5, 2, 6, 7, 2}, kLargeBudget));
  EXPECT_EQ(finalK, 0);
  // Labels are written even when no component is left, so a label of 0 does not prove that
  // component 0 exists; finalK has to be read first.
  EXPECT_EQ(labels, std::vector<int>(20, 0));
  for (float v : prob) EXPECT_TRUE(std::isnan(v));
}

TEST_F(GpuMixture, MemoryCheckAllowsEqualityAndFailsAbove) {
  Blobs blobs({Box{4, 4, 2, 8, 8, 4}});
  const std::vector<int> seeds = {6, 6, 3};
  // One component times 75 points times 4 bytes per float gives 300 bytes: a budget of 300 passes,
  // 299 does not.
  const double matrix = 1.0 * 75 * 4;
  EXPECT_TRUE(run(blobs, seeds, matrix));
  for (double budget : {matrix - 1, 0.0}) {
    EXPECT_THROW(run(blobs, seeds, budget), StageError);
    EXPECT_NE(console.find("block is too large,out of memory\n"), std::string::npos) << console;
    EXPECT_NE(console.find("300/ "), std::string::npos) << console;
  }
}

TEST_F(GpuMixture, UnknownDeviceReturnsFalseAndFailedCallsFailTheRun) {
  Blobs blobs({Box{4, 4, 2, 8, 8, 4}});
  const std::vector<int> seeds = {6, 6, 3};
  host_emulator().set_device_count(2);
  EXPECT_TRUE(run(blobs, seeds, kLargeBudget, 1));
  EXPECT_EQ(host_emulator().current_device(), 1);  // the chosen device is the one used
  // With two devices the valid indices are 0 and 1. Index 2 is reported by the return value, not
  // by an exception, and finalK keeps its starting value.
  EXPECT_FALSE(run(blobs, seeds, kLargeBudget, 2));
  EXPECT_EQ(finalK, -1);

  // An allocation failing early, in the middle or last: the error line, no leak.
  for (int failAt : {0, 7, 19}) {
    host_emulator().fail_allocation_after(failAt);
    testing::internal::CaptureStderr();
    EXPECT_THROW(run(blobs, seeds, kLargeBudget), StageError) << failAt;
    const std::string err = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test.
    EXPECT_EQ(err.rfind("Cuda error in file 'GaussCluster/GaussCluster' in line ", 0), 0u) << err;
    EXPECT_NE(err.find(" : out of memory.\n"), std::string::npos);
    // Checked inside the loop so that a leak is tied to the allocation that failed.
    EXPECT_EQ(host_emulator().allocations_in_use(), 0u) << failAt;
  }
}

// The run's iterations written plainly in double precision: start with the
// identity, 0.6/0.4 smoothing, then 50 times M-step, regularisation, E-step
// with weight sum / N and 1 / sqrt(det), 0.8/0.2 smoothing, labels and the
// pruning below 26 points, without renormalising after a removal.
struct PlainRun {
  int K = 0;
  std::vector<double> P;  // K x N, component-major
  std::vector<int> labels;
};

// Plain loops over arrays: the reference must stay quick in sanitizer builds.
PlainRun plain_gpu_mixture(const VoxelList& points, const VoxelList& seeds, const NeighbourLists& lists) {
  const int N = static_cast<int>(points.size());
  int K = static_cast<int>(seeds.size());
  std::vector<double> x(3 * static_cast<size_t>(N));
  for (int i = 0; i < N; ++i)
    for (int a = 0; a < 3; ++a) x[3 * i + a] = points[i][a];
  std::vector<double> P(static_cast<size_t>(K) * N), copy;
  // K and the matrices are captured by reference, so these helpers follow the component count as
  // pruning lowers it.
  const auto at = [&](std::vector<double>& m, int k, int i) -> double& { return m[static_cast<size_t>(k) * N + i]; };
  const auto normalise = [&] {
    for (int i = 0; i < N; ++i) {
      double s = 0;
      for (int k = 0; k < K; ++k) s += at(P, k, i);
      // The floor keeps a point far from every component from being divided by almost nothing. Its
      // column then sums to less than 1: a sum of 2e-5 becomes 0.2.
      s = std::max(s, 1e-4);
      for (int k = 0; k < K; ++k) at(P, k, i) /= s;
    }
  };
  const auto smooth = [&](double own, double shared) {
    // Neighbour sums read this snapshot, so the result does not depend on the order in which
    // points are updated.
    copy = P;
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < N; ++i) {
        if (lists[i].empty()) continue;
        double s = 0;
        for (int j : lists[i]) s += at(copy, k, j - 1);
        at(P, k, i) = own * at(copy, k, i) + shared * s / lists[i].size();
      }
    normalise();
  };
  const auto label = [&](int i) {
    int best = 0;
    for (int k = 1; k < K; ++k)
      if (at(P, k, i) > at(P, best, i)) best = k;
    return best;
  };
  for (int k = 0; k < K; ++k)
    for (int i = 0; i < N; ++i) {
      double q = 0;
      for (int a = 0; a < 3; ++a) q += (x[3 * i + a] - seeds[k][a]) * (x[3 * i + a] - seeds[k][a]);
      // With the identity as covariance, a point one voxel from a seed gets exp(-0.5), about 0.61,
      // before normalising.
      at(P, k, i) = std::exp(-0.5 * q);
    }
  normalise();
  smooth(0.6, 0.4);
  // Means and covariances are computed afresh from P in every M-step, so the
  // pruning only has to move the kept rows of P.
  std::vector<double> mean(3 * static_cast<size_t>(K)), inverse(9 * static_cast<size_t>(K)), factor(K);
  for (int iteration = 0; iteration < 50; ++iteration) {
    for (int k = 0; k < K; ++k) {
      double w = 0, s[3] = {0, 0, 0}, c[9] = {0};
      for (int i = 0; i < N; ++i) {
        w += at(P, k, i);
        for (int a = 0; a < 3; ++a) s[a] += at(P, k, i) * x[3 * i + a];
      }
      double* m = &mean[3 * k];
      for (int a = 0; a < 3; ++a) m[a] = s[a] / w;
      for (int i = 0; i < N; ++i)
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) c[3 * a + b] += at(P, k, i) * (x[3 * i + a] - m[a]) * (x[3 * i + b] - m[b]);
      // Entries 0, 4 and 8 are the diagonal. Adding 1 there keeps the matrix invertible even when
      // a component's points all lie in one plane or line.
      for (int e = 0; e < 9; ++e) c[e] = c[e] / w + (e % 4 == 0 ? 1.0 : 0.0);
      regularise_covariance<double>(c);
      const Eigen::Matrix3d matrix = Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>>(c);
      Eigen::Map<Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> inverseK(&inverse[9 * k]);
      inverseK = matrix.inverse();
      // The constant power of 2 pi is left out: it is the same for every component and cancels in
      // the normalisation, except where the 1e-4 floor applies.
      factor[k] = (w / N) / std::sqrt(matrix.determinant());
    }
    for (int k = 0; k < K; ++k)
      for (int i = 0; i < N; ++i) {
        double d[3], q = 0;
        for (int a = 0; a < 3; ++a) d[a] = x[3 * i + a] - mean[3 * k + a];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; b < 3; ++b) q += inverse[9 * k + 3 * a + b] * d[a] * d[b];
        at(P, k, i) = std::exp(-0.5 * q) * factor[k];
      }
    normalise();
    smooth(0.8, 0.2);
    std::vector<int> count(K, 0);
    for (int i = 0; i < N; ++i) ++count[label(i)];
    int kept = 0;
    for (int k = 0; k < K; ++k)
      if (count[k] >= 26) {
        // Since kept never exceeds k, the copy cannot overwrite a row still to be read. If rows 0
        // and 2 of three survive, row 2 moves to row 1.
        for (int i = 0; i < N; ++i) at(P, kept, i) = at(P, k, i);
        ++kept;
      }
    K = kept;
  }
  PlainRun run;
  run.K = K;
  run.P.assign(P.begin(), P.begin() + static_cast<long>(K) * N);
  // Labels are taken after the last pruning, because removal shifts the indices and leaves the
  // removed component's points without an owner.
  for (int i = 0; i < N; ++i) run.labels.push_back(label(i));
  return run;
}

TEST_F(GpuMixture, IterationsMatchAPlainRenderingOfTheirFormulas) {
  // Three crossing tubes: many components, several pruned, near ties at the
  // crossings, so a wrong weight, order or threshold changes labels.
  auto stack = synthetic::single_tube_stack();
  synthetic::draw_tube(*stack, {10, 10, 10}, {50, 50, 40}, 2.5, 180);
  synthetic::draw_tube(*stack, {50, 10, 10}, {10, 50, 50}, 1.5, 220);
  const auto [points, seeds, lists, labelVolume] = quiet_foreground(*stack);
  const int N = static_cast<int>(points.size());
  const int K = static_cast<int>(seeds.size());
  // Guards the fixture: with few seeds the comparison would say little about pruning and ties.
  ASSERT_GT(K, 30);

  const std::vector<int> packed = pack_points(points), packedSeeds = pack_points(seeds);
  NeighbourTable table = build_neighbour_table(lists);
  std::vector<float> gpuProb(static_cast<size_t>(K) * N);
  std::vector<int> gpuLabels(N);
  int gpuK = -1;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(gauss_cluster_gpu(0, packed.data(), packedSeeds.data(), table.view(), gpuK, gpuProb.data(), 3, N, K,
                                gpuLabels.data(), kLargeBudget));
  testing::internal::GetCapturedStdout();

  const PlainRun plain = plain_gpu_mixture(points, seeds, lists);
  // A fatal check, because the loop below reads gpuK rows from plain.P, which holds only plain.K
  // of them.
  ASSERT_EQ(gpuK, plain.K);
  // At least one component must have been pruned, or moving the rows would go untested.
  ASSERT_LT(gpuK, K);
  EXPECT_EQ(gpuLabels, plain.labels);
  double worst = 0;
  for (int k = 0; k < gpuK; ++k)
    for (int i = 0; i < N; ++i)
      worst = std::max(worst, std::abs(gpuProb[static_cast<size_t>(k) * N + i] - plain.P[static_cast<size_t>(k) * N + i]));
  // The mixture returns floats and the reference holds doubles, so probabilities are compared
  // within an absolute tolerance, while the labels above must match exactly.
  EXPECT_LT(worst, 1e-4);
}

}  // namespace
