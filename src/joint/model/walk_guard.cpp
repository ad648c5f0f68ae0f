/*
 * Counts walk steps against a limit fixed at construction: with 5 nodes in the arena the limit is
 * 6, and the seventh step fails.
 */
#include "joint/model/walk_guard.h"

#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

#include <sstream>

WalkGuard::WalkGuard(const char* where) : m_where(where), m_limit(node_arena().size() + 1) {}

void WalkGuard::step() {
  if (++m_steps <= m_limit) return;
  std::ostringstream line;
  line << red << "endless node walk in " << m_where << reset << "\n";
  fail_stage(line.str());
}
