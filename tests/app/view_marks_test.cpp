/*
 * Drives the view widget with keys and clicks, then checks the marks of Point mode both as state
 * (picked points, actors in the renderer) and as orange pixels in a grabbed frame. The first mark
 * shows as a marker, and a second one swaps it for a box between the two. The fixture converts
 * scene coordinates to widget pixels before counting, so the counts hold for the camera in use at
 * that moment.
 */
#include "view_editing_support.h"

#include <vtkMapper.h>
#include <vtkPolyData.h>

namespace {

// Orange of the marks over the black background, half transparent.
bool orange(QRgb p) { return qRed(p) > 60 && qRed(p) > qGreen(p) + 15 && qGreen(p) > qBlue(p) + 15; }

class ViewMarksTest : public ViewEditingTest {
protected:
  // Orange pixels over shape A between x0 and x1, within 3 units of its line.
  int orange_between(double x0, double x1) { return orange_in(to_widget(x0, 53, 16), to_widget(x1, 47, 16)); }
  // The rows may come in either order, because a larger scene y can lie higher on the screen. The
  // columns may not: with from.x() beyond to.x() the count is 0.
  int orange_in(QPoint from, QPoint to) {
    const QImage image = view.grabFramebuffer();
    int count = 0;
    for (int y = std::min(from.y(), to.y()); y <= std::max(from.y(), to.y()); ++y)
      for (int x = from.x(); x <= to.x(); ++x) count += orange(image.pixel(x, y)) ? 1 : 0;
    return count;
  }
};

TEST_F(ViewMarksTest, SphereThenPrismAndAThirdMarkAddsNothing) {
  show_scene();
  key(Qt::Key_P);
  click(12, 50);
  ASSERT_EQ(view.PickedPoints().size(), 1u);
  ASSERT_TRUE(view.PickMarker());
  EXPECT_TRUE(in_renderer(view.ActorRenderer(), view.PickMarker()));

  click(28, 50);
  ASSERT_EQ(view.PickedPoints().size(), 2u);
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), view.PickMarker()));
  ASSERT_TRUE(view.SegmentBox());
  EXPECT_TRUE(in_renderer(view.ActorRenderer(), view.SegmentBox()));
  auto* box = vtkPolyData::SafeDownCast(view.SegmentBox()->GetMapper()->GetInput());
  EXPECT_EQ(box->GetNumberOfPoints(), 8);
  EXPECT_EQ(box->GetNumberOfPolys(), 6);

  // The strip from x 16 to 24 lies well inside the marks at 12 and 28, so its orange comes from
  // the body of the box.
  EXPECT_GT(orange_between(16, 24), 40);

  click(20, 50);
  EXPECT_EQ(view.PickedPoints().size(), 2u);
}

TEST_F(ViewMarksTest, ASecondMarkOnTheFirstIsNotTaken) {
  show_scene();
  key(Qt::Key_P);
  click(20, 50);
  click(20, 50);
  EXPECT_EQ(view.PickedPoints().size(), 1u);
  EXPECT_TRUE(in_renderer(view.ActorRenderer(), view.PickMarker()));
}

TEST_F(ViewMarksTest, NAndCancelRemoveTheMarksAtOnce) {
  show_scene();
  key(Qt::Key_P);
  click(20, 50);
  // N drops the marks but leaves Point mode on, so the next clicks mark again without another P.
  key(Qt::Key_N);
  EXPECT_TRUE(view.PickedPoints().empty());
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), view.PickMarker()));

  click(12, 50);
  click(28, 50);
  const QPoint from = to_widget(16, 53, 16), to = to_widget(24, 47, 16);
  ASSERT_GT(orange_in(from, to), 40);
  context_menu("cancel");
  EXPECT_TRUE(view.PickedPoints().empty());
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), view.SegmentBox()));
  EXPECT_EQ(orange_in(from, to), 0);  // gone from the frame without a further render
}

} // namespace
