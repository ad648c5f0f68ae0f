#pragma once
// The one error type of the stages: library code never ends the process.
// Where a stage meets a fatal condition it prints its console line and throws
// StageError carrying that text; the stage's driver or the GUI slot decides.

#include <stdexcept>
#include <string>

class StageError : public std::runtime_error {
public:
  explicit StageError(const std::string& message) : std::runtime_error(message) {}
};

// Prints `consoleText` to std::cout exactly as given (no line end added) and
// throws a StageError with the same text.
[[noreturn]] void fail_stage(const std::string& consoleText);
