// The mixture kernels run on the host emulator, on small inputs with exact
// expectations: chunk coverage, butterfly sums, tie rules of the labelling and
// the exact counts of the pruning kernel.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/gpu/kernel_args.h"

namespace {

const float kUnset = std::numeric_limits<float>::quiet_NaN();

// Host arrays of one small mixture; the emulator's kernels read them directly.
struct Mixture {
  Mixture(int n, int k) : N(n), K(k), points(3 * n), seeds(3 * k), means(3 * k), sigma(9 * k),
        prob(static_cast<size_t>(k) * n, kUnset), copy(static_cast<size_t>(k) * n), weight(n), inverses(9 * k),
        labels(n, -7), keep(k, -1), counts(n, 0), neighbours(static_cast<size_t>(n) * kNeighbourSlots, 0) {}

  KernelArgs args() {
    record = clusters_t{means.data(), sigma.data(), prob.data(), weight.data()};
    table = labelset_t{counts.data(), neighbours.data()};
    KernelArgs a;
    a.points = points.data();
    a.seeds = seeds.data();
    a.clusters = &record;
    a.labelset = &table;
    a.copy = copy.data();
    a.inverses = inverses.data();
    a.sigma = sigma.data();
    a.labels = labels.data();
    a.counter = &counter;
    a.keep = keep.data();
    a.K = K;
    a.N = N;
    return a;
  }
  void launch(KernelId id, unsigned gx, unsigned gy = 1) {
    ASSERT_EQ(host_emulator().launch(id, LaunchGrid{gx, gy}, args()), 0);
  }
  float& p(int k, int i) { return prob[static_cast<size_t>(k) * N + i]; }

  int N, K;
  std::vector<int> points, seeds;
  std::vector<float> means, sigma, prob, copy, weight, inverses;
  std::vector<int> labels, keep, counts, neighbours;
  int counter = 0;
  clusters_t record{};
  labelset_t table{};
};

unsigned blocks(int n) { return static_cast<unsigned>((n + 255) / 256); }

TEST(GpuKernels, ChunkedKernelsCoverEveryPoint) {
  // N below 384 makes every chunk empty but the last; 1000 gives chunks of 32.
  for (int N : {1, 300, 383, 1000}) {
    Mixture m(N, 2);
    for (int i = 0; i < N; ++i) {
      m.points[3 * i] = i % 5;
      m.points[3 * i + 1] = (i / 5) % 3;
      m.points[3 * i + 2] = 0;
    }
    m.seeds = {0, 0, 0, 2, 1, 0};
    m.launch(KernelId::init_SigmaMean, blocks(2), 3);
    EXPECT_EQ(m.means, (std::vector<float>{0, 0, 0, 2, 1, 0}));
    for (int k = 0; k < 2; ++k)
      for (int e = 0; e < 9; ++e) EXPECT_EQ(m.sigma[9 * k + e], e % 4 == 0 ? 1.0f : 0.0f);
    m.launch(KernelId::init_ProbMatrix, 2, 24);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < N; ++i) {
        const double dx = m.points[3 * i] - m.seeds[3 * k], dy = m.points[3 * i + 1] - m.seeds[3 * k + 1];
        ASSERT_FLOAT_EQ(m.p(k, i), static_cast<float>(std::exp(-0.5 * (dx * dx + dy * dy)))) << N << " " << k << " " << i;
      }

    // Smoothing from the copy: every point lists itself and point 0.
    for (int i = 0; i < N; ++i) {
      m.counts[i] = i == 0 ? 1 : 2;
      m.neighbours[static_cast<size_t>(i) * kNeighbourSlots] = i + 1;
      m.neighbours[static_cast<size_t>(i) * kNeighbourSlots + 1] = 1;
    }
    for (size_t e = 0; e < m.copy.size(); ++e) m.copy[e] = static_cast<float>(e % 7);
    m.launch(KernelId::smoothProMatrix, 2, 24);
    for (int k = 0; k < 2; ++k)
      for (int i = 0; i < N; ++i) {
        const float own = m.copy[static_cast<size_t>(k) * N + i], first = m.copy[static_cast<size_t>(k) * N];
        const double s = i == 0 ? own : own + first;
        ASSERT_FLOAT_EQ(m.p(k, i), static_cast<float>(0.6 * own + 0.4 * s / (i == 0 ? 1 : 2)));
      }
  }
}

TEST(GpuKernels, NormalisationFloorsTheSumAndLeavesZeroColumns) {
  Mixture m(3, 2);
  m.prob = {1, 0, 1e-5f, 3, 0, 1e-5f};  // rows: component 0, component 1
  m.launch(KernelId::normalize_ProbMatrix2, 1);
  EXPECT_FLOAT_EQ(m.p(0, 0), 0.25f);
  EXPECT_FLOAT_EQ(m.p(1, 0), 0.75f);
  EXPECT_EQ(m.p(0, 1), 0.0f);
  EXPECT_EQ(m.p(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(m.p(0, 2), 0.1f);  // 1e-5 / 1e-4: the column does not sum to 1
}

TEST(GpuKernels, ButterflySumsGiveExactMeansAndCovariances) {
  // 1000 points (not a multiple of 256) with integer coordinates and weights:
  // every partial sum is an exact float, whatever the order.
  const int N = 1000;
  Mixture m(N, 2);
  double sx = 0, sy = 0, sz = 0, w = 0, w1 = 0, s1x = 0;
  for (int i = 0; i < N; ++i) {
    m.points[3 * i] = i % 7;
    m.points[3 * i + 1] = i % 3;
    m.points[3 * i + 2] = i % 2;
    m.p(0, i) = 1.0f;
    m.p(1, i) = static_cast<float>(i % 4);
    sx += i % 7, sy += i % 3, sz += i % 2, w += 1, w1 += i % 4, s1x += (i % 4) * (i % 7);
  }
  m.launch(KernelId::mstep_means_iter1, 2, 3);
  EXPECT_EQ(m.means[0], static_cast<float>(sx) / static_cast<float>(w));
  EXPECT_EQ(m.means[1], static_cast<float>(sy) / static_cast<float>(w));
  EXPECT_EQ(m.means[2], static_cast<float>(sz) / static_cast<float>(w));
  EXPECT_EQ(m.means[3], static_cast<float>(s1x) / static_cast<float>(w1));

  // Covariance around means set to integers, so the products stay exact.
  m.means = {3, 1, 0, 3, 1, 0};
  m.launch(KernelId::mstep_sigma_iter1, 2, 6);
  double cxx = 0, cxy = 0, czz = 0, cyz = 0;
  for (int i = 0; i < N; ++i) {
    const double dx = i % 7 - 3, dy = i % 3 - 1, dz = i % 2;
    cxx += dx * dx, cxy += dx * dy, czz += dz * dz, cyz += dy * dz;
  }
  const float* s = m.sigma.data();
  EXPECT_EQ(s[0], static_cast<float>(cxx) / 1000.0f + 1.0f);
  EXPECT_EQ(s[1], static_cast<float>(cxy) / 1000.0f);
  EXPECT_EQ(s[3], s[1]);
  EXPECT_EQ(s[5], static_cast<float>(cyz) / 1000.0f);
  EXPECT_EQ(s[7], s[5]);
  EXPECT_EQ(s[8], static_cast<float>(czz) / 1000.0f + 1.0f);
}

TEST(GpuKernels, EstepUsesTheResponsibilitySumBeforeOverwriting) {
  const int N = 300;
  Mixture m(N, 1);
  for (int i = 0; i < N; ++i) {
    m.points[3 * i] = i % 4;
    m.p(0, i) = 0.5f;
  }
  m.means = {1, 0, 0};
  m.sigma = {4, 0, 0, 0, 1, 0, 0, 0, 1};      // det 4
  m.inverses = {0.25f, 0, 0, 0, 1, 0, 0, 0, 1};
  m.launch(KernelId::init_ProbMatrix2, 1);
  const double c = (150.0 / 300.0) / 2.0;  // (w / N) / sqrt(det)
  for (int i = 0; i < N; ++i) {
    const double d = i % 4 - 1;
    ASSERT_FLOAT_EQ(m.p(0, i), static_cast<float>(std::exp(-0.5 * 0.25 * d * d) * c));
  }
}

TEST(GpuKernels, ColumnMaximumTieRules) {
  // K above 256: equal maxima go to the lowest lane, so 260 (lane 4) beats 10.
  Mixture big(2, 300);
  for (int k = 0; k < 300; ++k) big.p(k, 0) = big.p(k, 1) = 0.1f;
  big.p(10, 0) = big.p(260, 0) = 0.9f;
  big.p(3, 1) = big.p(200, 1) = 0.9f;  // K lanes below 256: the smaller k
  big.launch(KernelId::maxMatrix_colmax, 2);
  EXPECT_EQ(big.labels, (std::vector<int>{260, 3}));

  Mixture zero(2, 3);
  zero.prob = {0, kUnset, 0, kUnset, 0, kUnset};  // a zero column and a NaN column
  zero.launch(KernelId::maxMatrix_colmax, 2);
  EXPECT_EQ(zero.labels, (std::vector<int>{0, 0}));
}

TEST(GpuKernels, ClusterCountKeepsComponentsWithAtLeast26Points) {
  // 100 points (below 256) labelled 26 x 0, 25 x 1, 49 x 2; component 3 empty.
  Mixture m(100, 4);
  for (int i = 0; i < 100; ++i) m.labels[i] = i < 26 ? 0 : i < 51 ? 1 : 2;
  m.keep.assign(4, -1);
  m.counter = 0;
  m.launch(KernelId::clusternum_count, 4);
  EXPECT_EQ(m.keep, (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(m.counter, 2);
}

TEST(GpuKernels, WeightsAndRegularisedCovariances) {
  Mixture m(3, 3);
  m.counts = {25, 1, 75};
  m.launch(KernelId::init_Probass, 1);
  EXPECT_EQ(m.weight, (std::vector<float>{1.0f, 0.04f, 3.0f}));

  // Largest singular value 10 -> 20 -> 25; 100 -> 102 (then the det cap);
  // 20 with the others 2 -> 25 * 2 * 2 = det 100 exactly, unchanged.
  m.sigma = {10, 0, 0, 0, 1, 0, 0, 0, 1, 100, 0, 0, 0, 1, 0, 0, 0, 1, 20, 0, 0, 0, 2, 0, 0, 0, 2};
  m.launch(KernelId::process_variance_matrix, 1);
  const float scale = 100.0f / 102.0f;
  const std::vector<float> expected = {25, 0, 0, 0, 1, 0, 0, 0, 1, 102 * scale, 0, 0, 0, scale, 0, 0, 0, scale,
                                       25, 0, 0, 0, 2, 0, 0, 0, 2};
  for (int e = 0; e < 27; ++e) EXPECT_NEAR(m.sigma[e], expected[e], 1e-4) << e;
}

}  // namespace
