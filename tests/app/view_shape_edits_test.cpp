/*
 * Tests the edits that change the cluster itself: cutting at marks, merging, deleting and, for
 * display only, hiding. Each edit has to keep several places in step, namely the cluster's shapes,
 * the view's entries, the renderer and the picker's list, so the tests look at them together.
 * Marks and picks are made by clicks in the matching mode before the key or menu entry that
 * applies the edit. A refused edit must leave the cluster as it was.
 */
#include "view_editing_support.h"

#include <vtkMapper.h>
#include <vtkPolyData.h>

#include "render/segment_prism.h"

namespace {

using ViewShapeEditsTest = ViewEditingTest;

TEST_F(ViewShapeEditsTest, ConfirmCutsTheMarkedShapeIntoLabelledPieces) {
  show_scene();
  const auto cut = cluster->m_shapes[0];  // A: x 10..30 at y 50
  cut->m_tag = "7shape";
  // The actor is looked up before the cut, because afterwards the shape has no entry and actor_of
  // returns null for it.
  vtkActor* cutActor = actor_of(cut);
  zoom_on(20, 50, 10);
  key(Qt::Key_P);
  click(20, 50);
  ASSERT_EQ(view.CellPicker()->GetActor(), cutActor);
  key(Qt::Key_Y);

  // The shape is gone from the cluster, the display, the scene and the picker.
  ASSERT_EQ(cluster->m_shapes.size(), 5u);
  EXPECT_EQ(std::count(cluster->m_shapes.begin(), cluster->m_shapes.end(), cut), 0);
  EXPECT_EQ(actor_of(cut), nullptr);
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), cutActor));
  EXPECT_EQ(view.CellPicker()->GetPickList()->IsItemPresent(cutActor), 0);

  ASSERT_EQ(view.ShapeColors().size(), 3u);
  ASSERT_EQ(view.ShapeActors().size(), 5u);
  std::size_t points = 0;
  for (int g = 0; g < 3; ++g) {
    const auto& piece = view.ShapeActors()[2 + g];
    EXPECT_EQ(piece.shape, cluster->m_shapes[2 + g]);
    // Labels start at 0 here and index ShapeColors, so label, colour and piece order have to
    // agree.
    EXPECT_EQ(piece.shape->m_groupId, g);
    EXPECT_EQ(piece.shape->m_tag, "7shape");
    EXPECT_EQ(view.ShapeColors()[g], random_shape_color(piece.shape->m_points.size()));
    EXPECT_TRUE(in_renderer(view.ActorRenderer(), piece.actor));
    points += piece.shape->m_points.size();
  }
  // A has 21 points, so the cut neither loses nor doubles one.
  EXPECT_EQ(points, 21u);
  EXPECT_EQ(view.ShapeActors()[3].shape->m_points.front().x, 10.0);  // the first end piece
  EXPECT_TRUE(view.PickedPoints().empty());
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), view.PickMarker()));

  // New pieces join the picker's list when the mode is entered again; the
  // next cut's labels follow on.
  click(25, 50);
  key(Qt::Key_Y);
  EXPECT_EQ(view.ShapeColors().size(), 3u);
  key(Qt::Key_P);
  key(Qt::Key_P);
  click(25, 50);  // the far end piece, x 23..30
  key(Qt::Key_Y);
  // This cut adds two pieces, not three: the near piece reaches back to the start at x 23, so
  // there is no end piece on that side. The new labels are 3 and 4.
  EXPECT_EQ(view.ShapeColors().size(), 5u);
  EXPECT_EQ(view.ShapeActors().back().shape->m_groupId, 4);
}

TEST_F(ViewShapeEditsTest, ConfirmWithTwoMarksOfDifferentZCutsInsideThePrismBounds) {
  cluster = std::make_shared<FiberShapeCluster>();
  auto rising = x_line(10, 21, 50);
  // The line climbs half a unit in z per point, from 10 at x 10 to 20 at x 30. That gives z 11.5
  // at x 13 and 14.5 at x 19, the spots clicked below.
  for (std::size_t i = 0; i < rising.size(); ++i) rising[i].z = 10.0 + 0.5 * static_cast<double>(i);
  cluster->AddShape(rising);
  view.ShowShapes(cluster);
  zoom_on(16, 50, 10);
  key(Qt::Key_P);
  click(13, 50, 11.5);
  click(19, 50, 14.5);
  ASSERT_EQ(view.PickedPoints().size(), 2u);
  // Copied before the confirm, which clears the picked points. The expected prism has to come from
  // the same marks that the cut uses.
  const auto marks = view.PickedPoints();
  ASSERT_NE(marks[0][2], marks[1][2]);
  const SegmentPrism prism = segment_prism(marks[0], marks[1]);
  key(Qt::Key_Y);

  ASSERT_EQ(view.ShapeActors().size(), 3u);  // near piece and the two ends
  const auto& nearPiece = view.ShapeActors()[0].shape->m_points;
  ASSERT_FALSE(nearPiece.empty());
  for (const Point5D& p : nearPiece) {
    const double at[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      // The check uses the axis-aligned box around the prism's corners. For a tilted prism that
      // box is larger than the prism, so this bounds the near piece without pinning its exact
      // shape.
      double lo = prism.corners[0][k], hi = lo;
      for (const Vec3& c : prism.corners) lo = std::min(lo, c[k]), hi = std::max(hi, c[k]);
      EXPECT_GE(at[k], lo);
      EXPECT_LE(at[k], hi);
    }
  }
}

TEST_F(ViewShapeEditsTest, ConfirmRefusesAHugeGridWithAWarningAndChangesNothing) {
  cluster = std::make_shared<FiberShapeCluster>();
  auto points = x_line(10, 21, 50);
  // One far point stretches the shape to about 2e9 units in both x and y, so a grid over its
  // extent would have to cover an area near 4e18.
  points.push_back({2e9, 2e9, 16, 0, 0});
  cluster->AddShape(points);
  view.ShowShapes(cluster);
  view.ResetView(false);
  key(Qt::Key_P);
  click(20, 50);
  ASSERT_EQ(view.PickedPoints().size(), 1u);
  key(Qt::Key_Y);
  EXPECT_EQ(warnings.titles, QStringList{"Message"});
  EXPECT_EQ(cluster->m_shapes.size(), 1u);
  // All 22 points, the 21 of the line and the far one, are still there after the refusal.
  EXPECT_EQ(cluster->m_shapes[0]->m_points.size(), 22u);
}

TEST_F(ViewShapeEditsTest, MergeJoinsThreePicksInPickOrder) {
  show_scene();
  const auto a = cluster->m_shapes[0], b = cluster->m_shapes[1], c = cluster->m_shapes[2];
  key(Qt::Key_H);
  click(15, 80);  // C alone, then A with B
  click(20, 50);
  ASSERT_EQ(view.PickedShapes().size(), 3u);
  key(Qt::Key_M);
  ASSERT_EQ(cluster->m_shapes.size(), 1u);
  // The first pick survives and takes the points of the others, so C stays although A came before
  // it in the cluster.
  EXPECT_EQ(cluster->m_shapes[0], c);
  ASSERT_EQ(c->m_points.size(), 11u + 21u + 13u);
  // C fills indices 0 to 10 and A fills 11 to 31, so B starts at 11 + 21 = 32.
  EXPECT_EQ(c->m_points[11].x, 10.0);  // A follows C
  EXPECT_EQ(c->m_points[11].y, 50.0);
  EXPECT_EQ(c->m_points[32].x, 42.0);  // then B
  ASSERT_EQ(view.ShapeActors().size(), 1u);
  vtkActor* merged = view.ShapeActors()[0].actor;
  EXPECT_EQ(vtkPolyData::SafeDownCast(merged->GetMapper()->GetInput())->GetNumberOfPoints(), 45);
  EXPECT_EQ(point_size(merged), 3.0);
  EXPECT_TRUE(view.PickedShapes().empty());
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), actor_of(a)));
  // The points were moved out of A and B, so anyone still holding those shapes finds them empty.
  EXPECT_TRUE(a->m_points.empty() && b->m_points.empty());
}

TEST_F(ViewShapeEditsTest, MergeNeedsTwoPicks) {
  show_scene();
  key(Qt::Key_H);
  click(15, 80);
  testing::internal::CaptureStdout();
  context_menu("Merge Shapes");
  // Searches for the message instead of comparing the whole output, so other printed text does not
  // matter. The single pick stays picked.
  EXPECT_NE(testing::internal::GetCapturedStdout().find("please choose two tree to merge.\n"), std::string::npos);
  EXPECT_EQ(cluster->m_shapes.size(), 3u);
  EXPECT_EQ(view.PickedShapes().size(), 1u);
}

TEST_F(ViewShapeEditsTest, DeleteRemovesThePicksEverywhere) {
  show_scene();
  const auto a = cluster->m_shapes[0];
  vtkActor* aActor = actor_of(a);
  key(Qt::Key_H);
  click(20, 50);
  context_menu("Delete the shape");
  ASSERT_EQ(cluster->m_shapes.size(), 1u);
  // One click picked A together with B, so both go and only C, with group -1, remains.
  EXPECT_EQ(cluster->m_shapes[0]->m_groupId, -1);
  EXPECT_EQ(view.ShapeActors().size(), 1u);
  EXPECT_TRUE(view.PickedShapes().empty());
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), aActor));
  EXPECT_EQ(view.CellPicker()->GetPickList()->IsItemPresent(aActor), 0);
}

TEST_F(ViewShapeEditsTest, HideShapesClearsThemFromTheFrameAtOnce) {
  show_scene();
  const Rgb8 colour = random_shape_color(cluster->m_shapes[2]->m_points.size());
  key(Qt::Key_H);
  ASSERT_GT(pixels_of(colour), 5);
  context_menu("Hide Shapes");
  EXPECT_TRUE(view.HideShapesAction()->isChecked());
  // No pixel of C's colour may be left right after the menu entry, and choosing the entry once
  // more brings the shape back.
  EXPECT_EQ(pixels_of(colour), 0);
  context_menu("Hide Shapes");
  EXPECT_GT(pixels_of(colour), 5);
}

} // namespace
