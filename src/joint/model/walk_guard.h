#pragma once
// Bound of every node walk that is not protected by a visited set: a walk that
// takes more steps than the node store holds nodes is going round a cycle of
// links, so it stops with a StageError instead of hanging.

#include <cstddef>
#include <string>

class WalkGuard {
public:
  explicit WalkGuard(const char* where);
  // Counts one step; past the bound it prints a red line naming the walk and
  // throws StageError.
  void step();

private:
  const char* m_where;
  std::size_t m_steps = 0;
  std::size_t m_limit;
};
