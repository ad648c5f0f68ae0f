// The step chain's head checks on a whole patch record.

#include "pipeline/pipe_line.h"

#include "pipeline/patch/head_check_rules.h"

namespace {
const HeadCheckLines kPipeLineLines{134, "PipeLine::check_header_num", 245, "PipeLine::CHECK_HEAD"};
}

bool PipeLine::check_header_num(const Joint& record) { return heads_are_single(record.trees, kPipeLineLines); }

// A later head that has a parent leaves the head list without getting a record, so it stays
// reachable only through other links, such as those from its parent.
void PipeLine::split_orphan_nodes(Joint& record) {
  split_later_heads(record.trees, LaterHeadRule::own_tree_if_parentless);
}

void PipeLine::CHECK_HEAD(Joint& record) {
  check_heads_with_repair(record.trees, kPipeLineLines, LaterHeadRule::own_tree_if_parentless);
}
