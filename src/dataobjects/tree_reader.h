#pragma once
// Reads SWC files as neuron trees: each file is cut into curves, cleaned, and
// its branching topology rebuilt from the file's first point.

#include <memory>
#include <string>
#include <vector>

#include "dataobjects/neuron_tree.h"
#include "dataobjects/param_pack.h"
#include "dataobjects/process_object.h"

// SWC structure types 1 to 4 are kept, every other type becomes 0.
int CurveTypeFromSwcType(int swcType);

// Moves the points worth keeping to the front of [first, last) and returns the
// end of them: of a run of points within |dx|+|dy|+|dz| < 0.1 of the last
// point kept, only the first stays.
std::vector<Point5D>::iterator RemoveNearDuplicatePoints(std::vector<Point5D>::iterator first,
                                                         std::vector<Point5D>::iterator last);

class TreeReader : public INeuronIO {
public:
  TreeReader();

  // An empty list changes nothing.
  void SetFileList(const std::vector<std::string>& fileList);

  std::shared_ptr<ProcessStatus> Update() override;
  void SetInput(std::shared_ptr<INeuronDataObject>) override {}
  std::shared_ptr<INeuronDataObject> GetOutput() override;
  std::shared_ptr<INeuronDataObject> ReleaseOutput() override;
  bool SetInputFileName(const std::string&) override { return false; }
  bool SetOutputFileName(const std::string&) override { return false; }

  // Writes the labels of a label file into the points of `curves`, matched
  // line by line as the SWC lines were. Labels that name no point are skipped
  // (reported on the console). False when the path is empty or unreadable.
  static bool ReadLabelFile(const std::string& path, std::vector<TreeCurvePoints>& curves);

  bool m_hasInput = false;
  std::vector<std::string> m_fileList;
  std::vector<std::string> m_labelFileList;  // optional, one per SWC file
  std::shared_ptr<ParamPack> m_paramPack;    // carried for the caller; not used here

private:
  std::shared_ptr<INeuronDataObject> NewPopulation();
};
