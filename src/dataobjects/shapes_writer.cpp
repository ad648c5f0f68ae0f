/*
 * Writes one cluster's shapes to a text file as chains of points, one line per point. Update needs
 * the parameter pack and the output file name set beforehand, and reports each failure through the
 * status it returns. The cluster is checked before the file is opened, so a missing or empty
 * cluster leaves an existing file untouched.
 */
#include "dataobjects/shapes_writer.h"

#include <cstdio>
#include <iostream>

std::shared_ptr<INeuronDataObject> ShapesWriter::ReleaseOutput() {
  return std::make_shared<TreeCurve>(nullptr);
}

bool ShapesWriter::SetOutputFileName(const std::string& fileName) {
  if (fileName.empty()) return false;
  m_outputFileName = fileName;
  return true;
}

std::shared_ptr<ProcessStatus> ShapesWriter::Update() {
  std::shared_ptr<FiberShapeCluster> cluster;
  if (m_paramPack) cluster = std::dynamic_pointer_cast<FiberShapeCluster>(m_paramPack->m_fiberShapeCluster);
  if (!cluster) {
    std::cout << "error in treewriter: there is no shape cluster to save.\n";
    return std::make_shared<ProcessStatus>(false, m_className, "there is no shape cluster to save.");
  }
  if (cluster->m_shapes.empty()) {
    std::cout << "error in treewriter: the save name list cannot correspond to the trees.\n";
    return std::make_shared<ProcessStatus>(false, m_className,
                                           "the save name list cannot correspond to the trees.");
  }
  std::FILE* file = std::fopen(m_outputFileName.c_str(), "w");
  if (!file) {
    std::cout << "error in treewriter: cannot create " << m_outputFileName << ".\n";
    return std::make_shared<ProcessStatus>(false, m_className, "cannot create the output file.");
  }
  // Ids run on across shapes, so a point's parent is the line before it: shapes of 2 and 3 points
  // give ids 1 to 5 with parents -1, 1, -1, 3, 4.
  int lineNumber = 0;
  for (const auto& shape : cluster->m_shapes) {
    if (!shape) continue;
    bool first = true;
    for (const Point5D& p : shape->m_points) {
      ++lineNumber;
      if (first)
        std::fprintf(file, "%d %d %lf %lf %lf %d -1\n", lineNumber, 1, p.x, p.y, p.z, 0);
      else
        std::fprintf(file, "%d %d %lf %lf %lf %d %d\n", lineNumber, 1, p.x, p.y, p.z, 0, lineNumber - 1);
      first = false;
    }
  }
  // The error flag must be read before fclose ends the stream; fclose flushes buffered lines and
  // can fail as well.
  const bool written = !std::ferror(file);
  if (std::fclose(file) != 0 || !written) {
    std::cout << "error in treewriter: cannot write " << m_outputFileName << ".\n";
    return std::make_shared<ProcessStatus>(false, m_className, "cannot write the output file.");
  }
  return std::make_shared<ProcessStatus>(true, m_className, "");
}
