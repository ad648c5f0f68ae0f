#pragma once
// The one head check of the patch preparation and of the step chain: every
// tree record must hold exactly one head. The two callers differ only in their
// console lines and in what becomes of a later head that has a parent.

#include <string>
#include <vector>

#include "joint/model/joint_records.h"

enum class LaterHeadRule {
  own_tree_always,        // every later head becomes a tree of its own
  own_tree_if_parentless  // a later head with a parent only leaves the head list
};

struct HeadCheckLines {
  int check_line;   // reported for a head with a parent (the result is not changed)
  std::string check_where;
  int repair_line;  // reported when the repair did not make every head single
  std::string repair_where;
};

bool heads_are_single(const std::vector<virtual_tree>& trees, const HeadCheckLines& lines);
void split_later_heads(std::vector<virtual_tree>& trees, LaterHeadRule rule);
void check_heads_with_repair(std::vector<virtual_tree>& trees, const HeadCheckLines& lines, LaterHeadRule rule);
