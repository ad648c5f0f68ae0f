#pragma once
// The GPU route of one image of GaussClusterClass::run: checks the memory the
// image needs against the budget and runs GaussCuda on the whole image or on
// boxes of it, cutting a box again while it does not fit the free device memory.
// A failing image (or box) is counted once per image, so the driver's success
// count stays right; the other boxes of the image go on.

#include <memory>
#include <string>

#include "GaussCluster/cluster_types.h"
#include "GaussCluster/gpu/box_splitting.h"
#include "dataobjects/volume.h"

class GaussClusterClass;

class GpuRoute {
public:
  GpuRoute(GaussClusterClass& driver, std::string path, std::string base,
           std::shared_ptr<Volume<unsigned short>> image);

  // Clusters the image into `shapes`. False when the image's turn ends without
  // shapes to write (its failure counted and recorded); true otherwise, even
  // when some boxes failed (then the image is counted as failed once).
  bool run(const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
           const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes);

  void process_box(const BoxList& boxes, size_t b, ShapeList& shapes);
  void process_sub_boxes(const BoxList& boxes, size_t b, ShapeList& shapes);
  void reconstruct_box(const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
                       const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes);

  bool image_failed() const { return m_failed; }

private:
  // Runs GaussCuda; false (the failure reported) when it fails or gives no shape.
  bool run_mixture(const std::shared_ptr<VoxelList>& points, const std::shared_ptr<VoxelList>& seeds,
                   const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes);
  void fail_image(const std::string& message);

  GaussClusterClass& m_driver;
  std::string m_path;
  std::string m_base;
  std::shared_ptr<Volume<unsigned short>> m_image;
  bool m_failed = false;
  bool m_boxRoute = false;  // the image is processed in boxes
};
