/*
 * Turns a list of SWC files into trees held by one population. Update takes the files in list
 * order, makes a curve of each stored segment and, where a label file is paired with the tree,
 * writes its labels onto the points. Only after the whole list is read are near-duplicate points
 * and too short curves dropped and the dendrites sorted from the first curve's first point. Labels
 * address points by position, so they must be applied before that cleaning. The population
 * outlives a call, so trees accumulate until the output is released.
 */
#include "dataobjects/tree_reader.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "dataobjects/swc_segment_reader.h"

namespace {

constexpr std::size_t kCleanedHead = 10;  // points of a curve examined for near duplicates

// The three axis differences are summed, so offsets of 0.04 on each axis give 0.12 and the points
// count as distinct.
bool NearDuplicate(const Point5D& a, const Point5D& b) {
  return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 0.1;
}

// Cuts one file into the curves and flat topology of a new tree; null with a
// console line when the file cannot be used.
std::shared_ptr<NeuronTree> ReadTree(const std::string& path, SwcReadResult&& read) {
  auto tree = std::make_shared<NeuronTree>(nullptr);
  tree->m_topology.Clear();
  auto* root = tree->m_topology.Insert(tree->m_topology.Foot(), CurveNode(CurveNode::kRootIndex, 3));
  tree->m_kind = 2;
  tree->m_curves.reserve(read.segments.size());
  for (SwcSegment& segment : read.segments) {
    // The node stores the index its curve is about to get, so it must be added before the
    // push_back. A segment still under way at the end of the file gets a curve but no node here.
    if (segment.finishedAtCut)
      tree->m_topology.AddChild(root, CurveNode(tree->m_curves.size(), CurveTypeFromSwcType(segment.cutType)));
    tree->m_curves.push_back(std::move(segment.points));
  }
  tree->m_fileName = path;
  return tree;
}

void CleanCurves(NeuronTree& tree) {
  std::vector<bool> remove(tree.m_curves.size(), false);
  for (std::size_t i = 0; i < tree.m_curves.size(); ++i) {
    auto& curve = tree.m_curves[i];
    // Only the first ten points are thinned: a 12-point curve with three duplicates among them
    // ends with 9, its last two untouched.
    const auto headEnd = curve.begin() + static_cast<long>(std::min(curve.size(), kCleanedHead));
    const auto kept = RemoveNearDuplicatePoints(curve.begin(), headEnd);
    curve.erase(kept, headEnd);
    remove[i] = curve.size() < 2;
  }
  // Curves are marked first and removed in one call, so the indexes stay valid throughout the
  // loop.
  tree.RemoveCurves(remove);
}

}  // namespace

int CurveTypeFromSwcType(int swcType) { return swcType >= 1 && swcType <= 4 ? swcType : 0; }

// Each point is compared with the last one kept, not with its neighbour: x = 0, 0.06, 0.12 keeps 0
// and 0.12. Returns the new end; what lies between it and `last` is leftover that the caller must
// erase.
std::vector<Point5D>::iterator RemoveNearDuplicatePoints(std::vector<Point5D>::iterator first,
                                                         std::vector<Point5D>::iterator last) {
  if (first == last) return last;
  auto kept = first;
  for (auto it = first + 1; it != last; ++it) {
    if (!NearDuplicate(*kept, *it)) {
      ++kept;
      if (kept != it) *kept = *it;
    }
  }
  return kept + 1;
}

TreeReader::TreeReader() : INeuronIO("TreeReader") { m_output = NewPopulation(); }

std::shared_ptr<INeuronDataObject> TreeReader::NewPopulation() { return std::make_shared<NeuronPopulation>(this); }

// An empty list is ignored, leaving an earlier list in force.
void TreeReader::SetFileList(const std::vector<std::string>& fileList) {
  if (fileList.empty()) return;
  m_fileList = fileList;
  m_hasInput = true;
}

std::shared_ptr<INeuronDataObject> TreeReader::GetOutput() {
  if (!m_output) m_output = NewPopulation();
  return m_output;
}

// Moving out leaves m_output null, so the next GetOutput builds a fresh population instead of
// adding to the released one.
std::shared_ptr<INeuronDataObject> TreeReader::ReleaseOutput() {
  if (m_output) m_output->ReleaseProcessObject();
  return std::move(m_output);
}

// Walks the label lines alongside the curves. A line with parent -1 that opens a curve labels
// points 0 and 1, and later lines label one point each, so a curve of 4 points takes 3 lines.
bool TreeReader::ReadLabelFile(const std::string& path, std::vector<TreeCurvePoints>& curves) {
  if (path.empty()) return false;
  std::string text;
  bool opened = false;
  if (!ReadWholeFile(path, text, opened)) return false;

  int id = 0, label = 0, parent = 0;
  long c = -1;          // current curve; before the first one
  long p = -1;          // current point of curve c
  long linesInCurve = 0;
  std::size_t skipped = 0;
  auto write = [&](long curve, long point) {
    if (curve >= 0 && static_cast<std::size_t>(curve) < curves.size() && point >= 0 &&
        static_cast<std::size_t>(point) < curves[static_cast<std::size_t>(curve)].size())
      curves[static_cast<std::size_t>(curve)][static_cast<std::size_t>(point)].label = label;
    else
      ++skipped;
  };
  ForEachBufferLine(text, 64, [&](const std::string& line) {
    if (IsSkippedSwcLine(line)) return;
    const char* cursor = line.c_str();
    // The variables live outside the lambda, so a field that does not scan keeps the previous
    // line's value, as do the fields after it.
    ScanSwcInt(cursor, id) && ScanSwcInt(cursor, label) && ScanSwcInt(cursor, parent);
    if (parent == -1) {
      const long size = c >= 0 && static_cast<std::size_t>(c) < curves.size()
                            ? static_cast<long>(curves[static_cast<std::size_t>(c)].size())
                            : 0;
      // Parent -1 opens the next curve only once the current one has had its size - 1 lines;
      // before that it relabels point 0 and the walk goes on in the same curve.
      if (c < 0 || linesInCurve >= size - 1) {
        ++c;
        p = 0;
        linesInCurve = 0;
      }
      write(c, 0);
    }
    ++p;
    ++linesInCurve;
    write(c, p);
  });
  if (skipped > 0)
    std::cout << "label file " << path << ": " << skipped << " labels name no point of the tree; skipped.\n";
  return true;
}

std::shared_ptr<ProcessStatus> TreeReader::Update() {
  if (!m_hasInput) {
    std::cout << "no input tree files.\n";
    return std::make_shared<ProcessStatus>(false, m_className, "no input file.");
  }
  // Label files pair with tree files by position, so a list of another length is dropped whole.
  if (m_labelFileList.size() != m_fileList.size()) m_labelFileList.clear();
  auto population = std::dynamic_pointer_cast<NeuronPopulation>(GetOutput());

  // Trees of this call; earlier calls' trees are finished already.
  std::vector<std::shared_ptr<NeuronTree>> read;
  for (std::size_t fileNumber = 0; fileNumber < m_fileList.size(); ++fileNumber) {
    const std::string& path = m_fileList[fileNumber];
    SwcReadResult swc = ReadSwcFile(path);
    if (!swc.opened) {
      std::cout << "error write tree!\n";
      return std::make_shared<ProcessStatus>(false, m_className, "File is invalid.");
    }
    if (!swc.valid) {
      std::cout << "File is invalid: " << path << ": " << swc.problem << ".\n";
      return std::make_shared<ProcessStatus>(false, m_className, "File is invalid.");
    }
    // A file whose last id is 2 or less holds no tree.
    if (swc.lastLine.id < 3) continue;
    auto tree = ReadTree(path, std::move(swc));
    if (fileNumber < m_labelFileList.size()) ReadLabelFile(m_labelFileList[fileNumber], tree->m_curves);
    // Population and `read` share the same tree object, so the cleaning and sorting below also
    // change the population's tree.
    population->m_trees.push_back(tree);
    read.push_back(std::move(tree));
  }

  for (auto& tree : read) CleanCurves(*tree);

  for (std::size_t n = 0; n < read.size(); ++n) {
    NeuronTree& tree = *read[n];
    if (tree.m_curves.empty()) {
      // n counts the trees read in this call, not the files: if the first file is passed over for
      // its low last id, the second file is tree 0.
      std::cout << "tree " << n << " is only one point,please check";
      return std::make_shared<ProcessStatus>(false, m_className, "File is invalid.");
    }
    const Point5D& start = tree.m_curves.front().front();
    tree.SortDendrites(start.x, start.y, start.z, 0.5, true, true, true);
  }
  return std::make_shared<ProcessStatus>(true, m_className, "");
}
