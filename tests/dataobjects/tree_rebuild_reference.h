#pragma once
// The tree rebuild and curve merging as first written (quadratic in the
// number of curves), to compare the rebuild with on random trees. The
// console lines name the same source file and lines as the rebuild's, so
// both are compared with the line numbers masked.

#include "dataobjects/neuron_tree.h"

bool ReferenceSortDendrites(NeuronTree& tree, double rootX, double rootY, double rootZ, double endTolerance,
                            bool strict, bool removeNearPoints, bool merge);
int ReferenceMergeCurves(NeuronTree& tree, int a, int b, int c, int mode);
int ReferenceMergeNearPoints(NeuronTree& tree, int a, int b, int c, int mode);
