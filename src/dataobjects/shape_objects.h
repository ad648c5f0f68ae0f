#pragma once
// Fibre shapes: groups of points without tree topology, as read from any SWC
// file and as picked in the 3D view; and the curve object the shape writer
// hands out.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/data_object.h"

struct Point5D {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double radius = 0.0;
  double label = 0.0;
};

class Shape5D : public INeuronDataObject {
public:
  Shape5D() : INeuronDataObject("NeuronShape") {}
  bool IsEmpty() const override { return m_points.empty(); }

  std::vector<Point5D> m_points;
  std::string m_tag;  // the view copies a picked shape's tag into the shapes it derives
  // Shapes with equal values form one group in the view. The shape reader gives
  // every shape its own negative value, so a shape read from a file shares a
  // group with nothing (the view's own numbers are 0 and above).
  std::int64_t m_groupId = 0;
};

class FiberShapeCluster : public INeuronDataObject {
public:
  FiberShapeCluster() : INeuronDataObject("FiberShapeCluster") {}
  bool IsEmpty() const override { return m_shapes.empty(); }

  // Appends a new shape holding a copy of the points; its tag is empty and
  // its group is left for the caller.
  void AddShape(const std::vector<Point5D>& points);

  std::string m_tag;
  std::vector<std::shared_ptr<Shape5D>> m_shapes;
};

class NeuronShapePopulation : public INeuronDataObject {
public:
  NeuronShapePopulation() : INeuronDataObject("NeuronShapePopulation") {}
  bool IsEmpty() const override { return m_clusters.empty(); }

  std::vector<std::shared_ptr<FiberShapeCluster>> m_clusters;  // one per file read
};

class TreeCurve : public INeuronDataObject {
public:
  explicit TreeCurve(INeuronProcessObject* producer = nullptr) : INeuronDataObject("TreeCurve") {
    m_processObject = producer;
  }
  bool IsEmpty() const override { return m_curves.empty(); }

  std::vector<std::vector<Point5D>> m_curves;
};
