// The sparse CPU mixture against the dense one it replaced: identical shapes
// and identical cluster-point file bytes, on one thread and on all of them.

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include <gtest/gtest.h>
#include <omp.h>

#include "GaussCluster/cluster_point_file.h"
#include "GaussCluster/dense_order_sum.h"
#include "GaussCluster/dense_reference_mixture.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_multi_thread.h"
#include "GaussCluster/synthetic_stack.h"
#include "bench_support.h"

namespace {

// The sanitizer build runs these stacks many times slower: smaller ones there.
#ifdef QUILLMOSS_SANITIZER_BUILD
constexpr int kScale = 2;
#else
constexpr int kScale = 1;
#endif

struct Case {
  const char* name;
  std::shared_ptr<Volume<unsigned short>> image;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  out.push_back({"single tube", synthetic::single_tube_stack()});
  auto crossing = synthetic::make_stack(48, 48, 32);
  synthetic::draw_tube(*crossing, {4, 8, 8}, {44, 40, 24}, 2.0, 200);
  synthetic::draw_tube(*crossing, {4, 40, 12}, {44, 10, 20}, 1.5, 180);
  out.push_back({"two crossing tubes", crossing});
  const int s = 64 / kScale;
  out.push_back({"crossing tubes", bench::crossing_tubes<unsigned short>(s, s, 32 / kScale, 6 / kScale, 20261219)});
  auto apart = synthetic::make_stack(220 / kScale, 200 / kScale, 16);
  const double f = 1.0 / kScale;
  synthetic::draw_tube(*apart, {4, 10, 8}, {210 * f, 10, 8}, 1.5, 250);
  synthetic::draw_tube(*apart, {60 * f, 190 * f, 8}, {200 * f, 190 * f, 8}, 1.0, 100);
  synthetic::draw_tube(*apart, {4, 100 * f, 4}, {60 * f, 100 * f, 12}, 1.5, 180);
  synthetic::draw_tube(*apart, {210 * f, 190 * f, 4}, {210 * f, 60 * f, 12}, 1.5, 140);
  out.push_back({"tubes far apart", apart});
  // One huge blob: every component reaches almost every point.
  const int b = 32 / kScale;
  auto blob = synthetic::make_stack(b + 16, b + 16, b / 2 + 12);
  synthetic::draw_tube(*blob, {8 + b / 2.0 - 2, 8 + b / 2.0, 6 + b / 4.0}, {8 + b / 2.0 + 2, 8 + b / 2.0, 6 + b / 4.0},
                       b / 4.0 + 2, 230);
  out.push_back({"one huge blob", blob});
  return out;
}

std::string file_bytes(const synthetic::ScratchDir& dir, const std::string& name, const ShapeList& shapes) {
  const std::string path = dir.str(name);
  EXPECT_TRUE(write_cluster_point_file(path, shapes));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SparseMixture, ShapesAndFileBytesEqualThoseOfTheDenseMixture) {
  synthetic::ScratchDir dir("sparse_identity");
  const int before = omp_get_max_threads();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    auto points = std::make_shared<VoxelList>();
    auto seeds = std::make_shared<VoxelList>();
    auto lists = std::make_shared<NeighbourLists>();
    std::shared_ptr<LabelVolume> labels;
    testing::internal::CaptureStdout();
    extract_foreground(*c.image, 75, *points, *seeds, *lists, labels);
    ShapeList dense;
    ASSERT_TRUE(run_dense_mixture(*points, *seeds, *lists, dense));
    const std::string denseLines = testing::internal::GetCapturedStdout();
    ASSERT_GT(seeds->size(), 2u);
    int nonEmpty = 0;
    for (const VoxelList& s : dense) nonEmpty += s.empty() ? 0 : 1;
    EXPECT_GE(nonEmpty, 1);
    const std::string expected = file_bytes(dir, "dense.swc", dense);

    for (const int threads : {1, std::max(2, omp_get_num_procs())}) {
      SCOPED_TRACE(threads);
      omp_set_num_threads(threads);
      GaussMultiThread mixture;
      mixture.set_points(points);
      mixture.set_seeds(seeds);
      mixture.set_neighbour_lists(lists);
      testing::internal::CaptureStdout();
      ASSERT_TRUE(mixture.update());
      const std::string lines = testing::internal::GetCapturedStdout();
      // The same component counts after every iteration.
      const auto counts = [](const std::string& text) {
        std::string kept;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
          if (line.rfind("num:", 0) == 0) kept += line + "\n";
        return kept;
      };
      EXPECT_EQ(counts(lines), counts(denseLines));
      EXPECT_EQ(*mixture.get_output(), dense);
      EXPECT_EQ(file_bytes(dir, "sparse.swc", *mixture.get_output()), expected);
    }
  }
  omp_set_num_threads(before);
}

// The column sum from the nonzero entries alone equals Eigen's sum over the
// dense column bit for bit, for every length and both alignments.
TEST(DenseOrderSum, EqualsTheVectorisedDenseSum) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::bernoulli_distribution keep(0.4);
  alignas(16) static double buffer[2100];
  for (const int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 17, 64, 301, 1500, 2047}) {
    for (const int parity : {0, 1}) {
      for (int trial = 0; trial < 20; ++trial) {
        double* column = buffer + parity;
        std::vector<int32_t> rows;
        std::vector<double> values;
        for (int r = 0; r < k; ++r) {
          // Values over many magnitudes, so that the order of the sum shows.
          column[r] = keep(gen) ? value(gen) * std::pow(10.0, -int(value(gen) * 12)) : 0.0;
          if (column[r] != 0.0) {
            rows.push_back(r);
            values.push_back(column[r]);
          }
        }
        const double dense = Eigen::Map<const Eigen::VectorXd>(column, k).sum();
        const double sparse = dense_order_sum(rows.data(), values.data(), int64_t(rows.size()), k, parity);
        ASSERT_EQ(dense, sparse) << "k " << k << " parity " << parity;
      }
    }
  }
}

// Four columns summed row by row, side by side, give each column's
// dense_order_sum bit for bit, for every length and any mix of alignments;
// rows that are fed with +0 or never fed change nothing.
TEST(LaneOrderSums, EqualTheSumOfEachColumn) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> value(0.0, 1.0);
  std::bernoulli_distribution keep(0.4), feedZero(0.3), odd(0.5);
  for (const int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 64, 301, 1500, 2047}) {
    for (int trial = 0; trial < 40; ++trial) {
      int parity[4];
      std::vector<int32_t> rows[4];
      std::vector<double> values[4];
      std::vector<double> dense(static_cast<size_t>(4 * k), 0.0);
      for (int p = 0; p < 4; ++p) {
        parity[p] = odd(gen) ? 1 : 0;
        for (int r = 0; r < k; ++r)
          if (keep(gen)) {
            const double v = value(gen) * std::pow(10.0, -int(value(gen) * 12));
            rows[p].push_back(r);
            values[p].push_back(v);
            dense[static_cast<size_t>(r * 4 + p)] = v;
          }
      }
      LaneOrderSums sums;
      sums.begin(k, parity);
      for (int r = 0; r < k; ++r) {
        const double* d = &dense[static_cast<size_t>(r * 4)];
        const bool any = d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0;
        if (!any && !feedZero(gen)) continue;
        const lanes::Doubles v = {d[0], d[1], d[2], d[3]};
        sums.add(r, v);
      }
      for (int p = 0; p < 4; ++p)
        ASSERT_EQ(sums.sum(p), dense_order_sum(rows[p].data(), values[p].data(), int64_t(rows[p].size()), k, parity[p]))
            << "k " << k << " lane " << p << " parity " << parity[p];
    }
  }
}
