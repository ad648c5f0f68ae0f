/*
 * Asks the runtime for a device count, then for each index's properties; error codes are printed,
 * not thrown.
 */
#include "app/gpu_device_list.h"

#include <iostream>

#include "GaussCluster/device/device_backend.h"
#include "GaussCluster/gpu/device_call_check.h"

namespace {

constexpr const char* kSourceFile = "app/gpu_device_list.cpp";

} // namespace

std::vector<std::pair<std::string, int>> list_gpu_devices(DeviceBackend* cuda) {
  std::vector<std::pair<std::string, int>> devices;
  if (cuda == nullptr) return devices;
  int count = 0;
  int code = cuda->get_device_count(&count);
  if (code != 0) {
    std::cerr << device_error_line(*cuda, code, kSourceFile, __LINE__) << std::flush;
    return devices;
  }
  for (int i = 0; i < count; ++i) {
    DeviceProperties props{};
    code = cuda->get_device_properties(&props, i);
    if (code != 0) {
      std::cerr << device_error_line(*cuda, code, kSourceFile, __LINE__) << std::flush;
      // The failed call may have filled props in part, so it is zeroed again.
      props = DeviceProperties{};
    }
    // Ends the name inside its array, whatever the runtime wrote.
    props.name[sizeof(props.name) - 1] = '\0';
    // Whole MiB, rounded down: 8589934592 bytes give 8192.
    devices.emplace_back(props.name, static_cast<int>(props.totalGlobalMem >> 20));
  }
  return devices;
}
