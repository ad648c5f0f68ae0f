#pragma once
// Writes the FiberShapeCluster held by a ParamPack as a shape SWC file: one
// chain of lines per shape, ids counted from 1 over the whole file.

#include <memory>
#include <string>

#include "dataobjects/param_pack.h"
#include "dataobjects/process_object.h"
#include "dataobjects/shape_objects.h"

class ShapesWriter : public INeuronIO {
public:
  ShapesWriter() : INeuronIO("ShapesWriter") {}

  std::shared_ptr<ProcessStatus> Update() override;
  std::shared_ptr<INeuronDataObject> GetOutput() override { return m_output; }
  // A new, empty TreeCurve with no producer.
  std::shared_ptr<INeuronDataObject> ReleaseOutput() override;
  bool SetInputFileName(const std::string&) override { return false; }
  // An empty name is refused and the stored one kept.
  bool SetOutputFileName(const std::string& fileName) override;

  std::shared_ptr<ParamPack> m_paramPack;  // its m_fiberShapeCluster is written
  std::string m_outputFileName;
};
