#pragma once
// Building curves from coordinates and reading trees back as plain values, for
// the tree reader and tree rebuild tests.

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "dataobjects/neuron_tree.h"

using Xyz = std::vector<std::array<double, 3>>;

inline TreeCurvePoints Curve(const Xyz& xyz) {
  TreeCurvePoints points;
  for (const auto& p : xyz) points.push_back(Point5D{p[0], p[1], p[2], 1.0, 0.0});
  return points;
}

inline Xyz PointsOf(const TreeCurvePoints& curve) {
  Xyz xyz;
  for (const Point5D& p : curve) xyz.push_back({p.x, p.y, p.z});
  return xyz;
}

// The bracketed topology with the root written as R.
inline std::string Topology(const NeuronTree& tree) {
  std::ostringstream os;
  tree.m_topology.PrintBracketed(os);
  std::string text = os.str();
  const std::string root = std::to_string(CurveNode::kRootIndex);
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), "R");
  return text;
}

inline std::vector<int> TypeCodes(const NeuronTree& tree) {
  std::vector<int> codes;
  for (auto it = tree.m_topology.Begin(); it != tree.m_topology.End(); ++it) codes.push_back(it->m_typeCode);
  return codes;
}
