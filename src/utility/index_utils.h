#pragma once
// Index and point-order helpers shared by the joining and pipeline code.

#include <vector>

#include <Eigen/Dense>

// Removes the elements at `positions` (ascending, counted in the vector as it
// was before the call) and keeps the order of the rest.
void erase_by_indices(std::vector<int>& values, std::vector<int> positions);

// 0, 1, ..., n - 1.
Eigen::VectorXi make_index_vector(int n);

// The columns of a 3 x n point matrix in reverse order.
Eigen::Matrix3Xd reverse_points(Eigen::Matrix3Xd points);
