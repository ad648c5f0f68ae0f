/*
 * Turns a failed device call's code into one error line, which is printed and also carried by the
 * StageError that ends the run.
 */
#include "GaussCluster/gpu/device_call_check.h"

#include <cstdio>
#include <iostream>
#include <vector>

#include "utility/stage_error.h"

std::string device_error_line(DeviceBackend& device, int code, const char* file, int line) {
  const std::string text = device.error_text(code);
  // The 64 spare bytes hold the fixed words, the line number and the terminator.
  std::vector<char> buffer(text.size() + std::string(file).size() + 64);
  std::snprintf(buffer.data(), buffer.size(), "Cuda error in file '%s' in line %i : %s.\n", file, line,
                text.c_str());
  return buffer.data();
}

void fail_device_call(DeviceBackend& device, int code, const char* file, int line) {
  const std::string message = device_error_line(device, code, file, line);
  std::cerr << message << std::flush;
  throw StageError(message);
}
