// The free ends of the connected groups and their cost matrix, as the 0-1
// assignment step and the cross-over route both pair them.

#include "localtrace/connect.h"
#include "utility/stage_error.h"

#include <cstddef>
#include <string>
#include <utility>

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

} // namespace

void Connect::collect_group_ends() {
  free_ends.clear();
  group_records.clear();
  for (std::size_t g = 0; g < groups.size(); ++g) {
    GroupRecord record;
    record.members = groups[g];
    for (int c : groups[g]) {
      const ClusterRecord& r = clusters[at(c)];
      for (int e = 0; e < 2; ++e) {
        if (r.partner[at(e)].first != -1) continue;
        free_ends.emplace_back(c, e);
        record.ends.emplace_back(c, e);
        record.directions.push_back(r.end_dirs[at(e)]);
      }
    }
    // Free end i must belong to group i / 2 (the cost matrix pairs ends 2g
    // and 2g + 1); the first pass leaves every group a chain (rings are
    // opened), so anything else is a broken engine.
    if (record.ends.size() != 2)
      fail_stage("Connect group " + std::to_string(g) + " has " + std::to_string(record.ends.size()) +
                 " free ends.\n");
    const ClusterEnd& e0 = record.ends[0];
    const ClusterEnd& e1 = record.ends[1];
    record.end_gap = (clusters[at(e0.first)].end_points[at(e0.second)] -
                      clusters[at(e1.first)].end_points[at(e1.second)])
                         .norm();
    group_records.push_back(std::move(record));
  }

  const int n = static_cast<int>(free_ends.size());
  costs.resize(2 * n, 2 * n);
  fill_costs(free_ends, costs);
}
