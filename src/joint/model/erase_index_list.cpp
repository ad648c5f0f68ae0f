/*
 * Vets an index list before erase_at_index_list moves any element, so a bad index leaves the items
 * untouched.
 */
#include "joint/model/erase_index_list.h"

#include <sstream>

#include "utility/console_colors.h"
#include "utility/stage_error.h"

std::vector<int> checked_erase_list(std::vector<int> indices, std::size_t size,
                                    const std::string& where) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  // Once sorted, the two ends bound the rest; with size 5, {7, -1, 2} reports -1, not 7.
  if (!indices.empty() && (indices.front() < 0 || static_cast<std::size_t>(indices.back()) >= size)) {
    const int bad = indices.front() < 0 ? indices.front() : indices.back();
    std::ostringstream line;
    line << red << "index " << bad << " outside a list of " << size << " in " << where << reset
         << "\n";
    fail_stage(line.str());
  }
  return indices;
}
