#pragma once
// Hand-made link cycles and the line a node walk prints when it goes round one.

#include <sstream>
#include <string>

#include "joint_kit/joint_kit.h"
#include "utility/console_colors.h"

inline std::string endless_walk(const char* where) {
  std::ostringstream line;
  line << red << "endless node walk in " << where << reset << "\n";
  return line.str();
}

// Two nodes that are each other's counted first child; returns the first.
inline virtual_node* two_node_cycle() {
  virtual_node* a = make_node(0, 0);
  virtual_node* b = make_node(0, 5);
  link_left(a, b);
  link_left(b, a);
  return a;
}
