/*
 * Prints and flushes before throwing, so the console line is out before the stack unwinds.
 */
#include "utility/stage_error.h"

#include <iostream>

#include "utility/console_colors.h"

StageError::StageError(const std::string& message) : std::runtime_error(without_colours(message)) {}

void fail_stage(const std::string& consoleText) {
  std::cout << consoleText << std::flush;
  throw StageError(consoleText);
}
