/*
 * Covers shapes shown part by part: how they get their colours, and how a part is switched off and
 * brought back. A part is addressed by the number in its shapes' tag, so "3shape" answers to 3.
 * Switching it off moves its entries from ShapeActors to PreservedShapes, and showing it again
 * moves the same actors back to the end of the list. RemoveAll empties the preserved entries too.
 */
#include "view_editing_support.h"

#include <vtkDataArray.h>
#include <vtkMapper.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

namespace {

using ViewPartShapesTest = ViewEditingTest;

// Reads the colour of the first point only, from point scalars that must have three components to
// fill rgb.
Rgb8 colour_of(vtkActor* actor) {
  auto* poly = vtkPolyData::SafeDownCast(actor->GetMapper()->GetInput());
  double rgb[3];
  poly->GetPointData()->GetScalars()->GetTuple(0, rgb);
  return {static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]), static_cast<unsigned char>(rgb[2])};
}

// Makes two shapes of 3 and 4 points, so a colour derived from the point count tells them apart.
// Group 1 is a valid index into the tests' tables and group 5 is not.
std::shared_ptr<FiberShapeCluster> part_cluster(const std::string& tag) {
  auto cluster = std::make_shared<FiberShapeCluster>();
  cluster->AddShape(x_line(10, 3, 50));
  cluster->AddShape(x_line(10, 4, 60));
  cluster->m_shapes[0]->m_groupId = 1;
  cluster->m_shapes[1]->m_groupId = 5;  // outside a table of two
  for (auto& shape : cluster->m_shapes) shape->m_tag = tag;
  return cluster;
}

TEST_F(ViewPartShapesTest, ColoursComeFromTheTableOrTheSizeSeededRule) {
  const std::vector<Rgb8> table = {{1, 2, 3}, {200, 100, 50}};
  view.ShowPartShapes(part_cluster("3shape"), &table);
  ASSERT_EQ(view.ShapeActors().size(), 2u);
  // Group 1 selects table entry 1. The second shape's group 5 is past the end, so its colour falls
  // back to the rule seeded by its 4 points.
  EXPECT_EQ(colour_of(view.ShapeActors()[0].actor), (Rgb8{200, 100, 50}));
  EXPECT_EQ(colour_of(view.ShapeActors()[1].actor), random_shape_color(4));  // short table

  view.ShowPartShapes(part_cluster("4shape"), nullptr);
  // The second call appends its actors after the first two, which puts its 3-point shape at index
  // 2.
  EXPECT_EQ(colour_of(view.ShapeActors()[2].actor), random_shape_color(3));

  testing::internal::CaptureStdout();
  view.ShowPartShapes(nullptr, &table);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "empty .\n");
}

TEST_F(ViewPartShapesTest, PartOffAndBackKeepsItsActorsAndColoursAtTheEnd) {
  const std::vector<Rgb8> table = {{1, 2, 3}, {200, 100, 50}};
  view.ShowPartShapes(part_cluster("3shape"), &table);
  view.ShowPartShapes(part_cluster("4shape"), &table);
  // This is a copy of the list, so the old order and actors can still be compared after the view
  // has rearranged its own.
  const std::vector<NeuroGLWidget::ShapeEntry> before = view.ShapeActors();
  QSignalSpy preserved(&view, &NeuroGLWidget::shape_preserved_signal);

  view.Removepart_slot(3);
  ASSERT_EQ(preserved.count(), 1);
  EXPECT_EQ(preserved[0][0].toInt(), 3);
  ASSERT_EQ(view.ShapeActors().size(), 2u);
  ASSERT_EQ(view.PreservedShapes().size(), 2u);
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), before[0].actor));

  view.ShowPreservedPartShapes(3);
  ASSERT_EQ(view.ShapeActors().size(), 4u);
  EXPECT_TRUE(view.PreservedShapes().empty());
  EXPECT_EQ(view.ShapeActors()[2].actor, before[0].actor);
  EXPECT_EQ(view.ShapeActors()[3].actor, before[1].actor);
  EXPECT_EQ(colour_of(view.ShapeActors()[2].actor), (Rgb8{200, 100, 50}));
  EXPECT_TRUE(in_renderer(view.ActorRenderer(), before[0].actor));
}

TEST_F(ViewPartShapesTest, ClearingForgetsKeptPartShapesSoNothingIsSaved) {
  view.ShowPartShapes(part_cluster("3shape"), nullptr);
  view.Removepart_slot(3);
  ASSERT_EQ(view.PreservedShapes().size(), 2u);
  view.RemoveAll();
  EXPECT_TRUE(view.PreservedShapes().empty());
  EXPECT_FALSE(view.m_partShapesShown);

  TempFolder folder;
  // A usable file name is ready, so the empty folder at the end is due to the lack of shapes and
  // not to a cancelled dialog.
  saveName = QString::fromStdString(folder.file("s.swc"));
  key(Qt::Key_H);
  view.SaveShapes();
  EXPECT_EQ(warnings.texts, QStringList{"No shapes are on display: nothing was saved."});
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(ViewPartShapesTest, ShowAllPartEntryAsksForEveryPart) {
  QSignalSpy all(&view, &NeuroGLWidget::allshapeshow);
  context_menu("show all part");
  EXPECT_EQ(all.count(), 1);
}

} // namespace
