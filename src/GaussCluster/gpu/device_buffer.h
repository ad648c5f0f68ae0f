#pragma once
// Owners of device resources: whatever a GPU run allocated is released when
// the run ends, also when a failed call ends it through StageError.

#include <cstddef>
#include <functional>
#include <utility>

#include "GaussCluster/device/device_backend.h"
#include "GaussCluster/gpu/device_call_check.h"

template <typename T>
class DeviceBuffer {
public:
  explicit DeviceBuffer(DeviceBackend& device) : m_device(&device) {}
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
  ~DeviceBuffer() { release(); }

  // `count` elements; a failed allocation fails the run (file/line name the call).
  void allocate(size_t count, const char* file, int line) {
    release();
    void* p = nullptr;
    check_device_call(*m_device, m_device->malloc_device(&p, count * sizeof(T)), file, line);
    m_ptr = static_cast<T*>(p);
    m_count = count;
  }

  void release() {
    if (m_ptr != nullptr) m_device->free_device(m_ptr);
    m_ptr = nullptr;
    m_count = 0;
  }

  T* get() const { return m_ptr; }
  size_t count() const { return m_count; }
  size_t bytes() const { return m_count * sizeof(T); }

private:
  DeviceBackend* m_device;
  T* m_ptr = nullptr;
  size_t m_count = 0;
};

// Runs its action when the scope ends (library handles, descriptors, events).
class ScopeRelease {
public:
  ScopeRelease() = default;
  explicit ScopeRelease(std::function<void()> action) : m_action(std::move(action)) {}
  ScopeRelease(const ScopeRelease&) = delete;
  ScopeRelease& operator=(const ScopeRelease&) = delete;
  ~ScopeRelease() {
    if (m_action) m_action();
  }
  void set(std::function<void()> action) { m_action = std::move(action); }

private:
  std::function<void()> m_action;
};
