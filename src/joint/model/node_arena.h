#pragma once
// The one store of the joining stage's nodes. Nodes are referred to by plain
// pointers from trees, branch node lists, twins and every copy of those
// containers, and no record owns them, so they live here with stable addresses
// until the tracing run (or a test) ends and calls clear().

#include <cstddef>
#include <deque>
#include <utility>

#include "joint/model/joint_records.h"

class NodeArena {
public:
  NodeArena() = default;
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // A new node, built with the given virtual_node constructor arguments.
  template <typename... Args>
  virtual_node* make(Args&&... args) {
    m_nodes.emplace_back(std::forward<Args>(args)...);
    return &m_nodes.back();
  }

  // Nodes made since the last clear(); also the bound of every node walk, since
  // a walk that takes more steps than there are nodes is going round a cycle.
  std::size_t size() const { return m_nodes.size(); }

  // Frees every node; every pointer to a node is dangling afterwards.
  void clear() { m_nodes.clear(); }

private:
  // A deque never moves its elements when it grows at the back.
  std::deque<virtual_node> m_nodes;
};

// The process-wide store used by the builders, copy_node, the editing
// operations and the pipeline.
NodeArena& node_arena();
