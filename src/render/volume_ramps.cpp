#include "render/volume_ramps.h"

namespace {

// Two ramp points at one place would collapse into one, and a one-point ramp
// paints every voxel in the full colour. An equal pair (the dock allows it)
// becomes a step: full colour from `high` on, dark just below it.
double dark_end(int low, int high) { return low < high ? low : high - 1.0; }

} // namespace

vtkSmartPointer<vtkColorTransferFunction> make_color_ramp(int low, int high, const Rgb& highColour) {
  auto ramp = vtkSmartPointer<vtkColorTransferFunction>::New();
  ramp->AddRGBPoint(dark_end(low, high), 0.0, 0.0, 0.0);
  ramp->AddRGBPoint(high, highColour[0], highColour[1], highColour[2]);
  return ramp;
}

vtkSmartPointer<vtkPiecewiseFunction> make_opacity_ramp(int low, int high) {
  auto ramp = vtkSmartPointer<vtkPiecewiseFunction>::New();
  ramp->AddPoint(dark_end(low, high), 0.1);
  ramp->AddPoint(high, 1.0);
  ramp->ClampingOn();
  return ramp;
}
