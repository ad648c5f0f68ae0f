/*
 * Drives a list of images through reading, foreground extraction, clustering and writing of the
 * shapes. run() hands the images one by one to run_image, which ends an image's turn early when a
 * stage fails. The stages report through shared state: m_failureCount tells run() whether the
 * current image failed, while m_failures keeps the messages printed at the end. Paths, output
 * folder and mode must be set before run(), which clears the failure state but not these settings.
 */
#include "GaussCluster/gauss_cluster_class.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>

#include "GaussCluster/cluster_point_file.h"
#include "GaussCluster/foreground_points.h"
#include "GaussCluster/gauss_multi_thread.h"
#include "dataobjects/image_reader.h"
#include "utility/stage_error.h"

GaussClusterClass::GaussClusterClass() {
  std::ifstream file("gpu.txt");
  if (file.is_open()) {
    // Parsed into a local because a failed extraction can write 0 to its target; the member then
    // keeps its earlier value, and the line below prints that value.
    double value = 0.0;
    if (file >> value) m_maxGpuMemoryGB = value;
    std::cout << "SET MAX MEM " << m_maxGpuMemoryGB << "GB." << std::endl;
  } else {
    std::cout << "no gpu.txt" << std::endl;
  }
}

bool GaussClusterClass::set_image_paths(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    std::cout << "image path is empty!" << std::endl;
    return false;
  }
  m_imagePaths = paths;
  return true;
}

bool GaussClusterClass::set_save_dir(const std::string& dir) {
  m_saveDir = dir;
  return true;
}

void GaussClusterClass::set_mode(int mode) { m_mode = mode; }

void GaussClusterClass::count_failure() { ++m_failureCount; }

// Leaves m_failureCount alone, so callers pair it with count_failure; a record by itself would not
// make run() treat the image as failed.
void GaussClusterClass::record_failure(const std::string& path, const std::string& message) {
  m_failures.push_back({path, message});
}

bool GaussClusterClass::extract_foreground(const std::shared_ptr<Volume<unsigned short>>& image,
                                           VoxelList& points, VoxelList& seeds, NeighbourLists& lists,
                                           std::shared_ptr<LabelVolume>& labels) {
  // Stands in for a null image. It is a non-const object of the same type as *image, so the
  // conditional below yields a reference; a temporary or const one there would copy the whole
  // volume. The leading :: is needed to reach the free function instead of this method.
  Volume<unsigned short> none;
  ::extract_foreground(image ? *image : none, m_threshold, points, seeds, lists, labels);
  return true;
}

bool GaussClusterClass::extract_foreground_in_box(const std::shared_ptr<Volume<unsigned short>>& image,
                                                  VoxelList& points, VoxelList& seeds,
                                                  NeighbourLists& lists,
                                                  std::shared_ptr<LabelVolume>& labels, int x0, int x1,
                                                  int y0, int y1, int z0, int z1) {
  Volume<unsigned short> none;
  ::extract_foreground_in_box(image ? *image : none, m_threshold, points, seeds, lists, labels, x0, x1, y0,
                              y1, z0, z1);
  return true;
}

// Works with the caller's threshold, not m_threshold, unlike the two extract methods.
bool GaussClusterClass::detect_seeds(const VoxelList& points,
                                     const std::shared_ptr<Volume<unsigned short>>& image, int& threshold,
                                     VoxelList& seeds) {
  Volume<unsigned short> none;
  ::detect_seeds(points, image ? *image : none, threshold, seeds);
  return true;
}

std::shared_ptr<ShapeList> GaussClusterClass::cluster_on_cpu(const std::shared_ptr<VoxelList>& points,
                                                             const std::shared_ptr<VoxelList>& seeds,
                                                             const std::shared_ptr<NeighbourLists>& lists) {
  GaussMultiThread mixture;
  mixture.set_points(points);
  mixture.set_seeds(seeds);
  mixture.set_neighbour_lists(lists);
  if (!mixture.update()) return nullptr;
  return mixture.get_output();
}

void GaussClusterClass::run_image(size_t imageIndex) {
  const std::string& path = m_imagePaths[imageIndex];
  const std::string base = image_base_name(path);

  std::shared_ptr<Volume<unsigned short>> image;
  {
    const auto readStart = std::chrono::steady_clock::now();
    ImageReader reader;
    reader.SetFileName(path);
    bool read = false;
    // A StageError is turned into an ordinary read failure here. Allocation failures are not
    // caught at this level and pass on to run().
    try {
      read = reader.Update();
    } catch (const StageError&) {
      read = false;  // an unsupported bit depth: its line is already printed
    }
    if (!read) {
      std::cout << "image: " << path << " is invalid. It is ignored." << std::endl;
      count_failure();
      record_failure(path, "Image is invalid.");
      return;
    }
    image = reader.GetOutput();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - readStart);
    std::cout << "read image on cpu: " << ms.count() << std::endl;
  }

  auto points = std::make_shared<VoxelList>();
  auto seeds = std::make_shared<VoxelList>();
  auto lists = std::make_shared<NeighbourLists>();
  {
    // Lives only in this block: the neighbour lists already hold the labels they need, so the
    // volume need not stay in memory during clustering.
    std::shared_ptr<LabelVolume> labels;
    extract_foreground(image, *points, *seeds, *lists, labels);
  }
  if (points->empty() || seeds->empty()) {
    count_failure();
    record_failure(path, "there is no seeds or foreground points.");
    std::cout << "image: " << path << "there is no seeds or foreground points." << std::endl;
    return;
  }

  std::shared_ptr<ShapeList> shapes;
  if (m_mode == 1) {
    shapes = cluster_on_cpu(points, seeds, lists);
    if (!shapes) {
      count_failure();
      std::cout << "image: " << path << "reconstruction failed." << std::endl;
      return;
    }
  } else {
    shapes = std::make_shared<ShapeList>();
    // A false return needs no counting here, since the GPU route has done it. After a true return
    // some boxes may have been counted as failed; the file is still written from the remaining
    // shapes, yet run() counts the image as failed.
    if (!cluster_on_gpu(imageIndex, path, base, image, points, seeds, lists, *shapes)) return;
  }
  // The shapes are all that is needed from here on, so this function's hold on the large inputs
  // ends before the file is written.
  image.reset();
  points.reset();
  seeds.reset();
  lists.reset();

  std::cout << shapes->size() << std::endl;
  if (!has_voxels(*shapes)) {
    // No file is written, so the image must not count as done (the GPU route
    // reports the same case the same way). Slots of pieces too small to keep
    // are no shapes.
    count_failure();
    record_failure(path, "there is no shape after reconstruction.");
    std::cout << "image: " << path << "there is no shape after reconstruction." << std::endl;
    return;
  }
  const std::string file = cluster_point_file_path(m_saveDir, path);
  if (!write_cluster_point_file(file, *shapes)) {
    count_failure();
    record_failure(path, "cluster-point file cannot be written: " + file);
    std::cout << "image: " << path << " cluster-point file cannot be written: " << file << std::endl;
  }
}

bool GaussClusterClass::run() {
  const auto start = std::chrono::steady_clock::now();
  // Each run reports on its own images only.
  m_failureCount = 0;
  m_failedImageCount = 0;
  m_failures.clear();
  if (m_imagePaths.empty()) {
    std::cout << "image path is invalid." << std::endl;
    return false;
  }

  // An image fails when its turn counted a failure; one image may count
  // several (a failed box, then an unwritable file), so both figures of the
  // summary are taken per image while the list keeps every failure.
  int failedImages = 0;
  for (size_t i = 0; i < m_imagePaths.size(); ++i) {
    std::cout << i << " " << m_imagePaths[i] << std::endl;
    // The counter runs on across images, so only its growth during a turn tells whether that image
    // failed. If the second of three images counts two failures, the counter reads 0, 2, 2 after
    // the turns and failedImages ends at 1.
    const int failuresBefore = m_failureCount;
    try {
      run_image(i);
    } catch (const std::bad_alloc&) {
      count_failure();
      record_failure(m_imagePaths[i], "out of memory.");
      std::cout << "image: " << m_imagePaths[i] << " out of memory." << std::endl;
    } catch (const std::length_error&) {
      count_failure();
      record_failure(m_imagePaths[i], "out of memory.");
      std::cout << "image: " << m_imagePaths[i] << " out of memory." << std::endl;
    }
    // Must come after the handlers, because they count failures too.
    if (m_failureCount > failuresBefore) ++failedImages;
  }

  const int images = static_cast<int>(m_imagePaths.size());
  // Set before the return below, so the figure is also valid when every image failed.
  m_failedImageCount = failedImages;
  // The reasons are listed in every case: the window points the user to the
  // console also when no image succeeded.
  for (const FailureRecord& record : m_failures)
    std::cout << record.path << ">>>>>  " << record.message << std::endl;
  // The list is not empty at this point, so equality means real failures and not 0 == 0. This path
  // skips the success and time lines.
  if (failedImages == images) {
    std::cout << "all of images reconstruction failed." << std::endl;
    return false;
  }
  std::cout << "reconstruction success: " << images - failedImages
            << " ;   reconstruction failed: " << failedImages << "!" << std::endl;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "reconstruction time:" << seconds << "s" << std::endl;
  return true;
}
