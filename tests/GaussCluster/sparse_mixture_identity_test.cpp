// The sparse CPU mixture against the dense one it replaced: identical shapes
// and identical cluster-point file bytes, on one thread and on all of them.

#include <algorithm>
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
#include "GaussCluster/lanes.h"
#include "GaussCluster/mixture_lane_loops.h"
#include "GaussCluster/synthetic_stack.h"
#include "bench_support.h"

namespace {

// The sanitizer build runs these stacks many times slower: smaller ones there.
#ifdef QUILLMOSS_SANITIZER_BUILD
constexpr int kScale = 2;
#else
constexpr int kScale = 1;
#endif

struct Input {
  std::shared_ptr<VoxelList> points = std::make_shared<VoxelList>();
  std::shared_ptr<VoxelList> seeds = std::make_shared<VoxelList>();
  std::shared_ptr<NeighbourLists> lists = std::make_shared<NeighbourLists>();
};

struct Case {
  const char* name;
  Input input;
};

Input foreground_of(const Volume<unsigned short>& image) {
  Input in;
  std::shared_ptr<LabelVolume> labels;
  testing::internal::CaptureStdout();
  extract_foreground(image, 75, *in.points, *in.seeds, *in.lists, labels);
  testing::internal::GetCapturedStdout();
  return in;
}

std::shared_ptr<Volume<unsigned short>> two_crossing_tubes() {
  auto crossing = synthetic::make_stack(48, 48, 32);
  synthetic::draw_tube(*crossing, {4, 8, 8}, {44, 40, 24}, 2.0, 200);
  synthetic::draw_tube(*crossing, {4, 40, 12}, {44, 10, 20}, 1.5, 180);
  return crossing;
}

// Lists in every form a caller could hand over: some reversed, with entries
// that name no point, duplicates, empty ones, and points without a list.
Input odd_lists() {
  Input in = foreground_of(*two_crossing_tubes());
  const int n = static_cast<int>(in.points->size());
  for (size_t i = 0; i < in.lists->size(); ++i) {
    std::vector<int>& l = (*in.lists)[i];
    if (i % 7 == 0) std::reverse(l.begin(), l.end());
    if (i % 11 == 0) l.push_back(0);
    if (i % 13 == 0) l.insert(l.begin(), n + 5);
    if (i % 17 == 0) l.clear();
    if (i % 19 == 0 && !l.empty()) l.push_back(l.front());
    if (i % 23 == 0 && !l.empty()) std::swap(l.front(), l.back());
  }
  in.lists->resize(in.lists->size() - 3);
  return in;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> out = [] {
    std::vector<Case> c;
    c.push_back({"single tube", foreground_of(*synthetic::single_tube_stack())});
    c.push_back({"two crossing tubes", foreground_of(*two_crossing_tubes())});
    const int s = 64 / kScale;
    const auto tubes = bench::crossing_tubes<unsigned short>(s, s, 32 / kScale, 6 / kScale, 20261219);
    c.push_back({"crossing tubes", foreground_of(*tubes)});
    // One box of two tubes: lists clipped to the box, where the image goes on.
    Input box;
    std::shared_ptr<LabelVolume> labels;
    testing::internal::CaptureStdout();
    extract_foreground_in_box(*two_crossing_tubes(), 75, *box.points, *box.seeds, *box.lists, labels, 6, 40, 4, 37,
                              3, 26);
    testing::internal::GetCapturedStdout();
    c.push_back({"box of two crossing tubes", box});
    auto apart = synthetic::make_stack(220 / kScale, 200 / kScale, 16);
    const double f = 1.0 / kScale;
    synthetic::draw_tube(*apart, {4, 10, 8}, {210 * f, 10, 8}, 1.5, 250);
    synthetic::draw_tube(*apart, {60 * f, 190 * f, 8}, {200 * f, 190 * f, 8}, 1.0, 100);
    synthetic::draw_tube(*apart, {4, 100 * f, 4}, {60 * f, 100 * f, 12}, 1.5, 180);
    synthetic::draw_tube(*apart, {210 * f, 190 * f, 4}, {210 * f, 60 * f, 12}, 1.5, 140);
    c.push_back({"tubes far apart", foreground_of(*apart)});
    // One huge blob: every component reaches almost every point.
    const int b = 32 / kScale;
    auto blob = synthetic::make_stack(b + 16, b + 16, b / 2 + 12);
    synthetic::draw_tube(*blob, {8 + b / 2.0 - 2, 8 + b / 2.0, 6 + b / 4.0},
                         {8 + b / 2.0 + 2, 8 + b / 2.0, 6 + b / 4.0}, b / 4.0 + 2, 230);
    c.push_back({"one huge blob", foreground_of(*blob)});
    c.push_back({"odd neighbour lists", odd_lists()});
    return c;
  }();
  return out;
}

std::string file_bytes(const synthetic::ScratchDir& dir, const std::string& name, const ShapeList& shapes) {
  const std::string path = dir.str(name);
  EXPECT_TRUE(write_cluster_point_file(path, shapes));
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "num:" lines of a run's console text.
std::string component_counts(const std::string& text) {
  std::string kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("num:", 0) == 0) kept += line + "\n";
  return kept;
}

// The sparse mixture on `in`, on each thread count, gives the dense
// mixture's shapes, file bytes and component counts.
void expect_same_as_dense(const synthetic::ScratchDir& dir, const Input& in, const std::vector<int>& threadCounts) {
  testing::internal::CaptureStdout();
  ShapeList dense;
  ASSERT_TRUE(run_dense_mixture(*in.points, *in.seeds, *in.lists, dense));
  const std::string denseLines = testing::internal::GetCapturedStdout();
  ASSERT_GT(in.seeds->size(), 2u);
  int nonEmpty = 0;
  for (const VoxelList& s : dense) nonEmpty += s.empty() ? 0 : 1;
  EXPECT_GE(nonEmpty, 1);
  const std::string expected = file_bytes(dir, "dense.swc", dense);
  const int before = omp_get_max_threads();
  for (const int threads : threadCounts) {
    SCOPED_TRACE(threads);
    omp_set_num_threads(threads);
    GaussMultiThread mixture;
    mixture.set_points(in.points);
    mixture.set_seeds(in.seeds);
    mixture.set_neighbour_lists(in.lists);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mixture.update());
    const std::string lines = testing::internal::GetCapturedStdout();
    EXPECT_EQ(component_counts(lines), component_counts(denseLines));
    EXPECT_EQ(*mixture.get_output(), dense);
    EXPECT_EQ(file_bytes(dir, "sparse.swc", *mixture.get_output()), expected);
  }
  omp_set_num_threads(before);
}

int all_cores() { return std::max(2, omp_get_num_procs()); }

}  // namespace

TEST(SparseMixture, ShapesAndFileBytesEqualThoseOfTheDenseMixture) {
  synthetic::ScratchDir dir("sparse_identity");
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    expect_same_as_dense(dir, c.input, {1, all_cores()});
  }
}

// Without AVX2 the same loops run on two SSE2 halves: the same bits.
TEST(SparseMixture, BaseInstructionSetGivesTheSameFiles) {
  synthetic::ScratchDir dir("sparse_identity_base");
  lanes::avx2_allowed() = false;
  for (const Case& c : cases()) {
    const std::string name = c.name;
    if (name != "two crossing tubes" && name != "box of two crossing tubes" && name != "odd neighbour lists") continue;
    SCOPED_TRACE(c.name);
    expect_same_as_dense(dir, c.input, {all_cores()});
  }
  lanes::avx2_allowed() = true;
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

// Dividing a column while finding its label gives the quotients of a plain
// division and the row the walk of the stored column picks: the first of the
// largest, 0 when all are 0. Few distinct values, so ties fall within a lane,
// across lanes and into the tail; on both instruction sets.
TEST(DivideWithBest, EqualsDividingThenTakingTheFirstLargest) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> level(0, 3);
  for (const bool avx2 : {true, false}) {
    lanes::avx2_allowed() = avx2;
    for (const int count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 13, 64, 301}) {
      for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> values(static_cast<size_t>(count)), out(values.size()), expected(values.size());
        for (double& v : values) v = 0.25 * level(gen);
        const double divisor = 0.7;
        int64_t expectedBest = -1;
        double top = 0.0;
        for (int q = 0; q < count; ++q) {
          expected[q] = values[q] / divisor;
          if (expected[q] > top) {
            top = expected[q];
            expectedBest = q;
          }
        }
        int64_t best = -1;
        const bool zeros = mixture_lanes::divide_with_best(values.data(), out.data(), count, divisor, best);
        ASSERT_EQ(out, expected) << "count " << count;
        ASSERT_EQ(best, expectedBest) << "count " << count << " avx2 " << avx2;
        ASSERT_EQ(zeros, std::find(expected.begin(), expected.end(), 0.0) != expected.end());
      }
    }
  }
  lanes::avx2_allowed() = true;
}
