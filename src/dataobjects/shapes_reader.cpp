#include "dataobjects/shapes_reader.h"

#include <atomic>
#include <iostream>
#include <set>

#include "dataobjects/swc_segment_reader.h"

namespace {

// Every shape read from a file gets a group of its own, below the values 0 and
// up that the view assigns, so no two read shapes (of any file) ever merge.
std::int64_t NextReadShapeGroup() {
  static std::atomic<std::int64_t> next{-1};
  return next.fetch_sub(1);
}

std::vector<Point5D> SortedUniquePositions(const std::vector<Point5D>& points) {
  std::set<Point5D, ShapePointGreater> ordered;
  for (const Point5D& p : points) ordered.insert(p);  // the first of equal positions stays
  return std::vector<Point5D>(ordered.begin(), ordered.end());
}

}  // namespace

ShapesReader::ShapesReader() : INeuronIO("ShapesReader") { m_output = NewPopulation(); }

std::shared_ptr<INeuronDataObject> ShapesReader::NewPopulation() {
  auto population = std::make_shared<NeuronShapePopulation>();
  population->SetProcessObject(this);
  return population;
}

void ShapesReader::SetFileList(const std::vector<std::string>& fileList) {
  if (fileList.empty()) return;
  m_fileList = fileList;
  m_hasInput = true;
}

std::shared_ptr<INeuronDataObject> ShapesReader::GetOutput() {
  if (!m_output) m_output = NewPopulation();
  return m_output;
}

std::shared_ptr<INeuronDataObject> ShapesReader::ReleaseOutput() {
  if (m_output) m_output->ReleaseProcessObject();
  return std::move(m_output);
}

std::shared_ptr<ProcessStatus> ShapesReader::Update() {
  if (!m_hasInput) {
    std::cout << "no input tree files.\n";
    return std::make_shared<ProcessStatus>(false, m_className, "no input file.");
  }
  auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(GetOutput());
  for (const std::string& path : m_fileList) {
    const SwcReadResult read = ReadSwcFile(path);
    if (!read.opened) {
      std::cout << "error write tree!\n";
      return std::make_shared<ProcessStatus>(false, m_className, "File is invalid.");
    }
    if (!read.valid) {
      std::cout << "File is invalid: " << path << ": " << read.problem << ".\n";
      return std::make_shared<ProcessStatus>(false, m_className, "File is invalid.");
    }
    auto cluster = std::make_shared<FiberShapeCluster>();
    for (const SwcSegment& segment : read.segments) {
      // Segments finished at a cut are sorted and de-duplicated; the one under
      // way at the end of the file is kept as read.
      cluster->AddShape(segment.finishedAtCut ? SortedUniquePositions(segment.points) : segment.points);
      cluster->m_shapes.back()->m_groupId = NextReadShapeGroup();
    }
    population->m_clusters.push_back(std::move(cluster));
  }
  return std::make_shared<ProcessStatus>(true, m_className, "");
}
