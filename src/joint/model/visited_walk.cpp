/*
 * Stops a node walk at its first repeated node, which shows when inserting it into the visited set
 * adds nothing.
 */
#include "joint/model/visited_walk.h"

#include <sstream>

#include "utility/console_colors.h"
#include "utility/stage_error.h"

void VisitedWalk::visit(const virtual_node* node) {
  if (m_seen.insert(node).second) return;
  std::ostringstream line;
  line << red << m_where << ": the node links form a cycle" << reset << "\n";
  fail_stage(line.str());
}
