// The view's camera entries ("XY", "XZ", "YZ", "2DView") in the real window
// with only shapes on display, far from the origin: the shapes must stay on
// screen after each of them.
#include "app/morvane.h"

#include <fstream>

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QTest>
#include <vtkDataArray.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "app/neuro_gl_widget.h"
#include "app_test_support.h"
#include "gui_test_support/screen_shots.h"

namespace {

class ViewCameraResetsTest : public ::testing::Test {
protected:
  // Waits until the window is exposed, so that frames can be grabbed from it. The check is an
  // EXPECT because a fatal assertion cannot return from a constructor.
  ViewCameraResetsTest() {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }

  // One shape: a block of points around (315, 315, 115), one SWC chain.
  void show_shape_block() {
    // Four z levels of 11 by 11 points give 484 lines. The first is "1 0 300 300 100 1 -1", the
    // second "2 0 303 300 100 1 1": each later point names the one before it as parent, which
    // keeps the block a single chain.
    const std::string path = folder.file("block.swc");
    std::ofstream out(path);
    int id = 0;
    for (int z = 100; z <= 130; z += 10)
      for (int y = 300; y <= 330; y += 3)
        for (int x = 300; x <= 330; x += 3) {
          ++id;
          out << id << " 0 " << x << " " << y << " " << z << " 1 " << (id == 1 ? -1 : id - 1) << "\n";
        }
    // Flushes the file before the window reads it.
    out.close();
    window.DisplayShape_slot(QString::fromStdString(path));
    // Guards the index below; on failure only this helper returns and colour stays 0.
    ASSERT_EQ(view()->ShapeActors().size(), 1u);
    auto* data = vtkPolyData::SafeDownCast(view()->ShapeActors()[0].actor->GetMapper()->GetInput());
    ASSERT_NE(data, nullptr);
    // The reference colour comes from the first point's scalars, so the pixel count follows
    // whatever colour the view gave the shape.
    double rgb[3];
    data->GetPointData()->GetScalars()->GetTuple(0, rgb);
    colour = qRgb(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]), static_cast<int>(rgb[2]));
  }

  NeuroGLWidget* view() const { return window.View(); }
  // Gives the first action with this text at any depth below the view, or null when there is none.
  QAction* entry(const QString& text) const {
    for (QAction* action : view()->findChildren<QAction*>())
      if (action->text() == text) return action;
    return nullptr;
  }
  // Pixels of the shape's colour in the view's frame.
  int shape_pixels(const std::string& shot) const {
    const QImage image = view()->grabFramebuffer();
    save_image_shot(image, shot);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        // Each channel may differ by up to 12: a reference value of 200 accepts 188 to 212.
        count += std::abs(qRed(p) - qRed(colour)) <= 12 && std::abs(qGreen(p) - qGreen(colour)) <= 12 &&
                         std::abs(qBlue(p) - qBlue(colour)) <= 12
                     ? 1
                     : 0;
      }
    return count;
  }

  TempFolder folder;
  CapturedWarnings warnings;
  Morvane window;
  // Set by show_shape_block, which must run before shape_pixels; otherwise near-black pixels would
  // be counted.
  QRgb colour = 0;
};

TEST_F(ViewCameraResetsTest, ShapesAloneStayOnScreenAfterEveryCameraEntry) {
  show_shape_block();
  // Baseline: the shape has to be visible before a camera entry can be blamed for losing it.
  ASSERT_GT(shape_pixels("view_shapes_shown"), 100);
  for (const char* text : {"XY", "XZ", "YZ"}) {
    SCOPED_TRACE(text);
    QAction* action = entry(text);
    ASSERT_NE(action, nullptr);
    action->trigger();
    EXPECT_GT(shape_pixels(std::string("view_shapes_") + text), 100);
  }
  QAction* view2D = entry("2DView");
  ASSERT_NE(view2D, nullptr);
  view2D->trigger();
  EXPECT_TRUE(view()->Is2DView());
  EXPECT_GT(shape_pixels("view_shapes_2d"), 100);
  // Must not leave 2D mode, since the next trigger of the 2DView toggle is expected to switch back
  // to 3D.
  entry("XY")->trigger();  // in 2D: the 2D camera again
  EXPECT_GT(shape_pixels("view_shapes_2d_xy"), 100);
  view2D->trigger();
  EXPECT_FALSE(view()->Is2DView());
  EXPECT_GT(shape_pixels("view_shapes_back_to_3d"), 100);
  save_screen_shot("view_shapes_window");
}

} // namespace
