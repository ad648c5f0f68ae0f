#pragma once
// lapjv on a sparse cost matrix: the dense solver's phases step for step, tie
// rules included, so rowsol, colsol, u, v and the total equal those of lapjv
// on the dense form of the matrix. It keeps no n x n array and skips the
// cells that provably change nothing: the path searches' relaxations of
// background cells, where the dense solver spends its n^3 on padded blocks,
// and most whole-row scans. What stays whole is the path searches' column
// list, so a block of n rows takes time of about n^2 (plus the entries'
// work) and memory of n plus the entries.

#include "dataobjects/sparse_cost_matrix.h"

// The arrays hold cost.size() entries each. n <= 0 returns 0 and touches
// nothing.
double sparse_lapjv(const sparse_cost_matrix& cost, int* rowsol, int* colsol, double* u, double* v);
