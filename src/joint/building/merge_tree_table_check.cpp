// The SWC table check shared by both table builders. The builders read ids as
// column numbers and cut runs by id - parent id == 1, so they need a table in
// depth-first preorder with ids 1..N; any other valid tree is reordered into
// that form here, and anything that is no tree is refused before a label is
// written.

#include <cmath>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

// The column printed is the matrix's 0-based index, while the id is the value the file gave.
// Callers go on without a return after this call, so fail_stage must never come back.
[[noreturn]] void refuse(Eigen::Index column, double id, const std::string& why) {
  std::ostringstream line;
  line << red << "SWC table column " << column << " (id " << id << "): " << why << reset << "\n";
  fail_stage(line.str());
}

// Tested before each cast to int, since casting a double outside int's range is undefined.
// Fractions, zero and -1 fail too.
bool is_positive_int(double v) {
  return v >= 1.0 && v <= static_cast<double>(std::numeric_limits<int>::max()) && std::floor(v) == v;
}

}  // namespace

// Every refusal comes before the final swap, so a refused table is left as it came. A table of
// seven rows and no columns passes.
void Merge_Tree::check_swc_table(Eigen::MatrixXd& table) {
  if (table.rows() != 7) {
    std::ostringstream line;
    line << red << "SWC table has " << table.rows() << " rows, not 7" << reset << "\n";
    fail_stage(line.str());
  }
  const Eigen::Index n = table.cols();
  if (n == 0) return;

  std::unordered_map<int, Eigen::Index> column_of;
  column_of.reserve(static_cast<std::size_t>(n));
  for (Eigen::Index c = 0; c < n; ++c) {
    const double id = table(0, c);
    for (Eigen::Index r = 0; r < 7; ++r)
      if (!std::isfinite(table(r, c))) refuse(c, id, "a value is not finite");
    if (!is_positive_int(id)) refuse(c, id, "the id is not a positive integer");
    const auto inserted = column_of.emplace(static_cast<int>(id), c);
    if (!inserted.second) {
      std::ostringstream why;
      why << "the id repeats column " << inserted.first->second;
      refuse(c, id, why.str());
    }
  }

  // Parents, and the children of every column in file order.
  std::vector<Eigen::Index> child_start(static_cast<std::size_t>(n) + 1, 0);
  // Stays -1 for the root alone, which must be column 0; the renumbering below relies on that
  // mark.
  std::vector<Eigen::Index> parent_col(static_cast<std::size_t>(n), -1);
  for (Eigen::Index c = 0; c < n; ++c) {
    const double id = table(0, c);
    const double parent = table(6, c);
    if (parent == -1.0) {
      if (c != 0) refuse(c, id, "a second root");
      continue;
    }
    if (c == 0) refuse(c, id, "the first point is not the root");
    const auto found = is_positive_int(parent) ? column_of.find(static_cast<int>(parent)) : column_of.end();
    if (found == column_of.end()) {
      std::ostringstream why;
      why << "parent " << parent << " is not an id of the table";
      refuse(c, id, why.str());
    }
    parent_col[static_cast<std::size_t>(c)] = found->second;
    // Each count is kept one slot above its parent, so that the running sum below turns counts
    // into start offsets.
    ++child_start[static_cast<std::size_t>(found->second) + 1];
  }
  // Column c's children now fill slots child_start[c] up to, not including, child_start[c + 1].
  // With parent columns -1, 0, 0, 1 the counts 0, 2, 1, 0, 0 become 0, 2, 3, 3, 3: column 0 owns
  // slots 0 and 1, column 1 owns slot 2.
  for (std::size_t i = 1; i < child_start.size(); ++i) child_start[i] += child_start[i - 1];
  std::vector<Eigen::Index> children(static_cast<std::size_t>(n), 0);
  {
    std::vector<Eigen::Index> fill(child_start.begin(), child_start.end() - 1);
    // Starts at 1 because the root's parent of -1 must not be used as an index.
    for (Eigen::Index c = 1; c < n; ++c) {
      const auto p = static_cast<std::size_t>(parent_col[static_cast<std::size_t>(c)]);
      children[static_cast<std::size_t>(fill[p]++)] = c;
    }
  }

  // Depth-first preorder from the root, children in file order.
  std::vector<Eigen::Index> order;
  order.reserve(static_cast<std::size_t>(n));
  std::vector<Eigen::Index> stack{0};
  while (!stack.empty()) {
    const Eigen::Index c = stack.back();
    stack.pop_back();
    order.push_back(c);
    const auto first = child_start[static_cast<std::size_t>(c)];
    // Pushed last to first, so the first child is popped next and its whole subtree precedes its
    // siblings.
    for (Eigen::Index k = child_start[static_cast<std::size_t>(c) + 1]; k > first; --k)
      stack.push_back(children[static_cast<std::size_t>(k - 1)]);
  }
  // Every column but the root has one parent, so a column missed here lies on a parent cycle or
  // hangs from one, as when ids 2 and 3 name each other.
  if (static_cast<Eigen::Index>(order.size()) < n) {
    std::vector<bool> reached(static_cast<std::size_t>(n), false);
    for (Eigen::Index c : order) reached[static_cast<std::size_t>(c)] = true;
    Eigen::Index c = 0;
    while (reached[static_cast<std::size_t>(c)]) ++c;
    refuse(c, table(0, c), "not reachable from the root");
  }

  bool in_preorder = true;
  // Both tests count: ids 10, 20, 30 may stand in preorder and still need renumbering.
  for (Eigen::Index k = 0; k < n && in_preorder; ++k)
    in_preorder = order[static_cast<std::size_t>(k)] == k && table(0, k) == static_cast<double>(k + 1);
  if (in_preorder) return;

  std::vector<double> new_id(static_cast<std::size_t>(n));
  // Indexed by old column: the order 0, 1, 3, 2 gives old column 3 the id 3 and old column 2 the
  // id 4.
  for (Eigen::Index k = 0; k < n; ++k) new_id[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = static_cast<double>(k + 1);
  Eigen::MatrixXd sorted(7, n);
  for (Eigen::Index k = 0; k < n; ++k) {
    const Eigen::Index c = order[static_cast<std::size_t>(k)];
    sorted.col(k) = table.col(c);
    sorted(0, k) = static_cast<double>(k + 1);
    const Eigen::Index p = parent_col[static_cast<std::size_t>(c)];
    sorted(6, k) = p < 0 ? -1.0 : new_id[static_cast<std::size_t>(p)];
  }
  table.swap(sorted);
}
