// The GPU route of GaussClusterClass, kept apart from the driver so that it
// can be built on its own.

#include "GaussCluster/gauss_cluster_class.h"
#include "GaussCluster/gpu/gpu_route.h"

bool GaussClusterClass::cluster_on_gpu(size_t /*imageIndex*/, const std::string& path, const std::string& base,
                                       const std::shared_ptr<Volume<unsigned short>>& image,
                                       const std::shared_ptr<VoxelList>& points,
                                       const std::shared_ptr<VoxelList>& seeds,
                                       const std::shared_ptr<NeighbourLists>& lists, ShapeList& shapes) {
  GpuRoute route(*this, path, base, image);
  return route.run(points, seeds, lists, shapes);
}
