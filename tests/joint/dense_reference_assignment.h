#pragma once
// The matching passes' assignment as it was solved before the sparse form:
// each component's 2m x 2m block built in full and handed to the dense
// lapjv. Kept as the reference the sparse route is checked and timed against.

#include <vector>

#include "joint/passes/assignment_costs.h"

void dense_reference_solve_assignment(const assignment_cost_view& costs, std::vector<int>& assignment);
