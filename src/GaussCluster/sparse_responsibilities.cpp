/*
 * Multiplies two sysconf answers.
 */
#include "GaussCluster/sparse_responsibilities.h"

#include <unistd.h>

int64_t physical_memory_bytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  // The product is taken in long double, so it cannot overflow before the clamp.
  const long double bytes = static_cast<long double>(pages) * pageSize;
  return bytes > static_cast<long double>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(bytes);
}
