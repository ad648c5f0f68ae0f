#pragma once
// Patch generation over a list of TIFF stacks: each stack becomes foreground
// points, seeds and neighbour lists, is clustered by the CPU mixture (mode 1)
// or the GPU route (any other mode), and its shapes are written as the
// cluster-point file "<base>_GMMResult.swc". Runs synchronously and reports on
// the standard output; a failing image is recorded and the run goes on.

#include <memory>
#include <string>
#include <vector>

#include "GaussCluster/cluster_types.h"
#include "dataobjects/volume.h"

// One recorded failure: the image path and the message.
struct FailureRecord {
  std::string path;
  std::string message;
};

class GaussClusterClass {
public:
  // Reads the first number of "gpu.txt" in the working folder into
  // m_maxGpuMemoryGB ("SET MAX MEM <n>GB."), else prints "no gpu.txt".
  GaussClusterClass();
  virtual ~GaussClusterClass() = default;

  // False after "image path is empty!" for an empty list (the stored list stays).
  bool set_image_paths(const std::vector<std::string>& paths);
  bool set_save_dir(const std::string& dir);
  void set_mode(int mode);

  // Runs every image in order and lists the recorded failures. False when the
  // list is empty or every image failed, otherwise true.
  bool run();

  // Foreground points, seeds and neighbour lists of the whole image or of the
  // inclusive box, with this object's threshold (see foreground_points.h).
  // An empty label pointer receives a new label volume. Always true.
  bool extract_foreground(const std::shared_ptr<Volume<unsigned short>>& image, VoxelList& points,
                          VoxelList& seeds, NeighbourLists& lists, std::shared_ptr<LabelVolume>& labels);
  bool extract_foreground_in_box(const std::shared_ptr<Volume<unsigned short>>& image, VoxelList& points,
                                 VoxelList& seeds, NeighbourLists& lists,
                                 std::shared_ptr<LabelVolume>& labels, int x0, int x1, int y0, int y1,
                                 int z0, int z1);
  bool detect_seeds(const VoxelList& points, const std::shared_ptr<Volume<unsigned short>>& image,
                    int& threshold, VoxelList& seeds);

  // Adds one failure; with a message it is also recorded for the final list.
  void count_failure();
  void record_failure(const std::string& path, const std::string& message);

  double m_maxGpuMemoryGB = 100.0;     // replaced by "gpu.txt" and by the caller
  std::vector<std::string> m_imagePaths;
  std::string m_saveDir;
  int m_mode = 1;                      // 1: CPU mixture; otherwise the GPU route
  int m_gpuIndex = 0;                  // CUDA device, set by the caller
  int m_gpuMemoryMB = 0;               // GPU memory limit chosen by the user
  int m_failureCount = 0;
  int m_failedImageCount = 0;          // images of the last run() that failed
  int m_threshold = 75;                // foreground: value strictly above it
  std::vector<FailureRecord> m_failures;

protected:
  // The CPU mixture on one image's foreground: its shapes, or none when the
  // mixture refused its input. Allocation failure propagates as std::bad_alloc.
  virtual std::shared_ptr<ShapeList> cluster_on_cpu(const std::shared_ptr<VoxelList>& points,
                                                    const std::shared_ptr<VoxelList>& seeds,
                                                    const std::shared_ptr<NeighbourLists>& lists);

private:
  // The GPU route of one image (image position i, path, base name, volume and
  // its foreground). True with the image's shapes in `shapes` (some boxes may
  // have failed and been counted); false when the image's turn ends, its
  // failure already counted and recorded.
  bool cluster_on_gpu(size_t imageIndex, const std::string& path, const std::string& base,
                      const std::shared_ptr<Volume<unsigned short>>& image,
                      const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
                      const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes);

  // Clusters one image and writes its file; failures are counted inside.
  void run_image(size_t imageIndex);
};
