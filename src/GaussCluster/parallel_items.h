#pragma once
// Runs a loop body over independent items on the OpenMP threads in force.
// Items are handed out one at a time (their costs differ widely), so the
// result must not depend on which thread runs which item. An exception thrown
// by the body (a failed allocation) must not leave the parallel region: it
// stops the remaining items and is rethrown on the calling thread.

#include <atomic>
#include <cstdint>
#include <exception>

template <typename Body>
void parallel_items(int64_t count, bool threads, Body body) {
  std::exception_ptr failure;
  std::atomic<bool> stop{false};
#pragma omp parallel for schedule(dynamic, 1) if (threads)
  for (int64_t item = 0; item < count; ++item) {
    if (stop.load(std::memory_order_relaxed)) continue;
    try {
      body(item);
    } catch (...) {
#pragma omp critical(quillmoss_parallel_items_failure)
      {
        if (!failure) failure = std::current_exception();
      }
      stop.store(true, std::memory_order_relaxed);
    }
  }
  if (failure) std::rethrow_exception(failure);
}
