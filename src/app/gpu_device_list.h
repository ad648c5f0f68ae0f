#pragma once
// The CUDA devices offered by the patch-generation dialog.

#include <string>
#include <utility>
#include <vector>

class DeviceBackend;

// (device name, total global memory >> 20) for every device of `cuda`, in its
// order, so that an entry's position is the device index. A failing runtime
// call prints the runtime's error line on the error stream and the listing
// goes on (a device whose properties failed keeps its place, with no name and
// 0 MB); without a device count, or without a runtime, the list is empty.
std::vector<std::pair<std::string, int>> list_gpu_devices(DeviceBackend* cuda);
