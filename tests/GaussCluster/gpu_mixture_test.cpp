// The GPU mixture run on the host emulator: two separated blobs, pruning,
// the memory check and the failure paths, each releasing every device buffer.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/gpu/gauss_cluster_gpu.h"
#include "GaussCluster/gpu/gauss_cuda.h"
#include "utility/stage_error.h"

namespace {

// Solid blocks of points with their 5 x 5 x 3 neighbour lists (self included).
using Box = std::array<int, 6>;  // x0, y0, z0, x1, y1, z1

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
    prob.assign(static_cast<size_t>(K) * blobs.N(), std::numeric_limits<float>::quiet_NaN());
    labels.assign(blobs.N(), -1);
    finalK = -1;
    testing::internal::CaptureStdout();
    bool ok = false;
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

const double kLargeBudget = 1e12;

TEST_F(GpuMixture, SeparatesTwoBlobsAndPrunesAnEmptyComponent) {
  Blobs blobs({Box{4, 4, 2, 8, 8, 4}, Box{30, 4, 2, 34, 8, 4}});  // 75 points each
  // The middle seed lies far from both blobs and loses all its points.
  const std::vector<int> seeds = {6, 6, 3, 60, 40, 20, 32, 6, 3};
  ASSERT_TRUE(run(blobs, seeds, kLargeBudget));
  ASSERT_EQ(finalK, 2);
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
  EXPECT_EQ(labels, std::vector<int>(20, 0));
  for (float v : prob) EXPECT_TRUE(std::isnan(v));
}

TEST_F(GpuMixture, MemoryCheckAllowsEqualityAndFailsAbove) {
  Blobs blobs({Box{4, 4, 2, 8, 8, 4}});
  const std::vector<int> seeds = {6, 6, 3};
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
  EXPECT_FALSE(run(blobs, seeds, kLargeBudget, 2));
  EXPECT_EQ(finalK, -1);

  // An allocation failing early, in the middle or last: the error line, no leak.
  for (int failAt : {0, 7, 19}) {
    host_emulator().fail_allocation_after(failAt);
    testing::internal::CaptureStderr();
    EXPECT_THROW(run(blobs, seeds, kLargeBudget), StageError) << failAt;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Cuda error in file 'GaussCluster/GaussCluster' in line ", 0), 0u) << err;
    EXPECT_NE(err.find(" : out of memory.\n"), std::string::npos);
    EXPECT_EQ(host_emulator().allocations_in_use(), 0u) << failAt;
  }
}

}  // namespace
