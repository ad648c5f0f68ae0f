#include "GaussCluster/gpu/gpu_route.h"

#include <algorithm>
#include <iostream>

#include "GaussCluster/device/gpu_device.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_cluster_class.h"
#include "GaussCluster/gpu/device_call_check.h"
#include "GaussCluster/gpu/gauss_cuda.h"
#include "utility/stage_error.h"

namespace {
constexpr const char* kSourceFile = "GaussCluster/GaussClusterClass";

// After a failed run, whose own buffers are released by now. A whole-device
// reset would also destroy every other context of the process on that device
// (a CUDA build of the segmentation network, say), so it is kept for an error
// that leaves the device unusable.
void recover_device(DeviceBackend& device, int index) {
  const int sticky = device.sticky_error();
  if (sticky != 0) {
    std::cout << "the GPU reports \"" << device.error_text(sticky)
              << "\", which leaves it unusable: the device is reset." << std::endl;
    device.device_reset();
  }
  device.set_device(index);
}
}  // namespace

GpuRoute::GpuRoute(GaussClusterClass& driver, std::string path, std::string base,
                   std::shared_ptr<Volume<unsigned short>> image)
    : m_driver(driver), m_path(std::move(path)), m_base(std::move(base)),
      m_image(std::move(image)) {}

void GpuRoute::fail_image(const std::string& message) {
  if (m_failed) return;
  m_failed = true;
  m_driver.count_failure();
  m_driver.record_failure(m_path, message);
}

bool GpuRoute::run_mixture(const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
                           const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes) {
  std::shared_ptr<ShapeList> output;
  bool ran = false;
  {
    GaussCuda cuda;
    cuda.m_deviceIndex = m_driver.m_gpuIndex;  // the chosen device, in both routes
    cuda.set_points(points);
    cuda.set_seeds(seeds);
    cuda.set_neighbour_lists(lists);
    cuda.set_volume(m_image);
    try {
      ran = cuda.update();
    } catch (const StageError&) {
      ran = false;  // the cause is printed where it arose
    }
    if (ran) output = cuda.get_output();
  }
  if (!ran) {
    recover_device(gpu_device(), m_driver.m_gpuIndex);
    std::cout << "image: " << m_path << "reconstruction failed." << std::endl;
    fail_image("reconstruction failed.");
    return false;
  }
  if (!has_voxels(*output)) {
    std::cout << "image: " << m_path << "there is no shape after reconstruction." << std::endl;
    // One box of a split image that holds only small pieces is no failure of
    // the image: its other boxes may still give shapes (checked after them).
    if (!m_boxRoute) fail_image("there is no shape after reconstruction.");
    return false;
  }
  shapes.insert(shapes.end(), std::make_move_iterator(output->begin()), std::make_move_iterator(output->end()));
  return true;
}

bool GpuRoute::run(const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
                   const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes) {
  DeviceBackend& device = gpu_device();
  int64_t deviceMB = 0;
  try {
    check_device_call(device, device.set_device(m_driver.m_gpuIndex), kSourceFile, __LINE__);
  } catch (const StageError&) {
    std::cout << "image: " << m_path << "reconstruction failed." << std::endl;
    fail_image("reconstruction failed.");
    return false;
  }
  deviceMB = gpu_total_memory_mb(m_driver.m_gpuIndex);
  std::cout << "gpu is set to " << m_driver.m_gpuIndex << " " << m_driver.m_gpuMemoryMB << " " << deviceMB
            << std::endl;
  const int64_t usable = std::min<int64_t>(m_driver.m_gpuMemoryMB, deviceMB);
  if (usable <= 0) {
    fail_image("gpu memory is set to zeros.");
    return false;
  }

  const uint64_t need = gpu_memory_need_mb(seeds->size(), points->size());
  const int64_t budget = gpu_memory_budget_mb(m_driver.m_maxGpuMemoryGB, usable);
  // A budget below zero fits nothing (it must never wrap to a huge number).
  const bool fits = budget >= 0 && need <= static_cast<uint64_t>(budget);
  std::cout << "usedMaxMem: " << need / 1024.0 << std::endl;
  std::cout << "cudaMaxMem: " << budget / 1024.0 << std::endl;
  std::cout << "isbatchProcess: " << (fits ? 0 : 1) << std::endl;
  if (fits) return run_mixture(points, seeds, lists, shapes);

  const Volume<unsigned short>& image = *m_image;
  std::cout << image.m_xSize << " " << image.m_ySize << " " << image.m_zSize << " " << 235 << std::endl;
  m_boxRoute = true;
  BoxList boxes;
  int sx = image.m_xSize, sy = image.m_ySize, sz = image.m_zSize;
  split_box(0, 0, 0, boxes, sx, sy, sz);
  for (size_t b = 0; b < boxes.size(); ++b) process_box(boxes, b, shapes);
  std::cout << "!!!" << std::endl;
  std::cout << "Waring !!!" << std::endl;
  std::cout << m_path << " need memory " << need << "MB. " << "Above the maximum memory of the GPU." << std::endl;
  std::cout << "!!!" << std::endl;
  const bool any = has_voxels(shapes);
  if (!any) fail_image("there is no shape after reconstruction.");
  return any;  // the shapes of the boxes that worked are still written
}

void GpuRoute::process_box(const BoxList& boxes, size_t b, ShapeList& shapes) {
  const VoxelBox box = boxes[b];
  auto points = std::make_shared<VoxelList>();
  auto seeds = std::make_shared<VoxelList>();
  auto lists = std::make_shared<NeighbourLists>();
  std::shared_ptr<LabelVolume> labels;
  extract_foreground_in_box(*m_image, m_driver.m_threshold, *points, *seeds, *lists, labels, box.x0, box.x1, box.y0,
                            box.y1, box.z0, box.z1);
  labels.reset();

  // Only a box with work to do is measured against the free memory; one that
  // cannot be cut any further is left to the mixture's own memory check.
  const bool unsplittable = box.x0 == box.x1 && box.y0 == box.y1 && box.z0 == box.z1;
  if (!points->empty() && !seeds->empty() && !unsplittable) {
    DeviceBackend& device = gpu_device();
    size_t freeBytes = 0, totalBytes = 0;
    try {
      check_device_call(device, device.mem_get_info(&freeBytes, &totalBytes), kSourceFile, __LINE__);
    } catch (const StageError&) {
      recover_device(device, m_driver.m_gpuIndex);
      std::cout << "image: " << m_path << "reconstruction failed." << std::endl;
      fail_image("reconstruction failed.");
      return;
    }
    const uint64_t matrixBytes = static_cast<uint64_t>(points->size()) * seeds->size() * 4;
    if (static_cast<double>(matrixBytes) >= static_cast<double>(freeBytes) / 3.0) {
      process_sub_boxes(boxes, b, shapes);
      return;
    }
  }
  std::cout << box.x0 << " " << box.x1 << " / " << box.y0 << " " << box.y1 << " / " << box.z0 << " " << box.z1
            << std::endl;
  reconstruct_box(points, seeds, lists, shapes);
}

void GpuRoute::process_sub_boxes(const BoxList& boxes, size_t b, ShapeList& shapes) {
  const VoxelBox& box = boxes[b];
  int sx = box.x1 - box.x0 + 1, sy = box.y1 - box.y0 + 1, sz = box.z1 - box.z0 + 1;
  BoxList pieces;
  split_box(box.x0, box.y0, box.z0, pieces, sx, sy, sz);
  for (size_t p = 0; p < pieces.size(); ++p) process_box(pieces, p, shapes);
}

void GpuRoute::reconstruct_box(const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
                               const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes) {
  // Points without a seed cannot be clustered: such a box, like an empty one,
  // contributes nothing and is no failure.
  if (points->empty() || seeds->empty()) {
    GaussCuda announce;  // prints its memory line, as every box does
    return;
  }
  run_mixture(points, seeds, lists, shapes);
}
