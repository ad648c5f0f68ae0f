#pragma once
// Transfer functions of the maximum-intensity rendering: a colour ramp from
// black at `low` to the volume's colour at `high`, and an opacity ramp from
// 0.1 to 1.0 that stays clamped outside [low, high].

#include <vtkColorTransferFunction.h>
#include <vtkPiecewiseFunction.h>
#include <vtkSmartPointer.h>

#include "render/view_colors.h"

vtkSmartPointer<vtkColorTransferFunction> make_color_ramp(int low, int high, const Rgb& highColour);
vtkSmartPointer<vtkPiecewiseFunction> make_opacity_ramp(int low, int high);
