#pragma once
// The one rule for erasing by an index list: passes collect indices while they
// walk and erase them together afterwards, so a list may repeat an index or be
// out of order. Each named element goes once; the survivors keep their order.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

// Sorts and deduplicates `indices`; an index outside 0 .. size-1 prints a red
// line naming `where` and throws StageError.
std::vector<int> checked_erase_list(std::vector<int> indices, std::size_t size,
                                    const std::string& where);

template <typename T>
void erase_at_index_list(std::vector<T>& items, std::vector<int> indices, const std::string& where) {
  const std::vector<int> sorted = checked_erase_list(std::move(indices), items.size(), where);
  if (sorted.empty()) return;
  // One compaction pass keeps the cost linear whatever the list's length.
  std::size_t write = static_cast<std::size_t>(sorted.front());
  std::size_t next = 0;
  for (std::size_t read = write; read < items.size(); ++read) {
    if (next < sorted.size() && static_cast<std::size_t>(sorted[next]) == read) {
      ++next;
      continue;
    }
    items[write++] = std::move(items[read]);
  }
  items.erase(items.begin() + static_cast<std::ptrdiff_t>(write), items.end());
}
