#pragma once
// Step bound of the fork passes that re-orient series (r = 2 turns): after a
// turn, nodes come round again by design, so a visited set cannot tell a cycle
// from a legitimate revisit. The pass stops after 10 x (nodes + 2) steps with a
// yellow line naming the tree's head; the links are valid after every step.

#include <cstddef>

struct virtual_node;

class ForkStepBound {
public:
  ForkStepBound(const char* where, const virtual_node* head, std::size_t node_count);
  // Counts one step; false (after printing the yellow line) once the bound is
  // reached, and the caller stops resolving.
  bool step();

private:
  const char* m_where;
  const virtual_node* m_head;
  std::size_t m_steps = 0;
  std::size_t m_limit;
};
