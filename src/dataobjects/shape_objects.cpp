/*
 * Adds point lists to a cluster, each as a shape of its own.
 */
#include "dataobjects/shape_objects.h"

void FiberShapeCluster::AddShape(const std::vector<Point5D>& points) {
  auto shape = std::make_shared<Shape5D>();
  shape->m_points = points;
  m_shapes.push_back(std::move(shape));
}
