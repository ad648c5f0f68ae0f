/*
 * Checks how point lists become VTK actors and which colours and opacities they are given. The
 * actor tests never render: they follow the actor through its mapper to the poly data and inspect
 * the cells and the colour arrays there. The remaining tests cover the tree palette, the shape
 * colours derived from a point count, and the volume's transfer functions.
 */
#include "render/data_actors.h"

#include <gtest/gtest.h>

#include <set>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkUnsignedCharArray.h>

#include "render/volume_ramps.h"

namespace {

// The actor must already have a mapper with an input. An input of another type gives null, which
// the callers assert against.
vtkPolyData* poly_of(vtkActor* actor) { return vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput()); }

TEST(DataActors, ShapeIsOneVertexCellWithOneColourPerPoint) {
  const std::vector<Point5D> points = {{1, 2, 3, 0, 0}, {4, 5, 6, 0, 0}, {7, 8, 9, 0, 0}};
  auto actor = build_shape_actor(points, {10, 20, 30});
  vtkPolyData* poly = poly_of(actor);
  ASSERT_NE(poly, nullptr);
  ASSERT_EQ(poly->GetNumberOfPoints(), 3);
  EXPECT_EQ(poly->GetPoint(2)[1], 8.0);
  ASSERT_EQ(poly->GetNumberOfVerts(), 1);
  EXPECT_EQ(poly->GetNumberOfLines(), 0);
  auto* colours = vtkUnsignedCharArray::SafeDownCast(poly->GetPointData()->GetScalars());
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(colours->GetNumberOfTuples(), 3);
  // The array is flat with three components per point, so 2 * 3 + 2 is the blue value of the third
  // point.
  EXPECT_EQ(colours->GetValue(2 * 3 + 2), 30);
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetPointSize(), 3.0);
}

TEST(DataActors, TreeIsOnePolyLinePerCurveWithOneColourPerCell) {
  const std::vector<std::vector<Point5D>> curves = {{{0, 0, 0, 1, 0}, {1, 0, 0, 1, 0}, {2, 0, 0, 1, 0}},
                                                    {{1, 0, 0, 1, 0}, {1, 5, 0, 1, 0}}};
  auto actor = build_tree_actor(curves, tree_color(3));
  vtkPolyData* poly = poly_of(actor);
  ASSERT_NE(poly, nullptr);
  // 3 + 2 points: (1, 0, 0) lies on both curves and is stored once for each.
  EXPECT_EQ(poly->GetNumberOfPoints(), 5);
  ASSERT_EQ(poly->GetNumberOfLines(), 2);
  EXPECT_EQ(poly->GetCell(1)->GetNumberOfPoints(), 2);
  auto* colours = vtkUnsignedCharArray::SafeDownCast(poly->GetCellData()->GetScalars());
  ASSERT_NE(colours, nullptr);
  ASSERT_EQ(colours->GetNumberOfTuples(), 2);
  EXPECT_EQ(colours->GetValue(3 + 2), 238);  // palette entry 3 is (28, 134, 238)
  EXPECT_DOUBLE_EQ(actor->GetProperty()->GetLineWidth(), 2.0);
}

TEST(ViewColors, TreePaletteRepeatsEveryNineteenTrees) {
  EXPECT_EQ(tree_color(0), (Rgb8{0, 255, 255}));
  EXPECT_EQ(tree_color(18), (Rgb8{155, 48, 255}));
  EXPECT_EQ(tree_color(19), tree_color(0));
  // 45 - 2 * 19 = 7.
  EXPECT_EQ(tree_color(45), tree_color(7));
}

TEST(ViewColors, ShapeColourDependsOnlyOnThePointCountAndIsNeverDark) {
  EXPECT_EQ(random_shape_color(17), random_shape_color(17));
  std::set<Rgb8> distinct;
  for (std::size_t n = 0; n < 3000; ++n) {
    const Rgb8 c = random_shape_color(n);
    // A colour counts as too dark only when all three components are low at once, so a single
    // strong one is enough.
    EXPECT_FALSE(c[0] < 25 && c[1] < 25 && c[2] < 50) << n;
    EXPECT_TRUE(c[0] < 255 && c[1] < 255 && c[2] < 255) << n;
    distinct.insert(c);
  }
  EXPECT_GT(distinct.size(), 100u);
}

TEST(VolumeRamps, ColourRunsFromBlackAtLowToTheColourAtHighAndClamps) {
  auto colour = make_color_ramp(100, 500, display_color_rgb(Red));
  auto opacity = make_opacity_ramp(100, 500);
  const struct {
    double value;
    Rgb rgb;
    double opacity;
  } cases[] = {{0, {0, 0, 0}, 0.1}, {100, {0, 0, 0}, 0.1}, {300, {0.5, 0, 0}, 0.55}, {500, {1, 0, 0}, 1.0},
               {9000, {1, 0, 0}, 1.0}};
  for (const auto& c : cases) {
    double rgb[3];
    colour->GetColor(c.value, rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.rgb[i], 1e-6) << c.value;
    EXPECT_NEAR(opacity->GetValue(c.value), c.opacity, 1e-6) << c.value;
  }
}

TEST(VolumeRamps, EqualEndsGiveAStepNotAFullyLitVolume) {
  // By default VTK transfer functions keep one node per position. Two nodes at 1200 would collapse
  // into one, and its full value would then hold for the whole volume, so equal ends need a step.
  auto colour = make_color_ramp(1200, 1200, display_color_rgb(White));
  auto opacity = make_opacity_ramp(1200, 1200);
  double rgb[3];
  colour->GetColor(0, rgb);
  EXPECT_EQ(rgb[0], 0.0);
  EXPECT_NEAR(opacity->GetValue(0), 0.1, 1e-9);
  colour->GetColor(1200, rgb);
  EXPECT_EQ(rgb[0], 1.0);
  EXPECT_NEAR(opacity->GetValue(1200), 1.0, 1e-9);
}

} // namespace
