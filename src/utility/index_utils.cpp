/*
 * Edits index lists in place and builds index vectors and reversed point matrices with Eigen.
 */
#include "utility/index_utils.h"

void erase_by_indices(std::vector<int>& values, std::vector<int> positions) {
  for (std::size_t k = 0; k < positions.size(); ++k) {
    // Earlier removals shifted the rest left by k: positions 1 and 3 of {5, 6, 7, 8} erase at 1,
    // then at 2, leaving {5, 7}.
    const long at = static_cast<long>(positions[k]) - static_cast<long>(k);
    if (at < 0 || at >= static_cast<long>(values.size())) continue;  // nothing there to remove
    values.erase(values.begin() + at);
  }
}

Eigen::VectorXi make_index_vector(int n) {
  if (n <= 0) return Eigen::VectorXi();
  return Eigen::VectorXi::LinSpaced(n, 0, n - 1);
}

Eigen::Matrix3Xd reverse_points(Eigen::Matrix3Xd points) {
  return points.rowwise().reverse();
}
