/*
 * Keeps topology nodes in step with the curve list when curves are removed. Nodes name curves by
 * position in m_curves, so a removal shifts later indices. Both walks skip the first node, the
 * root.
 */
#include "dataobjects/neuron_tree.h"

NeuronTree::NeuronTree(INeuronProcessObject* producer) : INeuronDataObject("NeuronTree") {
  m_processObject = producer;
  m_pointTable.resize(static_cast<std::size_t>(m_pointTableSize));
}

NeuronPopulation::NeuronPopulation(INeuronProcessObject* producer) : INeuronDataObject("NeuronPopulation") {
  m_processObject = producer;
}

void NeuronTree::DecreaseTreeIDs(std::size_t removedIndex) {
  auto it = m_topology.Begin();
  if (it == m_topology.End()) return;
  for (++it; it != m_topology.End(); ++it) {
    // kRootIndex is the largest value and would pass the comparison. With removedIndex 3, 5
    // becomes 4.
    if (it->m_curveIndex != CurveNode::kRootIndex && it->m_curveIndex >= removedIndex) --it->m_curveIndex;
  }
}

void NeuronTree::RemoveCurves(const std::vector<bool>& remove) {
  const std::size_t count = m_curves.size();
  // Old to new positions; removing curve 1 of four gives 0, kRootIndex, 1, 2.
  std::vector<std::uint64_t> newIndex(count, CurveNode::kRootIndex);
  std::vector<TreeCurvePoints> kept;
  kept.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i < remove.size() && remove[i]) continue;
    newIndex[i] = kept.size();
    kept.push_back(std::move(m_curves[i]));
  }
  m_curves = std::move(kept);

  auto it = m_topology.Begin();
  if (it == m_topology.End()) return;
  for (++it; it != m_topology.End();) {
    auto* node = it.node();
    const std::uint64_t old = node->data.m_curveIndex;
    if (old == CurveNode::kRootIndex || old >= count || newIndex[old] != CurveNode::kRootIndex) {
      if (old < count) node->data.m_curveIndex = newIndex[old];
      ++it;
      continue;
    }
    // Its children become the last children of its parent, so the walk
    // still reaches them after the node's later siblings.
    if (node->parent) m_topology.MoveChildren(node->parent, node);
    // The successor is taken before Erase frees the node, past any children still under a
    // parentless one.
    auto next = it;
    next.SkipChildren();
    ++next;
    m_topology.Erase(node);
    it = next;
  }
}
