// The device list of the patch-generation dialog and the values the window
// hands to the clustering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/device/host_emulator.h"
#include "app/gpu_device_list.h"
#include "app/morvane.h"
#include "app_test_support.h"
#include "dialogs/stage_messages.h"

namespace {

// A runtime whose device count or one device's properties fail.
class FailingRuntime : public HostEmulator {
public:
  int failCount = 0;       // error code of the count call (0: it works)
  int failingDevice = -1;  // the device whose properties fail

  int get_device_count(int* count) override {
    if (failCount != 0) return failCount;
    return HostEmulator::get_device_count(count);
  }
  int get_device_properties(DeviceProperties* props, int device) override {
    if (device == failingDevice) {
      std::strncpy(props->name, "stale", sizeof(props->name) - 1);
      props->totalGlobalMem = size_t(1) << 40;
      return kInvalidDevice;
    }
    return HostEmulator::get_device_properties(props, device);
  }
};

TEST(GpuDeviceList, ListsEveryDeviceInOrderAndPrintsFailedRuntimeCalls) {
  EXPECT_TRUE(list_gpu_devices(nullptr).empty());

  FailingRuntime runtime;
  runtime.set_device_count(3);
  runtime.set_total_memory(size_t(8192) << 20 | 12345);  // the odd bytes are shifted away
  testing::internal::CaptureStderr();
  auto devices = list_gpu_devices(&runtime);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(devices.size(), 3u);
  for (const auto& [name, memoryMB] : devices) {
    EXPECT_EQ(name, "Quillmoss host emulator");
    EXPECT_EQ(memoryMB, 8192);
  }

  // A device whose properties fail keeps its place: positions stay device indices.
  runtime.failingDevice = 1;
  testing::internal::CaptureStderr();
  devices = list_gpu_devices(&runtime);
  const std::string failedProperties = testing::internal::GetCapturedStderr();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].second, 8192);
  EXPECT_EQ(devices[1], (std::pair<std::string, int>("", 0)));
  EXPECT_EQ(devices[2].second, 8192);
  EXPECT_EQ(failedProperties.rfind("Cuda error in file 'app/gpu_device_list.cpp' in line ", 0), 0u)
      << failedProperties;
  EXPECT_NE(failedProperties.find(" : invalid device ordinal.\n"), std::string::npos) << failedProperties;

  runtime.failCount = HostEmulator::kNoDevice;
  testing::internal::CaptureStderr();
  devices = list_gpu_devices(&runtime);
  const std::string failedCount = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(devices.empty());
  EXPECT_EQ(failedCount.rfind("Cuda error in file 'app/gpu_device_list.cpp' in line ", 0), 0u) << failedCount;
  EXPECT_NE(failedCount.find(" : no CUDA-capable device is detected.\n"), std::string::npos) << failedCount;
}

// The clustering's GPU budget line shows the maximum memory in GB the window
// gave it: min(GB * 1024, limit in MB) - 1700, printed in GB.
TEST(StageLaunchingGpuMemory, MaximumGigabytesAreTheLimitInMegabytesDividedBy1024Truncated) {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());  // "gpu.txt" belongs to the working folder
  write_tube_stack(folder.file("tube.tif"));
  fs::create_directories(folder.file("gmm"));
  set_gpu_device(&host_emulator());
  const InformationHandler previousBoxes = set_information_handler([](QWidget*, const QString&, const QString&) {});
  CapturedWarnings warnings;
  const struct {
    int limitMB;
    const char* gpuTxt;  // first number read by the clustering's constructor, or none
    const char* budgetLine;
  } cases[] = {
      {1500, nullptr, "cudaMaxMem: -0.660156\n"},  // 1 GB: 1024 - 1700 MB
      {1000, nullptr, "cudaMaxMem: -1.66016\n"},   // 0 GB
      {4096, "0.5", "cudaMaxMem: 2.33984\n"},      // 4 GB replaces the file's 0.5 GB
  };
  Morvane window;
  for (const auto& c : cases) {
    fs::remove(folder.file("gpu.txt"));
    if (c.gpuTxt) write_text(folder.file("gpu.txt"), c.gpuTxt);
    ParamPack& pack = *window.Pack();
    pack.m_reconImageList = {folder.file("tube.tif")};
    pack.m_reconSaveFolder = folder.file("gmm");
    pack.m_reconMode = 0;
    pack.m_gpuIndex = 0;
    pack.m_gpuMemoryMB = c.limitMB;
    testing::internal::CaptureStdout();
    window.gaussCluster_slot();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find(c.budgetLine), std::string::npos) << c.limitMB << "\n" << console;
  }
  set_gpu_device(nullptr);
  set_information_handler(previousBoxes);
  fs::current_path(previous);
  EXPECT_TRUE(warnings.texts.isEmpty());
}

} // namespace
