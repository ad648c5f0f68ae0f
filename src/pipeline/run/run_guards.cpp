/*
 * Sends refusals to fail_stage as red lines, and clears the node arena in a destructor, which also
 * runs while an exception unwinds.
 */
#include "pipeline/run/run_guards.h"

#include <sstream>

#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

void fail_run(const std::string& why) {
  std::ostringstream line;
  line << red << why << reset << "\n";
  fail_stage(line.str());
}

RunNodeRelease::~RunNodeRelease() { node_arena().clear(); }
