// The column of part buttons in the dock: captions and places, the toggle
// decision and the roads that pass through the dock.
#include "dialogs/btnstate_widget.h"

#include <memory>

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidgetItem>

#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget.h"

namespace {

// Both sheets are compared as plain strings, so the spacing, which differs between the two, has to
// match what the button carries to the character.
const QString kRed = "background-color:rgb(255,0,0);";
const QString kGreen = "background-color: rgb(0, 255, 0);";

class PartButtonsTest : public ::testing::Test {
protected:
  PartButtonsTest() : dock(nullptr, std::make_shared<ParamPack>()), buttons(*dock.PartButtons()) {}
  QPushButton* button(int n) const { return buttons.Buttons().at(n); }

  // Declared before the reference below it: members are built in declaration order, and the
  // reference is taken from the finished dock.
  MainDockWidget dock;
  BtnstateWidget& buttons;
};

TEST_F(PartButtonsTest, ColumnHoldsSixtyFourRedButtonsInEightRowsOnceOnly) {
  EXPECT_TRUE(buttons.Buttons().isEmpty());
  EXPECT_EQ(dock.PartButtons()->objectName(), "widget_2");
  dock.seperate_slot();
  dock.seperate_slot();  // a second request must not double the column
  ASSERT_EQ(buttons.Buttons().size(), 64);
  EXPECT_EQ(buttons.ShownParts(), std::vector<bool>(64, false));
  // A caption is n % 4, n / 4 % 4 and n / 16, and the place is row n / 8, column n % 8. For 37
  // that gives 1, 1 and 2, hence "1-1-2", in row 4, column 5.
  const struct {
    int n;
    const char* caption;
    int row, column;
  } places[] = {{0, "0-0-0", 0, 0}, {5, "1-1-0", 0, 5}, {9, "1-2-0", 1, 1}, {37, "1-1-2", 4, 5}, {63, "3-3-3", 7, 7}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.n);
    EXPECT_EQ(button(p.n)->text(), p.caption);
    // A button missing from the grid has index -1, for which getItemPosition writes nothing; the
    // -1 then stays and fails the checks.
    int row = -1, column = -1, rows = 0, columns = 0;
    buttons.Grid()->getItemPosition(buttons.Grid()->indexOf(button(p.n)), &row, &column, &rows, &columns);
    EXPECT_EQ(row, p.row);
    EXPECT_EQ(column, p.column);
  }
  for (QPushButton* b : buttons.Buttons()) {
    EXPECT_TRUE(b->isCheckable());
    EXPECT_EQ(b->minimumSize(), QSize(30, 30));
    EXPECT_EQ(b->maximumSize(), QSize(30, 30));
    EXPECT_EQ(b->styleSheet(), kRed);
  }
}

TEST_F(PartButtonsTest, CheckingAsksForTheCurrentRowsFileAndUncheckingAShownPartRemovesIt) {
  dock.AddFileRows({"a.tif"}, {"/data/a.tif"});
  // Requests carry the path of the current row, so a row is chosen before the first button is
  // toggled.
  dock.DataList()->setCurrentItem(dock.DataList()->topLevelItem(0));
  dock.seperate_slot();
  QSignalSpy asked(&dock, &MainDockWidget::displaypart_signal);
  QSignalSpy removed(&dock, &MainDockWidget::removepart_signal);

  button(9)->setChecked(true);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(asked[0][0].toString(), "/data/a.tif");
  EXPECT_EQ(asked[0][1].toInt(), 9);
  EXPECT_EQ(button(9)->styleSheet(), kRed);  // asked for, not shown yet

  // The answer to the request: only now does the button turn green and its shown bit get set.
  dock.buttonchecked_slot(9);
  EXPECT_EQ(button(9)->styleSheet(), kGreen);
  EXPECT_TRUE(buttons.ShownParts()[9]);

  button(9)->setChecked(false);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][0].toInt(), 9);
  EXPECT_EQ(button(9)->styleSheet(), kRed);
  // Removal resets the colour but not the shown bit, so colour and bit may disagree from here on.
  EXPECT_TRUE(buttons.ShownParts()[9]);

  button(9)->setChecked(true);  // a shown part is asked for again
  EXPECT_EQ(asked.count(), 2);
  EXPECT_EQ(removed.count(), 1);

  // A part that was never shown is asked for again on unchecking too.
  button(3)->setChecked(true);
  button(3)->setChecked(false);
  // Two requests came from checking part 9 twice, two more from checking and unchecking part 3,
  // whose bit was never set.
  EXPECT_EQ(asked.count(), 4);
  EXPECT_EQ(removed.count(), 1);

  // Numbers without a button are ignored.
  dock.buttonchecked_slot(64);
  dock.buttonchecked_slot(-1);
  buttons.btn_synpush_slot(70);
  buttons.btn_displaypart_slot("/data/a.tif", 64);
  EXPECT_EQ(asked.count(), 4);
}

// The set-up leaves part 5 shown but unchecked and part 7 shown and checked, the two cases that
// showing all has to tell apart.
TEST_F(PartButtonsTest, ShowAllRemovesUncheckedShownPartsOnceMoreAndChecksEveryButton) {
  dock.AddFileRows({"a.tif"}, {"/data/a.tif"});
  dock.DataList()->setCurrentItem(dock.DataList()->topLevelItem(0));
  dock.seperate_slot();
  button(5)->setChecked(true);
  dock.buttonchecked_slot(5);
  button(7)->setChecked(true);
  dock.buttonchecked_slot(7);
  button(5)->setChecked(false);
  // The spies start after part 5 was unchecked, so the removal sent by that click is not counted.
  QSignalSpy asked(&dock, &MainDockWidget::displaypart_signal);
  QSignalSpy removed(&dock, &MainDockWidget::removepart_signal);
  QSignalSpy synshow(&dock, &MainDockWidget::synshow_signal);

  dock.allshapeshow_slot({}, {});
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][0].toInt(), 5);
  // 64 buttons less number 7: it is already checked, so checking it again toggles nothing and
  // sends nothing.
  EXPECT_EQ(synshow.count(), 63);
  EXPECT_EQ(asked.count(), 63);  // every part but 7, which stays on display
  for (QPushButton* b : buttons.Buttons()) EXPECT_TRUE(b->isChecked());

  // Clearing removes the column; a new one starts with every bit clear.
  dock.deletebutton_slot();
  // The buttons are all checked when the column goes, yet the request count below stays at 63, so
  // clearing sends no requests.
  EXPECT_TRUE(buttons.Buttons().isEmpty());
  EXPECT_TRUE(buttons.ShownParts().empty());
  EXPECT_EQ(buttons.Grid()->count(), 0);
  dock.allshapeshow_slot({}, {});  // no column: nothing
  EXPECT_EQ(asked.count(), 63);
  dock.seperate_slot();
  // Bits 5 and 7 were set in the old column, so an all-false vector shows that nothing was carried
  // over.
  EXPECT_EQ(buttons.ShownParts(), std::vector<bool>(64, false));
}

TEST_F(PartButtonsTest, ListsColumnAsksWithItsLists) {
  QSignalSpy synshow(&dock, &MainDockWidget::synshow_signal);
  // This slot builds the column by itself, without seperate_slot or a file row; a toggled button
  // then sends its number and both lists in the order given.
  buttons.btn_synsperate_slot({"a"}, {"b"});
  ASSERT_EQ(buttons.Buttons().size(), 64);
  button(12)->setChecked(true);
  ASSERT_EQ(synshow.count(), 1);
  EXPECT_EQ(synshow[0][0].toInt(), 12);
  EXPECT_EQ(synshow[0][1].toStringList(), QStringList({"a"}));
  EXPECT_EQ(synshow[0][2].toStringList(), QStringList({"b"}));
}

}  // namespace
