// The GPU route of patch generation on the host emulator: box splitting, the
// budget, whole-image and box runs of GaussClusterClass against the CPU
// route, and the failure paths, each failing one image while the run goes on.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/device/host_emulator.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_cluster_class.h"
#include "GaussCluster/gpu/box_splitting.h"
#include "GaussCluster/gpu/gauss_cuda.h"
#include "GaussCluster/synthetic_stack.h"

namespace fs = std::filesystem;

namespace {

BoxList split(int x0, int y0, int z0, int sx, int sy, int sz, std::string* console = nullptr) {
  BoxList boxes;
  testing::internal::CaptureStdout();
  split_box(x0, y0, z0, boxes, sx, sy, sz);
  const std::string text = testing::internal::GetCapturedStdout();
  if (console) *console = text;
  return boxes;
}

bool same(const VoxelBox& a, const VoxelBox& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.z0 == b.z0 && a.x1 == b.x1 && a.y1 == b.y1 && a.z1 == b.z1;
}

TEST(BoxSplitting, HalvingPatternsAndLongestAxis) {
  struct Case {
    std::array<int, 3> size;
    std::vector<VoxelBox> boxes;  // origin (10, 20, 30)
  };
  const std::vector<Case> cases = {
      {{512, 512, 512}, {{10, 20, 30, 265, 531, 541}, {266, 20, 30, 521, 531, 541}}},
      {{256, 512, 512}, {{10, 20, 30, 265, 275, 541}, {10, 276, 30, 265, 531, 541}}},
      {{256, 256, 512}, {{10, 20, 30, 265, 275, 285}, {10, 20, 286, 265, 275, 541}}},
      {{5, 5, 5}, {{10, 20, 30, 11, 24, 34}, {12, 20, 30, 13, 24, 34}, {14, 20, 30, 14, 24, 34}}},
      // No pattern: the longest axis (z, 7 -> steps of 3) is halved.
      {{3, 5, 7}, {{10, 20, 30, 12, 24, 32}, {10, 20, 33, 12, 24, 35}, {10, 20, 36, 12, 24, 36}}},
      {{6, 6, 2}, {{10, 20, 30, 12, 25, 31}, {13, 20, 30, 15, 25, 31}}},  // ties: x first
      {{1, 1, 1}, {{10, 20, 30, 10, 20, 30}}},
  };
  for (const Case& c : cases) {
    const BoxList boxes = split(10, 20, 30, c.size[0], c.size[1], c.size[2]);
    ASSERT_EQ(boxes.size(), c.boxes.size()) << c.size[0] << " " << c.size[1] << " " << c.size[2];
    for (size_t b = 0; b < boxes.size(); ++b) EXPECT_TRUE(same(boxes[b], c.boxes[b])) << c.size[0] << " box " << b;
  }
  std::string console;
  int sx = 512, sy = 512, sz = 512;
  BoxList boxes;
  testing::internal::CaptureStdout();
  split_box(0, 0, 0, boxes, sx, sy, sz);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "512 256\n512 512\n512 512\n");
  EXPECT_EQ(sx, 256);
  EXPECT_EQ(sy, 512);
  EXPECT_TRUE(split(0, 0, 0, 0, 4, 4).empty());
}

TEST(BoxSplitting, EveryBoxShapeIsCutIntoAPartitionOfSmallerBoxes) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> size(1, 40);
  for (int trial = 0; trial < 300; ++trial) {
    const int sx = size(random), sy = size(random), sz = size(random);
    const BoxList boxes = split(3, 4, 5, sx, sy, sz);
    long long voxels = 0;
    for (const VoxelBox& b : boxes) {
      ASSERT_GE(b.x0, 3);
      ASSERT_LE(b.x1, 3 + sx - 1);
      ASSERT_GE(b.y0, 4);
      ASSERT_LE(b.y1, 4 + sy - 1);
      ASSERT_GE(b.z0, 5);
      ASSERT_LE(b.z1, 5 + sz - 1);
      ASSERT_LE(b.x0, b.x1);
      ASSERT_LE(b.y0, b.y1);
      ASSERT_LE(b.z0, b.z1);
      voxels += 1LL * (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1) * (b.z1 - b.z0 + 1);
    }
    EXPECT_EQ(voxels, 1LL * sx * sy * sz);  // boxes inside and not overlapping: a partition
    if (sx * sy * sz > 1) {
      EXPECT_GE(boxes.size(), 2u) << sx << " " << sy << " " << sz;
    }
  }
}

TEST(GpuBudget, NeedAndBudgetInMegabytes) {
  EXPECT_EQ(gpu_memory_need_mb(100, 100000), 114u);
  EXPECT_EQ(gpu_memory_need_mb(1, 100), 0u);
  EXPECT_EQ(gpu_memory_budget_mb(100.0, 16384), 14684);
  EXPECT_EQ(gpu_memory_budget_mb(2.0, 16384), 348);
  EXPECT_EQ(gpu_memory_budget_mb(100.0, 1700), 0);
  EXPECT_EQ(gpu_memory_budget_mb(100.0, 1000), -700);  // never a wrapped huge budget
  EXPECT_EQ(gpu_memory_budget_mb(0.0, 16384), -1700);
}

// Shapes read back from a cluster-point file, by shape index.
std::map<int, VoxelList> read_shapes(const std::string& file) {
  std::map<int, VoxelList> shapes;
  std::ifstream in(file);
  int id, type, shape, parent;
  double x, y, z;
  while (in >> id >> type >> x >> y >> z >> shape >> parent)
    shapes[shape].emplace_back(static_cast<int>(x), static_cast<int>(y), static_cast<int>(z));
  return shapes;
}

struct VoxelLess {
  bool operator()(const Eigen::Vector3i& a, const Eigen::Vector3i& b) const {
    return std::lexicographical_compare(a.data(), a.data() + 3, b.data(), b.data() + 3);
  }
};

class GpuRouteRun : public ::testing::Test {
protected:
  void SetUp() override {
    host_emulator().restore_defaults();
    set_gpu_device(&host_emulator());
    fs::create_directories(dir.path() / "out");
    before = fs::current_path();
    fs::current_path(dir.path());  // no gpu.txt unless a test writes one
    tube = synthetic::single_tube_stack();
    ASSERT_TRUE(synthetic::write_stack(dir.str("tube.tif"), *tube));
  }
  void TearDown() override {
    fs::current_path(before);
    host_emulator().restore_defaults();
    EXPECT_EQ(host_emulator().allocations_in_use(), 0u);
  }

  // Runs the driver on `images` (names in the scratch folder); the console
  // text is kept.
  bool run(const std::vector<std::string>& images, int mode, int gpuMemoryMB, int gpuIndex = 0) {
    std::vector<std::string> paths;
    for (const std::string& name : images) paths.push_back(dir.str(name));
    fs::remove_all(dir.path() / "out");
    fs::create_directories(dir.path() / "out");
    testing::internal::CaptureStdout();
    driver = std::make_unique<GaussClusterClass>();
    driver->set_image_paths(paths);
    driver->set_save_dir(dir.str("out"));
    driver->set_mode(mode);
    driver->m_gpuIndex = gpuIndex;
    driver->m_gpuMemoryMB = gpuMemoryMB;
    driver->m_maxGpuMemoryGB = gpuMemoryMB / 1024;
    const bool ok = driver->run();
    console = testing::internal::GetCapturedStdout();
    return ok;
  }
  std::map<int, VoxelList> shapes_of(const std::string& base) {
    auto s = read_shapes(dir.str("out/" + base + "_GMMResult.swc"));
    fs::remove(dir.str("out/" + base + "_GMMResult.swc"));
    return s;
  }
  bool printed(const std::string& text) const { return console.find(text) != std::string::npos; }

  // Shapes of the GPU route: more than 10 foreground voxels each, no voxel in
  // two shapes; most of their voxels in the matching CPU shape.
  void expect_agreement(const std::map<int, VoxelList>& gpu, const std::map<int, VoxelList>& cpu, double share) {
    std::map<Eigen::Vector3i, int, VoxelLess> cpuShape;
    for (const auto& [index, voxels] : cpu)
      for (const auto& v : voxels) cpuShape[v] = index;
    std::set<Eigen::Vector3i, VoxelLess> seen;
    size_t total = 0, matched = 0;
    for (const auto& [index, voxels] : gpu) {
      EXPECT_GT(voxels.size(), 10u);
      std::map<int, size_t> overlap;
      for (const auto& v : voxels) {
        EXPECT_GT(synthetic::voxel(*tube, v.x(), v.y(), v.z()), 75);
        EXPECT_TRUE(seen.insert(v).second) << "voxel in two shapes";
        auto it = cpuShape.find(v);
        if (it != cpuShape.end()) ++overlap[it->second];
      }
      size_t best = 0;
      for (const auto& [c, n] : overlap) best = std::max(best, n);
      matched += best;
      total += voxels.size();
    }
    ASSERT_GT(total, 0u);
    EXPECT_GE(static_cast<double>(matched) / total, share) << matched << " of " << total;
  }

  synthetic::ScratchDir dir{"gpu_route"};
  fs::path before;
  std::shared_ptr<Volume<unsigned short>> tube;
  std::unique_ptr<GaussClusterClass> driver;
  std::string console;
};

TEST_F(GpuRouteRun, WholeImageAndBoxRoutesAgreeWithTheCpuRoute) {
  ASSERT_TRUE(run({"tube.tif"}, 1, 0));
  const auto cpu = shapes_of("tube");
  ASSERT_FALSE(cpu.empty());

  // Whole image: 16 GB emulated, budget min(97 GB, 16 GB) - 1700 MB.
  ASSERT_TRUE(run({"tube.tif"}, 0, 100000));
  EXPECT_TRUE(printed("gpu is set to 0 100000 16384\n")) << console;
  EXPECT_TRUE(printed("cudaMaxMem: 14.3398\nisbatchProcess: 0\n")) << console;
  EXPECT_EQ(driver->m_failureCount, 0);
  const auto whole = shapes_of("tube");
  const double cpuCount = static_cast<double>(cpu.size());
  EXPECT_LE(std::abs(static_cast<double>(whole.size()) - cpuCount), std::max(1.0, 0.25 * cpuCount))
      << whole.size() << " vs " << cpu.size();
  expect_agreement(whole, cpu, 0.9);
  // The routes differ only in steps that leave a single tube alone (float
  // arithmetic, no renormalisation after pruning, the small-piece rules): the
  // files hold the same shapes, voxel for voxel.
  EXPECT_TRUE(whole == cpu) << whole.size() << " vs " << cpu.size() << " shapes";

  // A usable 1700 MB leaves a budget of 0: the image goes through boxes.
  ASSERT_TRUE(run({"tube.tif"}, 0, 1700));
  EXPECT_TRUE(printed("isbatchProcess: 1\n64 64 64 235\n64 32\n64 64\n64 64\n")) << console;
  EXPECT_TRUE(printed("0 31 / 0 63 / 0 63\n")) << console;
  EXPECT_TRUE(printed("32 63 / 0 63 / 0 63\n")) << console;
  EXPECT_TRUE(printed("Waring !!!\n")) << console;
  EXPECT_EQ(driver->m_failureCount, 0) << console;
  const auto boxed = shapes_of("tube");
  expect_agreement(boxed, cpu, 0.6);
}

TEST_F(GpuRouteRun, BoxesAreCutAgainWhileTheyDoNotFitTheFreeMemory) {
  // The half boxes fail the free-memory test and are cut again; every piece
  // that still holds points and seeds ends in a mixture run or a cut.
  host_emulator().set_reported_free_memory(24000);
  EXPECT_TRUE(run({"tube.tif"}, 0, 1700, 0));
  EXPECT_TRUE(printed("32 32\n64 32\n64 64\n")) << console;  // a (32, 64, 64) half cut along y
  for (const char* box : {"0 31 / 0 31 / 0 63\n", "0 31 / 32 63 / 0 63\n", "32 63 / 0 31 / 0 63\n",
                          "32 63 / 32 63 / 0 63\n"})
    EXPECT_TRUE(printed(box)) << box << console;
  EXPECT_EQ(driver->m_failureCount, 0) << console;
  EXPECT_FALSE(shapes_of("tube").empty());
}

TEST_F(GpuRouteRun, FailuresAreCountedPerImageAndTheRunGoesOn) {
  ASSERT_TRUE(synthetic::write_stack(dir.str("tube2.tif"), *tube));

  // Tiny reported free memory: the boxes are cut down until many pieces hold
  // too few points to keep a component. Such a box gives no shape, which is no
  // failure of an image whose other boxes give shapes.
  host_emulator().set_reported_free_memory(600);
  EXPECT_TRUE(run({"tube.tif", "tube2.tif"}, 0, 1700));
  EXPECT_TRUE(printed("there is no shape after reconstruction.")) << console;
  EXPECT_EQ(driver->m_failureCount, 0) << console;
  EXPECT_FALSE(shapes_of("tube").empty());

  // A box that really fails fails its image once; the shapes of the image's
  // other boxes are still written, and the next image is not touched.
  host_emulator().fail_allocation_after(5);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run({"tube.tif", "tube2.tif"}, 0, 1700));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(driver->m_failureCount, 1) << console;
  ASSERT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(driver->m_failures[0].message, "reconstruction failed.");
  EXPECT_FALSE(shapes_of("tube2").empty());
  host_emulator().restore_defaults();

  // No usable memory: counted and recorded, nothing printed when it happens;
  // the run's failure list still gives the reason.
  EXPECT_FALSE(run({"tube.tif"}, 0, 0));
  ASSERT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(driver->m_failures[0].message, "gpu memory is set to zeros.");
  EXPECT_NE(console.find(driver->m_failures[0].path + ">>>>>  gpu memory is set to zeros.\n"
                         "all of images reconstruction failed.\n"),
            std::string::npos)
      << console;

  // A failed allocation in the first image fails that image only.
  host_emulator().fail_allocation_after(5);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run({"tube.tif", "tube2.tif"}, 0, 100000));
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("Cuda error in file 'GaussCluster/GaussCluster' in line ", 0),
            0u);
  EXPECT_EQ(driver->m_failureCount, 1);
  ASSERT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(driver->m_failures[0].message, "reconstruction failed.");
  EXPECT_TRUE(printed("reconstruction success: 1 ;   reconstruction failed: 1!\n")) << console;
  EXPECT_FALSE(shapes_of("tube2").empty());
  EXPECT_FALSE(fs::exists(dir.str("out/tube_GMMResult.swc")));

  // No device at all: the device cannot be chosen.
  host_emulator().set_device_count(0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run({"tube.tif"}, 0, 100000));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Cuda error in file 'GaussCluster/GaussClusterClass'"),
            std::string::npos);
  EXPECT_TRUE(printed("reconstruction failed.")) << console;
  host_emulator().restore_defaults();

  // A budget of 0 GB in gpu.txt stops every mixture at its memory check; the
  // process goes on and the image is failed.
  { std::ofstream("gpu.txt") << "0\n"; }
  EXPECT_FALSE(run({"tube.tif"}, 0, 100000));
  EXPECT_TRUE(printed("block is too large,out of memory\n")) << console;
  EXPECT_EQ(driver->m_failureCount, 1);
  fs::remove("gpu.txt");
}

TEST_F(GpuRouteRun, TheChosenDeviceIsUsedOnBothRoutes) {
  host_emulator().set_device_count(2);
  for (int gpuMemoryMB : {100000, 1700}) {  // whole image, then boxes
    host_emulator().set_device(0);
    EXPECT_TRUE(run({"tube.tif"}, 0, gpuMemoryMB, 1));
    EXPECT_EQ(driver->m_failureCount, 0) << console;
    EXPECT_EQ(host_emulator().current_device(), 1);
    EXPECT_FALSE(shapes_of("tube").empty());
  }
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run({"tube.tif"}, 0, 100000, 2));  // beyond the devices
  EXPECT_NE(testing::internal::GetCapturedStderr().find("invalid device ordinal"), std::string::npos);
}

}  // namespace

namespace {

// Small blobs of 4 x 2 x 2 voxels straddling x = 31 | 32, where the box route
// halves a 64-cube: each box holds their 2 x 2 x 2 halves, pieces of 8 points
// a voxel apart, so its mixture keeps components but no piece of them.
std::shared_ptr<Volume<unsigned short>> blobs_across_the_cut() {
  auto v = synthetic::make_stack(64, 64, 64);
  for (int y = 20; y <= 38; y += 3)
    for (int z = 20; z <= 38; z += 3)
      for (int x = 30; x <= 33; ++x)
        for (int dy = 0; dy < 2; ++dy)
          for (int dz = 0; dz < 2; ++dz) synthetic::voxel(*v, x, y + dy, z + dz) = 200;
  return v;
}

}  // namespace

TEST_F(GpuRouteRun, OnlyEmptySlotsAreNoShape) {
  auto stack = blobs_across_the_cut();
  ASSERT_TRUE(synthetic::write_stack(dir.str("blobs.tif"), *stack));
  // The fixture holds what it is for: a box's mixture gives slots, all empty.
  {
    auto points = std::make_shared<VoxelList>();
    auto seeds = std::make_shared<VoxelList>();
    auto lists = std::make_shared<NeighbourLists>();
    std::shared_ptr<LabelVolume> labels;
    testing::internal::CaptureStdout();
    extract_foreground_in_box(*stack, 75, *points, *seeds, *lists, labels, 0, 31, 0, 63, 0, 63);
    GaussCuda cuda;
    cuda.set_points(points);
    cuda.set_seeds(seeds);
    cuda.set_neighbour_lists(lists);
    const bool ran = cuda.update();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ran);
    ASSERT_FALSE(cuda.get_output()->empty());
    ASSERT_FALSE(has_voxels(*cuda.get_output()));
  }
  EXPECT_FALSE(run({"blobs.tif"}, 0, 1700));  // through the boxes
  EXPECT_TRUE(printed("there is no shape after reconstruction.")) << console;
  ASSERT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(driver->m_failures[0].message, "there is no shape after reconstruction.");
  EXPECT_FALSE(fs::exists(dir.str("out/blobs_GMMResult.swc")));
}

// One image fails twice (a failed box, then a file that cannot be written):
// the summary counts images, the list keeps both failures, and a second run of
// the same driver reports only its own.
TEST_F(GpuRouteRun, SummaryCountsImagesAndEachRunStartsAfresh) {
  ASSERT_TRUE(synthetic::write_stack(dir.str("tube2.tif"), *tube));
  fs::remove_all(dir.path() / "out");
  fs::create_directories(dir.path() / "out" / "tube_GMMResult.swc");  // a folder in the file's place
  testing::internal::CaptureStdout();
  driver = std::make_unique<GaussClusterClass>();
  testing::internal::GetCapturedStdout();
  driver->set_image_paths({dir.str("tube.tif"), dir.str("tube2.tif")});
  driver->set_save_dir(dir.str("out"));
  driver->set_mode(0);
  driver->m_gpuMemoryMB = 1700;  // through the boxes
  driver->m_maxGpuMemoryGB = 1;
  host_emulator().fail_allocation_after(5);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(driver->run());
  testing::internal::GetCapturedStderr();
  console = testing::internal::GetCapturedStdout();
  ASSERT_EQ(driver->m_failures.size(), 2u) << console;
  EXPECT_EQ(driver->m_failures[0].message, "reconstruction failed.");
  EXPECT_EQ(driver->m_failures[1].path, dir.str("tube.tif"));
  EXPECT_TRUE(printed("reconstruction success: 1 ;   reconstruction failed: 1!\n")) << console;

  driver->set_image_paths({dir.str("tube2.tif")});
  testing::internal::CaptureStdout();
  ASSERT_TRUE(driver->run());
  console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(driver->m_failureCount, 0);
  EXPECT_TRUE(driver->m_failures.empty());
  EXPECT_TRUE(printed("reconstruction success: 1 ;   reconstruction failed: 0!\n")) << console;
  EXPECT_EQ(console.find(">>>>>"), std::string::npos) << console;
}

// A failed run frees its own buffers and leaves the device's other users alone;
// only an error that leaves the device unusable resets it, and says so.
TEST_F(GpuRouteRun, TheDeviceIsResetOnlyForAStickyError) {
  ASSERT_TRUE(synthetic::write_stack(dir.str("tube2.tif"), *tube));
  void* otherUser = nullptr;  // memory of another context, e.g. the network's
  ASSERT_EQ(host_emulator().malloc_device(&otherUser, 1024), 0);

  host_emulator().fail_allocation_after(5);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run({"tube.tif", "tube2.tif"}, 0, 100000));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(host_emulator().reset_count(), 0);
  EXPECT_EQ(host_emulator().allocations_in_use(), 1u);  // only the other user's
  EXPECT_FALSE(printed("the device is reset")) << console;
  EXPECT_EQ(host_emulator().free_device(otherUser), 0);

  host_emulator().fail_allocation_after(5, true);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(run({"tube.tif", "tube2.tif"}, 0, 100000));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("an illegal memory access was encountered"),
            std::string::npos);
  EXPECT_TRUE(printed("the GPU reports \"an illegal memory access was encountered\", which leaves it "
                      "unusable: the device is reset.\n"))
      << console;
  EXPECT_EQ(host_emulator().reset_count(), 1);
  ASSERT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(driver->m_failures[0].path, dir.str("tube.tif"));
  EXPECT_FALSE(shapes_of("tube2").empty());  // the device works again
}
