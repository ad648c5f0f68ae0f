#pragma once
// The close node pairs of a node list that the crossing-twin passes judge:
// every pair (i, j), i < j, whose Joint::node_distance is below the limit,
// ordered by i and then j, exactly as comparing every two nodes gives them,
// but found through a grid of cells as wide as the limit.

#include <cstddef>
#include <utility>
#include <vector>

struct virtual_node;

std::vector<std::pair<std::size_t, std::size_t>> close_node_pairs(const std::vector<virtual_node*>& nodes,
                                                                  double limit);
