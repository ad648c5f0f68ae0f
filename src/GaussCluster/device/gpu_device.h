#pragma once
// Which back end the GPU route runs on: the CUDA module when it loads and sees
// a device, the host emulator otherwise.

#include <cstddef>
#include <string>
#include <vector>

#include "GaussCluster/device/device_backend.h"

// The back end of the GPU route, chosen on first use.
DeviceBackend& gpu_device();

// Replaces the choice (tests pin the emulator); nullptr chooses again.
void set_gpu_device(DeviceBackend* backend);

// The CUDA back end, or nullptr when the module or its libraries cannot be
// loaded. Loaded once; a missing CUDA library never stops the program.
DeviceBackend* cuda_backend();

struct CudaDeviceInfo {
  std::string name;
  size_t totalMemory = 0;  // bytes
};

// The real CUDA devices, for the user to choose from; empty without a driver
// or device (the emulator is never listed).
std::vector<CudaDeviceInfo> list_cuda_devices();
