/*
 * Works the file list as a user would: a context menu is opened on an item, one of its actions is
 * triggered, and the tests compare child items, emitted signals and the row bookkeeping. A display
 * action adds a child under the file's row and emits a request with the row's path; a removal
 * takes children out and emits the matching request. Child items and bookkeeping must agree after
 * each step, including refused displays, deleted rows and a cleared list. The shape view differs
 * from volumes and trees in that one row at most holds it.
 */
#include "dialogs/data_tree_widget.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTreeWidgetItem>

#include "dialog_test_support.h"

namespace {

// Google Test builds a new fixture for each test, so each one starts with rows 0 to 2 as a.tif,
// b.swc and c.swc, without children.
class DataTreeWidgetTest : public ::testing::Test {
protected:
  DataTreeWidgetTest() {
    list.setColumnCount(1);
    // Names and paths are paired by position: the name becomes the row's text and the path its
    // tool tip, which the signals later carry.
    list.AddTopLevelRows({"a.tif", "b.swc", "c.swc"}, {"/data/a.tif", "/data/b.swc", "/other/c.swc"});
    list.show();
  }

  // Looks the item up by its present position. After a row is deleted, the same index names the
  // file that moved up.
  QTreeWidgetItem* row(int i) { return list.topLevelItem(i); }

  // Chooses a context-menu entry on an item, as the user does.
  void choose(QTreeWidgetItem* item, QAction* action) {
    // Makes the item current and lets the menu open and close again. The action is then triggered
    // directly, so this does not check that the menu offered it; the entries test does that.
    open_context_menu(list, item);
    action->trigger();
  }

  // Lists the direct children in their order, which is the order in which they were added.
  static QStringList child_texts(QTreeWidgetItem* item) {
    QStringList texts;
    for (int i = 0; i < item->childCount(); ++i) texts << item->child(i)->text(0);
    return texts;
  }

  DataTreeWidget list;
};

TEST_F(DataTreeWidgetTest, FileRowsShowTheNameAndKeepTheFullPathAsToolTip) {
  ASSERT_EQ(list.topLevelItemCount(), 3);
  EXPECT_EQ(row(0)->text(0), "a.tif");
  EXPECT_EQ(row(0)->toolTip(0), "/data/a.tif");
  EXPECT_EQ(row(2)->text(0), "c.swc");
  EXPECT_EQ(row(2)->toolTip(0), "/other/c.swc");
  // Three rows exist already and the call still returns 1, so the result is not the new total.
  EXPECT_EQ(list.AddTopLevelRows({"d.tif"}, {"/d.tif"}), 1);
}

TEST_F(DataTreeWidgetTest, ContextMenuEntriesDependOnTheExactSuffixOrChildText) {
  // These become rows 3 to 5 and must open no menu: ".TIF" and ".tiff" do not count as ".tif".
  list.AddTopLevelRows({"upper.TIF", "long.tiff", "notes.txt"}, {"/u.TIF", "/l.tiff", "/n.txt"});
  // The children have to exist before the table below is built, because it stores pointers to
  // them.
  choose(row(0), list.m_displayVolumeAction);
  choose(row(1), list.m_shapeViewAction);
  choose(row(1), list.m_treeViewAction);

  const struct {
    QTreeWidgetItem* item;
    QStringList entries;
  } cases[] = {
      {row(0), {"Display_Volume", "Segmentation", "Reconstruction", "Deleteimg"}},
      {row(1), {"Shape View", "Tree View", "Deleteimg"}},
      {row(3), {}},
      {row(4), {}},
      {row(5), {}},
      {row(0)->child(0), {"Remove", "Change Color"}},
      {row(1)->child(0), {"Remove"}},
      {row(1)->child(1), {"Remove"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(open_context_menu(list, c.item), c.entries) << c.item->text(0).toStdString();
  }
}

TEST_F(DataTreeWidgetTest, DisplayRequestsAddOneChildEachAndCarryThePath) {
  QSignalSpy images(&list, &DataTreeWidget::DisplayImage_signal);
  QSignalSpy trees(&list, &DataTreeWidget::DisplayTree_signal);
  choose(row(0), list.m_displayVolumeAction);
  choose(row(0), list.m_displayVolumeAction);
  choose(row(1), list.m_treeViewAction);

  EXPECT_EQ(child_texts(row(0)), QStringList({"volume", "volume"}));
  // A row appears once for each of its volume children, so two displays of the same file count as
  // two.
  EXPECT_EQ(list.VolumeRows().count(row(0)), 2);
  ASSERT_EQ(images.count(), 2);
  EXPECT_EQ(images.at(1).at(0).toString(), "/data/a.tif");
  ASSERT_EQ(trees.count(), 1);
  EXPECT_EQ(trees.at(0).at(0).toString(), "/data/b.swc");
}

TEST_F(DataTreeWidgetTest, ShapeViewMovesBetweenRowsWithoutARemovalRequest) {
  QSignalSpy shapes(&list, &DataTreeWidget::DisplayShape_signal);
  QSignalSpy removals(&list, &DataTreeWidget::RemoveShape_signal);
  choose(row(1), list.m_shapeViewAction);
  choose(row(2), list.m_shapeViewAction);

  EXPECT_EQ(child_texts(row(1)), QStringList());
  EXPECT_EQ(child_texts(row(2)), QStringList({"Shape View"}));
  EXPECT_EQ(list.ShapeViewRow(), row(2));
  EXPECT_EQ(shapes.count(), 2);
  // The receiver learns of the move from the second display request alone; the child under the old
  // row disappears without a signal of its own.
  EXPECT_EQ(removals.count(), 0);
}

TEST_F(DataTreeWidgetTest, RemoveOnAChildTakesItOutAndRequestsTheMatchingRemoval) {
  QStringList log;
  // Writes all three signals into one log, which shows their order across kinds; separate spies
  // would not. The parentheses make " " + path a QString first, since adding two C strings does
  // not compile.
  const auto record = [&log](const char* kind) { return [&log, kind](QString path) { log << kind + (" " + path); }; };
  QObject::connect(&list, &DataTreeWidget::RemoveImage_signal, record("image"));
  QObject::connect(&list, &DataTreeWidget::RemoveShape_signal, record("shape"));
  QObject::connect(&list, &DataTreeWidget::RemoveTree_signal, record("tree"));
  choose(row(0), list.m_displayVolumeAction);
  choose(row(1), list.m_shapeViewAction);
  choose(row(1), list.m_treeViewAction);

  // The tree child is at index 1, behind the shape child. Taking it first leaves the shape child
  // at index 0 for the last removal.
  choose(row(1)->child(1), list.m_removeAction);
  EXPECT_EQ(child_texts(row(1)), QStringList({"Shape View"}));
  choose(row(0)->child(0), list.m_removeAction);
  EXPECT_EQ(row(0)->childCount(), 0);
  EXPECT_TRUE(list.VolumeRows().isEmpty());
  choose(row(1)->child(0), list.m_removeAction);
  EXPECT_EQ(row(1)->childCount(), 0);
  EXPECT_EQ(list.ShapeViewRow(), nullptr);

  EXPECT_EQ(log, QStringList({"tree /data/b.swc", "image /data/a.tif", "shape /data/b.swc"}));
}

// The view takes out every drawing of a path at once, so the list drops every
// child of that kind for the path, on each row that lists the file.
TEST_F(DataTreeWidgetTest, RemoveTakesEveryChildOfItsKindForThePath) {
  list.AddTopLevelRows({"a.tif", "b.swc"}, {"/data/a.tif", "/data/b.swc"});  // rows 3, 4: the same files
  QSignalSpy images(&list, &DataTreeWidget::RemoveImage_signal);
  QSignalSpy trees(&list, &DataTreeWidget::RemoveTree_signal);
  // After these seven choices, row 0 has two volumes and its twin row 3 has one; row 1 has tree,
  // shape, tree, and its twin row 4 has one tree.
  choose(row(0), list.m_displayVolumeAction);
  choose(row(0), list.m_displayVolumeAction);
  choose(row(3), list.m_displayVolumeAction);
  choose(row(1), list.m_treeViewAction);
  choose(row(1), list.m_shapeViewAction);
  choose(row(1), list.m_treeViewAction);
  choose(row(4), list.m_treeViewAction);

  // Removing one of the three volumes clears all of them on both rows, yet the receiver is asked
  // just once.
  choose(row(0)->child(1), list.m_removeAction);
  EXPECT_EQ(row(0)->childCount(), 0);
  EXPECT_EQ(row(3)->childCount(), 0);
  EXPECT_TRUE(list.VolumeRows().isEmpty());
  EXPECT_EQ(images.count(), 1);

  choose(row(1)->child(0), list.m_removeAction);
  // The shape child has the same path but another kind, so it stays while the trees on either side
  // of it go.
  EXPECT_EQ(child_texts(row(1)), QStringList({"Shape View"}));
  EXPECT_EQ(row(4)->childCount(), 0);
  EXPECT_TRUE(list.TreeRows().isEmpty());
  ASSERT_EQ(trees.count(), 1);
  EXPECT_EQ(trees.at(0).at(0).toString(), "/data/b.swc");

  // Deleting a row takes the drawings of its file, so its twin's marks go too.
  choose(row(0), list.m_displayVolumeAction);
  choose(row(3), list.m_displayVolumeAction);
  choose(row(0), list.m_deleteImageAction);
  // With row 0 gone, the order a, b, c, a, b becomes b, c, a, b, so the twin of the deleted row is
  // now row 2.
  EXPECT_EQ(row(2)->text(0), "a.tif");
  EXPECT_EQ(row(2)->childCount(), 0);
  EXPECT_TRUE(list.VolumeRows().isEmpty());
}

// A display the receiver refuses leaves no child and no bookkeeping entry.
TEST_F(DataTreeWidgetTest, ARefusedDisplayLeavesNoChild) {
  bool refuse = true;
  // The signals are delivered by direct call, so DisplayRefused runs while the list is still
  // inside its own request and can take that request back. Qt lets a slot ignore the signal's
  // argument, so one lambda serves all three signals.
  const auto answer = [&] {
    if (refuse) list.DisplayRefused();
  };
  QObject::connect(&list, &DataTreeWidget::DisplayImage_signal, answer);
  QObject::connect(&list, &DataTreeWidget::DisplayTree_signal, answer);
  QObject::connect(&list, &DataTreeWidget::DisplayShape_signal, answer);
  choose(row(0), list.m_displayVolumeAction);
  choose(row(1), list.m_treeViewAction);
  EXPECT_EQ(row(0)->childCount(), 0);
  EXPECT_EQ(row(1)->childCount(), 0);
  EXPECT_TRUE(list.VolumeRows().isEmpty());
  EXPECT_TRUE(list.TreeRows().isEmpty());

  // A refused shape view leaves the marker with the file whose shapes stay drawn.
  refuse = false;
  choose(row(1), list.m_shapeViewAction);
  refuse = true;
  choose(row(2), list.m_shapeViewAction);
  EXPECT_EQ(child_texts(row(1)), QStringList({"Shape View"}));
  EXPECT_EQ(row(2)->childCount(), 0);
  // The refused request had asked for row 2, so the marker must end up on row 1 again, in the
  // bookkeeping as well as among the children.
  EXPECT_EQ(list.ShapeViewRow(), row(1));
  choose(row(1), list.m_shapeViewAction);  // refused again on its own row
  EXPECT_EQ(child_texts(row(1)), QStringList({"Shape View"}));
  EXPECT_EQ(list.ShapeViewRow(), row(1));

  refuse = false;
  choose(row(0), list.m_displayVolumeAction);
  list.DisplayRefused();  // outside a request: nothing to take back
  EXPECT_EQ(child_texts(row(0)), QStringList({"volume"}));
  EXPECT_EQ(list.VolumeRows().count(row(0)), 1);
}

TEST_F(DataTreeWidgetTest, DeleteimgRequestsOneRemovalPerChildThenDropsTheRow) {
  QStringList log;
  QObject::connect(&list, &DataTreeWidget::RemoveShape_signal, [&log](QString p) { log << "shape " + p; });
  QObject::connect(&list, &DataTreeWidget::RemoveTree_signal, [&log](QString p) { log << "tree " + p; });
  choose(row(1), list.m_shapeViewAction);
  choose(row(1), list.m_treeViewAction);

  choose(row(1), list.m_deleteImageAction);
  // The requests follow the order of the children: the shape view was added before the tree.
  EXPECT_EQ(log, QStringList({"shape /data/b.swc", "tree /data/b.swc"}));
  ASSERT_EQ(list.topLevelItemCount(), 2);
  EXPECT_EQ(row(1)->text(0), "c.swc");
  EXPECT_EQ(list.ShapeViewRow(), nullptr);
  EXPECT_TRUE(list.TreeRows().isEmpty());
}

TEST_F(DataTreeWidgetTest, DeletingARowAboveKeepsTheShapeViewOnItsFile) {
  choose(row(2), list.m_shapeViewAction);
  choose(row(0), list.m_deleteImageAction);
  ASSERT_EQ(list.topLevelItemCount(), 2);
  // The marker follows the item and not its index: c.swc was row 2 and is row 1 once the row above
  // is gone.
  EXPECT_EQ(list.ShapeViewRow(), row(1));
  EXPECT_EQ(child_texts(row(1)), QStringList({"Shape View"}));

  // Moving the shape view after the shift must still find the old child, now under row 1.
  choose(row(0), list.m_shapeViewAction);
  EXPECT_EQ(child_texts(row(1)), QStringList());
  EXPECT_EQ(child_texts(row(0)), QStringList({"Shape View"}));
}

TEST_F(DataTreeWidgetTest, PartRequestCarriesTheCurrentItemsOwnToolTip) {
  QSignalSpy parts(&list, &DataTreeWidget::NDisplaypart_signal);
  choose(row(0), list.m_displayVolumeAction);
  list.setCurrentItem(row(0));
  list.Checkimagestate_slot(5);
  // A volume child has no tool tip of its own, so the request made from it carries an empty path.
  list.setCurrentItem(row(0)->child(0));
  list.Checkimagestate_slot(7);
  ASSERT_EQ(parts.count(), 2);
  EXPECT_EQ(parts.at(0).at(0).toString(), "/data/a.tif");
  EXPECT_EQ(parts.at(0).at(1).toInt(), 5);
  EXPECT_EQ(parts.at(1).at(0).toString(), "");
  // In contrast to the part request, this goes up from the child to its top-level row and gives
  // that row's path.
  EXPECT_EQ(list.CurrentRowPath(), "/data/a.tif");
}

TEST_F(DataTreeWidgetTest, ClearingEmptiesRowsAndBookkeeping) {
  choose(row(0), list.m_displayVolumeAction);
  choose(row(1), list.m_shapeViewAction);
  // An entry left in the bookkeeping would refer to a row that no longer exists, so rows and
  // bookkeeping have to be emptied together.
  list.ClearRows();
  EXPECT_EQ(list.topLevelItemCount(), 0);
  EXPECT_TRUE(list.VolumeRows().isEmpty());
  EXPECT_EQ(list.ShapeViewRow(), nullptr);
  EXPECT_EQ(list.CurrentRowPath(), "");
}

} // namespace
