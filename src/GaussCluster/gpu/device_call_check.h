#pragma once
// Every device call of the GPU route is checked: a failing one prints the
// runtime's error line and fails the image through StageError, so nothing
// runs on a failed allocation and the run goes on with the next image.

#include <string>

#include "GaussCluster/device/device_backend.h"

// The line "Cuda error in file '<file>' in line <line> : <text>.\n".
std::string device_error_line(DeviceBackend& device, int code, const char* file, int line);

// Prints "Cuda error in file '<file>' in line <line> : <text>." on the error
// stream and throws StageError with that line.
[[noreturn]] void fail_device_call(DeviceBackend& device, int code, const char* file, int line);

inline void check_device_call(DeviceBackend& device, int code, const char* file, int line) {
  if (code != 0) fail_device_call(device, code, file, line);
}
