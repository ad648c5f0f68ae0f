#pragma once
// Dense linear assignment (Jonker-Volgenant shortest augmenting paths).

#include <Eigen/Core>

// Assigns each of the n rows of the leading n x n block of cost to a distinct
// column with minimal total cost. rowsol[i] is row i's column, colsol[j] column
// j's row, u and v the row and column duals; all four arrays hold n entries.
// Returns the total cost; n <= 0 returns 0 and touches nothing.
double lapjv(int n, const Eigen::MatrixXd& cost, int* rowsol, int* colsol, double* u, double* v);
