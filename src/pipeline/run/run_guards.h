#pragma once
// What both long-range drivers (the run over patch files and the resumable
// run) do at their ends: refuse with a red line, and free the run's nodes.

#include <string>

// Prints `why` as a red line and throws StageError with it.
[[noreturn]] void fail_run(const std::string& why);

// Frees every node of the run however the run ends; declare it before the
// run's sets, so they are gone first.
struct RunNodeRelease {
  RunNodeRelease() = default;
  RunNodeRelease(const RunNodeRelease&) = delete;
  RunNodeRelease& operator=(const RunNodeRelease&) = delete;
  ~RunNodeRelease();
};
