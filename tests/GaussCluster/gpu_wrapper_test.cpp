// GaussCuda: its inputs, the second-best rule, the relabelling of small stray
// pieces and the emission of shapes.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/gpu/gauss_cuda.h"
#include "GaussCluster/synthetic_stack.h"
#include "utility/stage_error.h"

namespace {

// `count` points in a row along x from (x0, y, 0).
void add_row(VoxelList& points, int x0, int y, int count) {
  for (int i = 0; i < count; ++i) points.emplace_back(x0 + i, y, 0);
}

TEST(GpuWrapper, BudgetFromGpuTxt) {
  synthetic::ScratchDir dir("gpu_wrapper");
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto budget_line = [] {
    testing::internal::CaptureStdout();
    GaussCuda cuda;
    EXPECT_EQ(cuda.m_deviceIndex, 0);
    return testing::internal::GetCapturedStdout();
  };
  EXPECT_EQ(budget_line(), "MAX MEM 1 GB.\n");  // no file
  { std::ofstream("gpu.txt") << "1.5\n"; }
  EXPECT_EQ(budget_line(), "MAX MEM 1 GB.\n");  // read as an integer
  { std::ofstream("gpu.txt") << "6\n"; }
  EXPECT_EQ(budget_line(), "MAX MEM 6 GB.\n");
  std::filesystem::current_path(before);
}

TEST(GpuWrapper, InputsTablesAndEmptyUpdate) {
  testing::internal::CaptureStdout();
  GaussCuda cuda;
  testing::internal::GetCapturedStdout();
  EXPECT_FALSE(cuda.update());
  cuda.set_points(std::make_shared<VoxelList>(VoxelList{{1, 2, 3}}));
  cuda.set_seeds(std::make_shared<VoxelList>());
  EXPECT_FALSE(cuda.update());
  EXPECT_TRUE(cuda.get_output()->empty());

  EXPECT_EQ(pack_points({{1, 2, 3}, {4, 5, 6}}), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  NeighbourTable table = build_neighbour_table({{1, 2}, {2}});
  EXPECT_EQ(table.counts, (std::vector<int>{2, 1}));
  ASSERT_EQ(table.neighbours.size(), 150u);
  EXPECT_EQ(table.neighbours[0], 1);
  EXPECT_EQ(table.neighbours[1], 2);
  EXPECT_EQ(table.neighbours[2], 0);
  EXPECT_EQ(table.neighbours[75], 2);
  EXPECT_THROW(build_neighbour_table({std::vector<int>(76, 1)}), StageError);
  EXPECT_THROW(build_neighbour_table({{1, 3}, {2}}), StageError);  // point 3 does not exist
  EXPECT_THROW(build_neighbour_table({{0}}), StageError);
}

TEST(GpuWrapper, SecondBestComponent) {
  // Component-major rows of 1 point: the column of that point per case.
  struct Case {
    std::vector<float> column;
    int expected;
  };
  const std::vector<Case> cases = {
      {{0.7f, 0.2f, 0.1f}, 1},   // the best is component 0: the next one
      {{0.1f, 0.3f, 0.3f, 0.6f}, 1},  // equal second values: the lowest index
      {{0.5f, 0.5f}, 0},         // nothing below the maximum
      {{1.0f}, 0},               // one component
      {{0.2f, 0.9f, 1e-9f}, 0},  // no lower limit on the second value
  };
  for (const Case& c : cases)
    EXPECT_EQ(second_best_component(c.column.data(), static_cast<int>(c.column.size()), 1, 0), c.expected);
}

TEST(GpuWrapper, SmallPiecesMoveToTheirSecondBestComponent) {
  // Component 0: rows of 40 and 30 points (both below 45, both move);
  // component 1: rows of 45 (stays) and 44 (moves); component 2: one row of 5
  // (one piece, stays however small). Component 3 owns nothing.
  VoxelList points;
  add_row(points, 0, 0, 40);
  add_row(points, 0, 10, 30);
  add_row(points, 0, 20, 45);
  add_row(points, 0, 30, 44);
  add_row(points, 0, 40, 5);
  const int N = static_cast<int>(points.size());
  std::vector<int> labels(N);
  const int K = 4;
  std::vector<float> prob(static_cast<size_t>(K) * N, 0.0f);
  for (int i = 0; i < N; ++i) {
    const int own = i < 70 ? 0 : i < 159 ? 1 : 2;
    labels[i] = own;
    prob[static_cast<size_t>(own) * N + i] = 0.9f;
    prob[static_cast<size_t>(3) * N + i] = 0.05f;  // second best: component 3
  }
  Volume<unsigned char> mask;
  relabel_small_pieces(points, labels, prob.data(), K, mask);
  for (int i = 0; i < N; ++i) {
    const int expected = i < 70 ? 3 : i < 115 ? 1 : i < 159 ? 3 : 2;
    ASSERT_EQ(labels[i], expected) << i;
  }
}

TEST(GpuWrapper, ShapesComeFromPiecesOfMoreThanTenPoints) {
  VoxelList points;
  add_row(points, 0, 0, 10);  // component 0: 10 points, no shape at all
  add_row(points, 0, 10, 6);  // component 1: 6 + 5 points, two empty slots
  add_row(points, 0, 20, 5);
  add_row(points, 0, 30, 12);  // component 2: 12 + 3, the piece and one empty slot
  add_row(points, 0, 40, 3);
  std::vector<int> labels;
  labels.insert(labels.end(), 10, 0);
  labels.insert(labels.end(), 11, 1);
  labels.insert(labels.end(), 15, 2);
  Volume<unsigned char> mask;
  ShapeList shapes;
  emit_shapes(points, labels, 3, mask, shapes);
  ASSERT_EQ(shapes.size(), 4u);
  EXPECT_TRUE(shapes[0].empty());
  EXPECT_TRUE(shapes[1].empty());
  ASSERT_EQ(shapes[2].size(), 12u);
  EXPECT_EQ(shapes[2][0], Eigen::Vector3i(0, 30, 0));
  EXPECT_TRUE(shapes[3].empty());
}

TEST(GpuWrapper, DeviceMemoryInMegabytes) {
  host_emulator().restore_defaults();
  set_gpu_device(&host_emulator());
  host_emulator().set_total_memory(size_t(3) << 30);
  host_emulator().set_device_count(2);
  EXPECT_EQ(gpu_total_memory_mb(1), 3072);
  EXPECT_EQ(gpu_total_memory_mb(2), 0);
  host_emulator().set_device_count(0);
  EXPECT_EQ(gpu_total_memory_mb(0), 0);
  host_emulator().restore_defaults();
}

}  // namespace
