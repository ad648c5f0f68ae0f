#include "utility/stage_error.h"

#include <iostream>

void fail_stage(const std::string& consoleText) {
  std::cout << consoleText << std::flush;
  throw StageError(consoleText);
}
