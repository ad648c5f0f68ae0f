#pragma once
// The one error type of the stages: library code never ends the process.
// Where a stage meets a fatal condition it prints its console line and throws
// StageError carrying that text; the stage's driver or the GUI slot decides.

#include <stdexcept>
#include <string>

class StageError : public std::runtime_error {
public:
  // The console's colour switches are dropped: the text is shown outside the
  // console too (message boxes, failure lists), where they would be garbage.
  explicit StageError(const std::string& message);
};

// Prints `consoleText` to std::cout exactly as given, colours included (no
// line end added), and throws a StageError with the same text without them.
[[noreturn]] void fail_stage(const std::string& consoleText);
