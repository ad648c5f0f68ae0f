#pragma once
// A neuron tree: the points of one SWC file grouped into curves (unbranched
// runs of points) and the topology of those curves; and the population of the
// trees of one read.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/data_object.h"
#include "dataobjects/nary_tree.h"
#include "dataobjects/shape_objects.h"

using TreeCurvePoints = std::vector<Point5D>;
using IntVec3 = std::array<int, 3>;

// Orderings of integer 3-vectors the tree carries for its point table.
struct CompareVec3XYZ {
  bool operator()(const IntVec3& a, const IntVec3& b) const { return a < b; }
};
template <int Axis>
struct CompareVec3Axis {
  // The difference wraps in 32 bits, as the stored tables were ordered.
  bool operator()(const IntVec3& a, const IntVec3& b) const {
    const auto d = static_cast<std::uint32_t>(static_cast<std::int64_t>(a[Axis]) - b[Axis]);
    return (d & 0x80000000u) != 0;
  }
};

class NeuronTree : public INeuronDataObject {
public:
  explicit NeuronTree(INeuronProcessObject* producer = nullptr);
  bool IsEmpty() const override { return m_curves.empty(); }

  // Rebuilds the branching topology from the root point by a breadth-first
  // search over contacts between curves. On false the tree is left exactly as
  // it was (curves and topology); on true curves may be reversed, split and
  // merged and the topology matches them.
  bool SortDendrites(double rootX, double rootY, double rootZ, double endTolerance, bool strict,
                     bool removeNearPoints, bool merge);
  // Joins the curve with its first child that starts where it ends.
  bool MergeCurveIntoParent(std::size_t curveIndex);
  // Merges continuing children into their parents, then removes doubled
  // consecutive points; mode 1 clamps coordinates. Returns the merge count.
  int MergeNearPoints(int a, int b, int c, int mode);
  // As MergeNearPoints without the doubled-point removal.
  int MergeCurves(int a, int b, int c, int mode);
  // Every node but the root naming a curve at or above `removedIndex` moves down one.
  void DecreaseTreeIDs(std::size_t removedIndex);
  // Removes the curves marked in `remove` (one flag per curve) and renumbers
  // the topology so every node still names its own curve; a removed curve's
  // node is erased and its children go to its parent.
  void RemoveCurves(const std::vector<bool>& remove);

  int m_kind = 2;
  NaryTree<CurveNode> m_topology;
  std::vector<TreeCurvePoints> m_curves;
  std::string m_fileName;
  CompareVec3XYZ m_compareXYZ;
  CompareVec3Axis<0> m_compareX;
  CompareVec3Axis<1> m_compareY;
  CompareVec3Axis<2> m_compareZ;
  int m_pointTableSize = 1000;
  // Slots of rows of point lists; allocated empty, filled by nothing here.
  using PointList = std::vector<Point5D>;
  using PointTableRow = std::vector<std::unique_ptr<PointList>>;
  std::vector<std::unique_ptr<PointTableRow>> m_pointTable;
};

class NeuronPopulation : public INeuronDataObject {
public:
  explicit NeuronPopulation(INeuronProcessObject* producer = nullptr);
  bool IsEmpty() const override { return m_trees.empty(); }

  std::vector<std::shared_ptr<NeuronTree>> m_trees;  // in reading order
};
