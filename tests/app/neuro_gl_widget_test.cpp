/*
 * Drives the 3D view with small generated volumes and hand-made trees and shapes, and checks both
 * its records and what it draws. Volumes go through the fixture's show(), which fills the shared
 * pack before the view draws, and several tests then read pixels of the rendered frame. Others
 * compare the lists of volumes, outlines, trees and shapes with the VTK renderers, because a
 * removal has to reach both. The remaining ones cover the cameras, the window layout and the
 * refusal of empty images.
 */
#include "app/neuro_gl_widget.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <vtkActorCollection.h>
#include <vtkImageData.h>
#include <vtkRenderWindow.h>
#include <vtkRendererCollection.h>
#include <vtkVolumeCollection.h>
#include <vtkVolumeProperty.h>
#include <vtkColorTransferFunction.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>

#include "app_test_support.h"

namespace {

class NeuroGLWidgetTest : public ::testing::Test {
protected:
  // The pack is handed over before the view is shown, and the wait makes sure there is a window to
  // render into. EXPECT is used because ASSERT cannot return from a constructor.
  NeuroGLWidgetTest() : pack(std::make_shared<ParamPack>()) {
    view.m_paramPack = pack;
    view.resize(300, 300);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
  }

  // Shows a volume as the window does: its record first, then the drawing.
  std::shared_ptr<VolumeU16> show(const std::string& name) {
    ImageRecord record;
    record.m_volume = tube_volume(name);
    pack->m_images.push_back(record);
    view.ShowVolume(record.m_volume);
    return record.m_volume;
  }

  QImage frame() { return view.grabFramebuffer(); }

  // IsItemPresent gives a position counted from 1, and 0 when the actor is not there.
  static bool contains(vtkActorCollection* actors, vtkActor* actor) { return actors->IsItemPresent(actor) != 0; }

  std::shared_ptr<ParamPack> pack;
  NeuroGLWidget view;
  CapturedWarnings warnings;
};

TEST_F(NeuroGLWidgetTest, TubeProjectsBrightOnADarkBackground) {
  show("/data/tube.tif");
  const QImage image = frame();
  ASSERT_FALSE(image.isNull());
  const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
  EXPECT_GT(qGray(centre), 200);
  EXPECT_LT(qGray(image.pixel(image.width() / 2, image.height() / 4)), 40);  // inside the volume, off the tube
  EXPECT_LT(qGray(image.pixel(5, 5)), 40);                                   // outside the volume
  EXPECT_EQ(view.m_imageSize, (std::array<int, 3>{64, 64, 32}));
}

TEST_F(NeuroGLWidgetTest, BrightnessAndColourChangesReachTheFrameAndKeepEachOther) {
  show("/data/tube.tif");
  // Pixel (150, 150) is the middle of the 300 by 300 view, where the tube runs. The frame is still
  // grey here, so its red value serves as the brightness before the change.
  const QRgb before = frame().pixel(150, 150);

  view.changeVolumeColor_slot("/data/tube.tif", Red);
  QRgb now = frame().pixel(150, 150);
  EXPECT_GT(qRed(now), 200);
  EXPECT_LT(qGreen(now), 40);

  pack->m_displayHigh = 20000;  // the tube now reaches only 15 % of the ramp
  view.UpdateVolumeOpac_Slot();
  now = frame().pixel(150, 150);
  // Widening the range must darken the tube without undoing the red set before it.
  EXPECT_LT(qRed(now), qRed(before) - 60);
  EXPECT_LT(qGreen(now), 40);  // still red

  double rgb[3];
  view.Volumes()[0].prop->GetProperty()->GetRGBTransferFunction(0)->GetColor(0, rgb);
  EXPECT_EQ(rgb[0], 0.0);  // the ramp starts black at the low end
}

TEST_F(NeuroGLWidgetTest, RemovingAnImageShownTwiceRemovesEveryDrawing) {
  show("/data/tube.tif");
  // The same file shown twice gives two drawings. Removal goes by file name, so one call must take
  // both away together with their outlines.
  show("/data/tube.tif");
  show("/data/other.tif");
  ASSERT_EQ(view.Volumes().size(), 3u);
  ASSERT_EQ(view.Outlines().size(), 3u);
  // Taken before the removal, to prove that the outline left at index 0 is that of the other file
  // and not merely one of the three.
  vtkActor* otherOutline = view.Outlines()[2].actor;

  view.RemoveImage_slot("/data/tube.tif");
  ASSERT_EQ(view.Volumes().size(), 1u);
  EXPECT_EQ(view.Volumes()[0].volume->m_fileName, "/data/other.tif");
  EXPECT_EQ(view.VolumeRenderer()->GetVolumes()->GetNumberOfItems(), 1);
  EXPECT_EQ(view.Outlines()[0].actor, otherOutline);

  view.RemoveImage_slot("/data/none.tif");
  EXPECT_EQ(view.Volumes().size(), 1u);

  view.RemoveImage_slot("/data/other.tif");
  EXPECT_LT(qGray(frame().pixel(150, 150)), 40);  // gone from the screen at once
}

TEST_F(NeuroGLWidgetTest, NullOrVoxelLessVolumesAreRefusedWithAWarning) {
  view.ShowVolume(nullptr);
  view.ShowVolume(std::make_shared<VolumeU16>());
  ImageRecord empty;
  // Three ways to have nothing to draw: a null pointer, a volume without voxels and a record that
  // was never filled. Each gives one warning.
  view.UpdateVolumeScale(empty);
  EXPECT_EQ(warnings.titles, QStringList({"NULL Image", "NULL Image", "NULL Image"}));
  EXPECT_EQ(warnings.texts.value(0), "this image is null");
  EXPECT_TRUE(view.Volumes().empty());
}

TEST_F(NeuroGLWidgetTest, ScaleChangeReimportsWithTheNewSpacingAndKeepsTheColour) {
  auto volume = show("/data/tube.tif");
  view.changeVolumeColor_slot("/data/tube.tif", Green);
  pack->m_images[0].m_color = Green;
  volume->m_zRes = 2.0;
  view.UpdateVolumeScale(pack->m_images[0]);

  // The volume must be replaced and not added a second time, so the count stays at 1.
  ASSERT_EQ(view.Volumes().size(), 1u);
  double bounds[6];
  view.Volumes()[0].prop->GetBounds(bounds);
  EXPECT_NEAR(bounds[5], 62.0, 1e-6);  // (32 - 1) slices of 2
  EXPECT_EQ(view.Volumes()[0].colour, static_cast<int>(Green));
  const QRgb centre = frame().pixel(150, 150);
  EXPECT_GT(qGreen(centre), qRed(centre));
}

TEST_F(NeuroGLWidgetTest, ClearedViewTakesColourChangesForAFileShownAgain) {
  show("/data/tube.tif");
  view.RemoveAll();
  EXPECT_TRUE(view.Volumes().empty());
  EXPECT_EQ(view.VolumeRenderer()->GetVolumes()->GetNumberOfItems(), 0);
  show("/data/tube.tif");
  // The name must lead to the new drawing and not to the one that was cleared.
  view.changeVolumeColor_slot("/data/tube.tif", Blue);
  EXPECT_EQ(view.Volumes()[0].colour, static_cast<int>(Blue));
}

TEST_F(NeuroGLWidgetTest, CameraIsParallelSharedAndCentredOnTheLargestImage) {
  show("/data/tube.tif");
  vtkCamera* camera = view.VolumeRenderer()->GetActiveCamera();
  EXPECT_EQ(camera, view.ActorRenderer()->GetActiveCamera());
  EXPECT_TRUE(camera->GetParallelProjection());
  double focal[3];
  camera->GetFocalPoint(focal);
  // The focal point is half the image size on each axis: 64, 64 and 32 give 32, 32 and 16.
  EXPECT_DOUBLE_EQ(focal[0], 32.0);
  EXPECT_DOUBLE_EQ(focal[1], 32.0);
  EXPECT_DOUBLE_EQ(focal[2], 16.0);
  EXPECT_DOUBLE_EQ(camera->GetParallelScale(), 62.0);

  view.YZReset_Slot();
  // Resetting the view must leave both renderers on one camera, or trees and volumes would drift
  // apart when it moves.
  EXPECT_EQ(view.VolumeRenderer()->GetActiveCamera(), view.ActorRenderer()->GetActiveCamera());
  EXPECT_TRUE(view.VolumeRenderer()->GetActiveCamera()->GetParallelProjection());
}

TEST_F(NeuroGLWidgetTest, TreeIsAPolyLineActorRedrawnInPlaceAndRemovedByFile) {
  auto tree = std::make_shared<NeuronTree>();
  tree->m_fileName = "/data/y.swc";
  // Two curves that meet at (30, 10, 10). Each becomes one line of the poly data, hence the count
  // of 2.
  tree->m_curves = {{{10, 10, 10, 1, 0}, {30, 10, 10, 1, 0}}, {{30, 10, 10, 1, 0}, {40, 20, 10, 1, 0}}};
  view.ShowTrees(tree);
  // Showing the same tree object again updates its actor. A second object with the same file name
  // gets an entry of its own, yet removal by file name takes both.
  view.ShowTrees(tree);
  ASSERT_EQ(view.Trees().size(), 1u);
  vtkActor* actor = view.Trees()[0].actor;
  EXPECT_TRUE(contains(view.ActorRenderer()->GetActors(), actor));
  EXPECT_EQ(vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput())->GetNumberOfLines(), 2);

  auto again = std::make_shared<NeuronTree>();  // the same file read a second time
  again->m_fileName = tree->m_fileName;
  again->m_curves = tree->m_curves;
  view.ShowTrees(again);
  ASSERT_EQ(view.Trees().size(), 2u);

  view.RemoveTree_slot("/data/y.swc");
  EXPECT_TRUE(view.Trees().empty());
  EXPECT_FALSE(contains(view.ActorRenderer()->GetActors(), actor));
}

TEST_F(NeuroGLWidgetTest, ShapesAreDrawnAsPointCloudsAndAllRemovedTogether) {
  auto cluster = std::make_shared<FiberShapeCluster>();
  cluster->AddShape({{1, 1, 1, 0, 0}, {2, 2, 2, 0, 0}});
  cluster->AddShape({{5, 5, 5, 0, 0}, {6, 6, 6, 0, 0}, {7, 7, 7, 0, 0}});
  view.ShowShapes(cluster);
  ASSERT_EQ(view.ShapeActors().size(), 2u);
  vtkActor* first = view.ShapeActors()[0].actor;
  EXPECT_TRUE(contains(view.ActorRenderer()->GetActors(), first));

  view.ToggleTreesVisible(false);
  // Hiding takes the actor out of the renderer, and showing puts the same actor back.
  EXPECT_FALSE(contains(view.ActorRenderer()->GetActors(), first));
  view.ToggleTreesVisible(true);
  EXPECT_TRUE(contains(view.ActorRenderer()->GetActors(), first));

  // The path does not select anything: all shapes go, whatever it says.
  view.RemoveShape_slot("any path");
  EXPECT_TRUE(view.ShapeActors().empty());
  EXPECT_FALSE(contains(view.ActorRenderer()->GetActors(), first));
}

TEST_F(NeuroGLWidgetTest, WindowLayoutSwitchesOnlyBetweenOneAndTwo) {
  vtkRenderWindow* window = view.renderWindow();
  // The later counts are compared with this one, so the test does not depend on how many renderers
  // the view starts with.
  const int start = window->GetRenderers()->GetNumberOfItems();
  view.SetWindowLayout(1);
  // 3 is not a layout and must leave the current one untouched.
  view.SetWindowLayout(3);
  EXPECT_EQ(view.m_windowLayout, 1);
  EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), start);

  view.SetWindowLayout(2);
  EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), start + 2);
  double viewport[4];
  view.VolumeRenderer()->GetViewport(viewport);
  // Index 2 is the right edge of the viewport: 0.5 while two windows share the width, 1.0 when one
  // fills it.
  EXPECT_DOUBLE_EQ(viewport[2], 0.5);

  view.SetWindowLayout(1);
  EXPECT_EQ(window->GetRenderers()->GetNumberOfItems(), start);
  view.VolumeRenderer()->GetViewport(viewport);
  EXPECT_DOUBLE_EQ(viewport[2], 1.0);
}

TEST_F(NeuroGLWidgetTest, TwoDSwitchUsesTheTwoDCameraAndTellsTheStyle) {
  view.Toggle2D3DView(true);
  EXPECT_TRUE(view.Is2DView());
  vtkCamera* flat = view.VolumeRenderer()->GetActiveCamera();
  EXPECT_NE(flat, view.Camera3D());
  EXPECT_TRUE(flat->GetParallelProjection());
  view.Toggle2D3DView(false);
  // Going back must restore the very camera used before, not a new one, so the user's 3D view is
  // kept.
  EXPECT_EQ(view.VolumeRenderer()->GetActiveCamera(), view.Camera3D());
}

} // namespace
