#pragma once
// Reads SWC files as fibre shapes: one FiberShapeCluster per file, one shape
// per stored segment, gathered in a NeuronShapePopulation.

#include <memory>
#include <string>
#include <vector>

#include "dataobjects/param_pack.h"
#include "dataobjects/process_object.h"
#include "dataobjects/shape_objects.h"

// Ordering of the shape set: descending x, then y, then z; exact comparison.
struct ShapePointGreater {
  bool operator()(const Point5D& a, const Point5D& b) const {
    if (a.x != b.x) return a.x > b.x;
    if (a.y != b.y) return a.y > b.y;
    return a.z > b.z;
  }
};

class ShapesReader : public INeuronIO {
public:
  ShapesReader();

  // An empty list changes nothing.
  void SetFileList(const std::vector<std::string>& fileList);

  std::shared_ptr<ProcessStatus> Update() override;
  void SetInput(std::shared_ptr<INeuronDataObject>) override {}
  std::shared_ptr<INeuronDataObject> GetOutput() override;
  std::shared_ptr<INeuronDataObject> ReleaseOutput() override;
  bool SetInputFileName(const std::string&) override { return false; }
  bool SetOutputFileName(const std::string&) override { return false; }
  void SetParamPack(std::shared_ptr<ParamPack> pack) { m_paramPack = std::move(pack); }

  bool m_hasInput = false;
  std::vector<std::string> m_fileList;
  std::shared_ptr<ParamPack> m_paramPack;  // carried for the caller; not used here

private:
  std::shared_ptr<INeuronDataObject> NewPopulation();
};
