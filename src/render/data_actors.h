#pragma once
// Actors of the data drawn in the view's actor layer: a shape as a one-colour
// point cloud, a tree as one poly-line per curve.

#include <vector>

#include <vtkActor.h>
#include <vtkSmartPointer.h>

#include "dataobjects/shape_objects.h"
#include "render/view_colors.h"

// One vertex cell over all points, one colour tuple per point; point size 3.
vtkSmartPointer<vtkActor> build_shape_actor(const std::vector<Point5D>& points, const Rgb8& colour);

// One poly-line cell per curve, one colour tuple per cell; line width 2.
vtkSmartPointer<vtkActor> build_tree_actor(const std::vector<std::vector<Point5D>>& curves, const Rgb8& colour);
