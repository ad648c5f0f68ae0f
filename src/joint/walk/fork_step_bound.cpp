/*
 * Counts steps against a limit fixed at construction and reports when it is used up.
 */
#include "joint/walk/fork_step_bound.h"

#include <iostream>

#include "joint/model/joint_records.h"
#include "utility/console_colors.h"

// With 8 nodes the limit is 10 * (8 + 2) = 100, so call 101 is the first to return false. The head
// is read only when printing and must still exist then.
ForkStepBound::ForkStepBound(const char* where, const virtual_node* head, std::size_t node_count)
    : m_where(where), m_head(head), m_limit(10 * (node_count + 2)) {}

bool ForkStepBound::step() {
  if (m_steps < m_limit) {
    ++m_steps;
    return true;
  }
  std::cout << yellow << m_where << ": stopped after " << m_limit << " steps in the tree of head ";
  if (m_head != nullptr)
    std::cout << m_head->tree_id << " at (" << m_head->pos.x() << ", " << m_head->pos.y() << ", "
              << m_head->pos.z() << ")";
  std::cout << reset << std::endl;
  return false;
}
