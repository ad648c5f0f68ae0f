/*
 * Checks the main window as it stands after construction: its title and size, tool bar, actions,
 * dock and view, and the data pack they share. Most tests only read this state; the others trigger
 * an action, resize the dock or clear all data and look at the effect. The dock and the view must
 * point to the same pack as the window, since that is how a change in one reaches the others. Each
 * test gets a window of its own, so none depends on what another left behind.
 */
#include "app/morvane.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QGridLayout>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>

#include "app/morvane_form.h"
#include "app/neuro_gl_widget.h"
#include "dataobjects/neuron_tree.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget.h"

namespace {

class MorvaneTest : public ::testing::Test {
protected:
  Morvane window;
};

TEST_F(MorvaneTest, TitleSizeIconAndNoMenuBar) {
  EXPECT_EQ(window.windowTitle(), "Quillmoss");
  EXPECT_EQ(window.objectName(), "MorvaneClass");
  EXPECT_EQ(window.size(), QSize(980, 704));
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_EQ(window.menuWidget(), nullptr);
  EXPECT_TRUE(window.acceptDrops());
}

TEST_F(MorvaneTest, ToolBarCarriesTheFourUserActionsWithTheirSeparators) {
  QStringList entries;
  for (QAction* action : window.Form()->mainToolBar->actions()) {
    entries << (action->isSeparator() ? QString("|") : action->text());
  }
  // Separators are written as "|", so the list fixes both order and grouping, including the two
  // neighbouring separators. The blank at the end of "patch_tracing " is part of the text.
  EXPECT_EQ(entries, QStringList({"Load Image", "|", "Neuron Reconstruction", "|", "|", "patch_tracing ", "Tracing"}));
  EXPECT_EQ(window.toolBarArea(window.Form()->mainToolBar), Qt::TopToolBarArea);
  EXPECT_EQ(window.Form()->actionTracing->toolTip(), "<html><head/><body><p>Tracing</p></body></html>");
}

TEST_F(MorvaneTest, SeventeenActionsWithTheirNamesShortcutsAndStates) {
  // Only direct children are counted, so actions that belong to the dock or the tool bar do not
  // change the number.
  const QList<QAction*> actions = window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly);
  QStringList names;
  for (QAction* action : actions) names << action->objectName();
  EXPECT_EQ(names.size(), 17);
  for (const char* name : {"actionLoad_Image", "actionBatch_Segmentaion", "actionSeperate", "actionSynchron",
                           "actionvisible", "actionFine_tune_Module"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  MorvaneClass* ui = window.Form();
  EXPECT_EQ(ui->actionLoad_Image->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(ui->actionvisible->shortcut(), QKeySequence("V"));
  EXPECT_TRUE(ui->actionvisible->isCheckable() && ui->actionvisible->isChecked());
  EXPECT_TRUE(ui->actionSingle_Window->isChecked());
  EXPECT_FALSE(ui->actionTwo_Windows->isChecked());
  EXPECT_EQ(ui->actionSingle_Window->actionGroup(), ui->actionTwo_Windows->actionGroup());
  // An exclusive group unchecks one layout when the other is checked, so the two cannot both be
  // on.
  EXPECT_TRUE(ui->actionSingle_Window->actionGroup()->isExclusive());
  EXPECT_EQ(ui->actionBatch_Segmentaion->text(), "Batch Segmentaion");
  EXPECT_EQ(ui->actionFine_tune_Module->text(), "Fine_tune Module");
}

TEST_F(MorvaneTest, SlotsNamedAfterActionsAreConnected) {
  // Qt connects slots by name from the pattern on_object_signal. Renaming an action's object
  // breaks the link without a compile error, and triggering the action here would then have no
  // effect.
  QSignalSpy separate(&window, &Morvane::seperate_signal);
  window.Form()->actionSeperate->trigger();
  EXPECT_EQ(separate.count(), 1);

  window.Form()->actionTwo_Windows->trigger();
  EXPECT_EQ(window.View()->m_windowLayout, 2);
  window.Form()->actionSingle_Window->trigger();
  EXPECT_EQ(window.View()->m_windowLayout, 1);
}

TEST_F(MorvaneTest, DockSitsLeftAndCanNeverBeWiderThanFiveHundredPixels) {
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.dockWidgetArea(window.Dock()), Qt::LeftDockWidgetArea);
  EXPECT_EQ(window.Dock()->maximumWidth(), 500);
  // Asks for 900 pixels on purpose; the maximum of 500 must win once the layout has been
  // processed.
  window.resizeDocks({window.Dock()}, {900}, Qt::Horizontal);
  QApplication::processEvents();
  EXPECT_LE(window.Dock()->width(), 500);
  // Starting at -1 keeps a view that is not in the grid from matching the expected cell.
  int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
  QGridLayout* grid = window.Form()->gridLayout;
  grid->getItemPosition(grid->indexOf(window.View()), &row, &column, &rowSpan, &columnSpan);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 0);
}

TEST_F(MorvaneTest, PackIsSharedAndStartsWithAnEmptyTreePopulation) {
  EXPECT_EQ(window.Dock()->m_paramPack, window.Pack());
  EXPECT_EQ(window.View()->m_paramPack, window.Pack());
  auto population = std::dynamic_pointer_cast<NeuronPopulation>(window.Pack()->m_neuronPopulation);
  ASSERT_NE(population, nullptr);
  EXPECT_EQ(population->m_objectName, "NeuronPopulation");
  EXPECT_TRUE(population->m_trees.empty());
  EXPECT_EQ(window.PreservedParts(), std::vector<bool>(64, false));
}

TEST_F(MorvaneTest, ClearAllEmptiesListTreesAndViewAndLeavesSixtyFourFlags) {
  window.LoadFiles({"/nowhere/a.tif"});
  auto population = std::dynamic_pointer_cast<NeuronPopulation>(window.Pack()->m_neuronPopulation);
  population->m_trees.push_back(std::make_shared<NeuronTree>());
  window.Pack()->m_selectedObject = population;
  QSignalSpy buttons(&window, &Morvane::deletebutton_signal);

  testing::internal::CaptureStdout();
  window.ClearAll();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Clear all data.\n");

  EXPECT_EQ(window.Dock()->DataList()->topLevelItemCount(), 0);
  EXPECT_EQ(window.Pack()->m_selectedObject, nullptr);
  auto fresh = std::dynamic_pointer_cast<NeuronPopulation>(window.Pack()->m_neuronPopulation);
  ASSERT_NE(fresh, nullptr);
  // The local pointer keeps the old population alive, so the new one cannot reuse its address and
  // the comparison really proves a replacement.
  EXPECT_NE(fresh, population);
  EXPECT_TRUE(fresh->m_trees.empty());
  EXPECT_EQ(buttons.count(), 1);
  EXPECT_EQ(window.PreservedParts(), std::vector<bool>(64, false));
}

} // namespace
