#pragma once
// A node walk that remembers where it has been: meeting a node twice means
// the links form a cycle, which no edit may walk on, so it stops with a
// StageError naming the walk.

#include <unordered_set>

struct virtual_node;

class VisitedWalk {
public:
  explicit VisitedWalk(const char* where) : m_where(where) {}
  void visit(const virtual_node* node);

private:
  const char* m_where;
  std::unordered_set<const virtual_node*> m_seen;
};
