/*
 * Chooses the back end once and hands out the same one afterwards. The CUDA module is tried first,
 * and the emulator takes over when no module loads or it reports no device. The active choice is
 * held apart from the loaded module, so replacing or clearing it never reloads the library.
 */
#include "GaussCluster/device/gpu_device.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "GaussCluster/device/host_emulator.h"
#include "utility/file_system_utils.h"

namespace {

DeviceBackend* g_active = nullptr;

#if defined(QUILLMOSS_CUDA_MODULE_NAME)
DeviceBackend* load_module(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return nullptr;
  // RTLD_LOCAL keeps the module's CUDA symbols out of the process namespace.
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW resolves functions at load time, so an absent dependency ends here as nullptr instead
  // of failing in a later call.
  if (handle == nullptr) return nullptr;
  auto factory = reinterpret_cast<CudaBackendFactory>(dlsym(handle, QUILLMOSS_CUDA_FACTORY));
  if (factory == nullptr) {
    dlclose(handle);
    return nullptr;
  }
  return factory();  // the module stays loaded for the rest of the process
}
#endif

DeviceBackend* find_cuda_backend() {
#if defined(QUILLMOSS_CUDA_MODULE_NAME)
  // Beside the executable first (an installed program), then the build tree.
  const std::filesystem::path folder = executable_folder();
  if (!folder.empty()) {
    if (DeviceBackend* b = load_module(folder / QUILLMOSS_CUDA_MODULE_NAME)) return b;
  }
#if defined(QUILLMOSS_CUDA_MODULE_BUILD_PATH)
  if (DeviceBackend* b = load_module(QUILLMOSS_CUDA_MODULE_BUILD_PATH)) return b;
#endif
#endif
  return nullptr;
}

}  // namespace

DeviceBackend* cuda_backend() {
  // The static also remembers a failed search: after a nullptr the module is not looked for again.
  static DeviceBackend* backend = find_cuda_backend();
  return backend;
}

DeviceBackend& gpu_device() {
  if (g_active == nullptr) {
    DeviceBackend* cuda = cuda_backend();
    int count = 0;
    if (cuda != nullptr && cuda->get_device_count(&count) == 0 && count > 0)
      g_active = cuda;
    else
      g_active = &host_emulator();
  }
  return *g_active;
}

void set_gpu_device(DeviceBackend* backend) { g_active = backend; }

std::vector<CudaDeviceInfo> list_cuda_devices() {
  std::vector<CudaDeviceInfo> devices;
  DeviceBackend* cuda = cuda_backend();
  int count = 0;
  if (cuda == nullptr || cuda->get_device_count(&count) != 0) return devices;
  for (int i = 0; i < count; ++i) {
    DeviceProperties props{};
    // A device whose properties cannot be read is left out, and the others are still listed.
    if (cuda->get_device_properties(&props, i) != 0) continue;
    props.name[sizeof(props.name) - 1] = '\0';
    devices.push_back({props.name, props.totalGlobalMem});
  }
  return devices;
}
