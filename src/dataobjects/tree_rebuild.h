#pragma once
// Contact test of the tree rebuild and curve merging (NeuronTree::SortDendrites,
// MergeCurveIntoParent, MergeNearPoints, MergeCurves, DecreaseTreeIDs are
// declared with NeuronTree; the rebuild is defined in tree_rebuild.cpp, the
// merging in tree_curve_merge.cpp).

#include <vector>

#include "dataobjects/neuron_tree.h"

// Index of the point of `curve` with the smallest |dx|+|dy|+|dz| among those
// lying strictly within `tolerance` of q on every axis; the earliest of equal
// sums wins; -1 when no point qualifies.
long FindNearestPointOnCurve(const Point5D& q, const std::vector<Point5D>& curve, double tolerance);
