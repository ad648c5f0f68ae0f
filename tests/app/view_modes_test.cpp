/*
 * Checks how the view widget changes modes through keys, context menu entries and direct toggle
 * calls. The key or entry that enters Shape or Point mode also leaves it, and leaving drops what
 * was picked there. The tests watch m_interactMode, where 1 is the normal mode, 3 goes with Choose
 * Point and 8 with Choose Shape, along with the menu texts and the printed lines.
 */
#include "view_editing_support.h"

namespace {

using ViewModesTest = ViewEditingTest;

// Drops blank texts so that only named entries are compared, still in menu order. It works on its
// own copy of the list.
QStringList entries(QStringList texts) {
  texts.removeAll(QString());
  return texts;
}

TEST_F(ViewModesTest, ContextMenuListsTheEntriesOfEachMode) {
  show_scene();
  const QStringList cameras = {"XY", "XZ", "YZ", "2DView"};
  EXPECT_EQ(entries(context_menu()),
            (cameras + QStringList{"Choose Shape   H", "Choose Point   P", "show all part", "Tracing"}));
  key(Qt::Key_P);
  EXPECT_EQ(entries(context_menu()), (cameras + QStringList{"Choose Point   P", "confirm", "cancel"}));
  key(Qt::Key_P);
  key(Qt::Key_H);
  EXPECT_EQ(entries(context_menu()),
            (cameras + QStringList{"Choose Shape   H", "Merge Shapes", "Delete the shape", "Hide Shapes", "Save Shapes"}));
  // Tree mode is switched on while Shape mode is active, and the shape entries must disappear with
  // it.
  view.ToggleTreeMode(true);
  EXPECT_EQ(entries(context_menu()), cameras);
}

TEST_F(ViewModesTest, MenuEntriesSwitchModes) {
  show_scene();
  context_menu("Choose Shape   H");
  EXPECT_EQ(view.m_interactMode, 8);
  context_menu("Choose Shape   H");
  EXPECT_EQ(view.m_interactMode, 1);
  context_menu("Choose Point   P");
  EXPECT_EQ(view.m_interactMode, 3);
  context_menu("Choose Point   P");
  EXPECT_EQ(view.m_interactMode, 1);
}

TEST_F(ViewModesTest, HTwiceRestoresPointSizesAndPTwiceRemovesTheMarker) {
  show_scene();
  key(Qt::Key_H);
  click(20, 50);
  ASSERT_EQ(view.PickedShapes().size(), 2u);
  key(Qt::Key_H);
  EXPECT_EQ(view.m_interactMode, 1);
  EXPECT_TRUE(view.PickedShapes().empty());
  // A pick enlarges the points of its actor, so a size of 3.0 on every actor shows that leaving
  // the mode undid the highlight as well as emptying the list.
  for (const auto& entry : view.ShapeActors()) EXPECT_EQ(point_size(entry.actor), 3.0);

  key(Qt::Key_P);
  click(20, 50);
  ASSERT_EQ(view.PickedPoints().size(), 1u);
  ASSERT_TRUE(in_renderer(view.ActorRenderer(), view.PickMarker()));
  key(Qt::Key_P);
  EXPECT_EQ(view.m_interactMode, 1);
  EXPECT_TRUE(view.PickedPoints().empty());
  EXPECT_FALSE(in_renderer(view.ActorRenderer(), view.PickMarker()));
}

TEST_F(ViewModesTest, LeavingTreeAndDrawModesPrintsTheirLines) {
  testing::internal::CaptureStdout();
  view.ToggleTreeMode(true);
  view.ToggleTreeMode(false);
  view.Toggle2DDraw(true);
  view.Toggle2DDraw(false);
  // The exact match also proves that entering either mode prints nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Exit Tree Mode!\nexit Draw mode.\n");
  EXPECT_EQ(view.m_interactMode, 1);
}

TEST_F(ViewModesTest, NormalModeClicksPickNothing) {
  show_scene();
  click(20, 50);
  EXPECT_TRUE(view.PickedShapes().empty());
  EXPECT_TRUE(view.PickedPoints().empty());
}

} // namespace
