/*
 * Checks what a click in Shape mode picks. Picks are tracked per shape in click order and shown by
 * raising the actor's point size from 3 to 10. A click on an unpicked shape takes its whole group,
 * while a click on a picked one releases that shape alone.
 */
#include "view_editing_support.h"

namespace {

using ViewPickingTest = ViewEditingTest;

TEST_F(ViewPickingTest, ClickPicksTheWholeGroupAndAgainUnpicksOnlyTheHitShape) {
  show_scene();
  key(Qt::Key_H);
  ASSERT_EQ(view.m_interactMode, 8);
  auto a = cluster->m_shapes[0], b = cluster->m_shapes[1], c = cluster->m_shapes[2];

  click(20, 50);
  ASSERT_EQ(view.PickedShapes().size(), 2u);
  EXPECT_EQ(point_size(actor_of(a)), 10.0);
  EXPECT_EQ(point_size(actor_of(b)), 10.0);
  EXPECT_EQ(point_size(actor_of(c)), 3.0);

  click(20, 50);
  ASSERT_EQ(view.PickedShapes().size(), 1u);
  EXPECT_EQ(view.PickedShapes()[0].shape, b);
  EXPECT_EQ(point_size(actor_of(a)), 3.0);

  click(15, 80);  // a group of its own comes alone
  ASSERT_EQ(view.PickedShapes().size(), 2u);
  EXPECT_EQ(view.PickedShapes()[1].shape, c);
}

TEST_F(ViewPickingTest, TreeVolumeEmptySpaceAndDragsPickNothing) {
  show_scene();
  key(Qt::Key_H);
  click(20, 0);     // the tree's stem
  click(40, 32);    // the tube of the volume
  click(85, -20);   // nothing
  EXPECT_TRUE(view.PickedShapes().empty());

  double before[3];
  view.Camera3D()->GetPosition(before);
  // The drag starts on shape A, so a press handled as a click would pick it.
  drag(to_widget(20, 50, 16), to_widget(40, 70, 16));
  double after[3];
  view.VolumeRenderer()->GetActiveCamera()->GetPosition(after);
  EXPECT_TRUE(view.PickedShapes().empty());
  EXPECT_NE(std::vector<double>(before, before + 3), std::vector<double>(after, after + 3));  // it rotated
}

TEST_F(ViewPickingTest, ShapesShownInShapeModeArePickableOnlyAfterReentering) {
  key(Qt::Key_H);
  show_scene(false);
  click(20, 50);
  EXPECT_TRUE(view.PickedShapes().empty());
  // The first H leaves the mode and the second enters it again, which is when shapes already on
  // display become pickable.
  key(Qt::Key_H);
  key(Qt::Key_H);
  click(20, 50);
  EXPECT_EQ(view.PickedShapes().size(), 2u);
}

TEST_F(ViewPickingTest, APickShowsMoreLitPixelsOfItsColour) {
  show_scene();
  key(Qt::Key_H);
  const Rgb8 colour = random_shape_color(cluster->m_shapes[2]->m_points.size());
  const int before = pixels_of(colour);
  click(15, 80);
  // Points growing from 3 to 10 pixels widen a line of overlapping points about 3.3 times, and
  // separate points gain more, so a factor of 3 is a low bar.
  EXPECT_GT(pixels_of(colour), before * 3);
}

} // namespace
