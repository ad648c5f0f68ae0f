/*
 * Checks the dock as the link between the file list, the form and the shared ParamPack. List
 * requests are passed on as signals of the dock, brightness and colour changes are written to the
 * pack and announced, and a scale change is only announced. The fixture shares its pack with the
 * dock, so tests put image records straight into it and read the results there. Records have to be
 * in the pack before a row is clicked or a form value is changed, because the dock looks them up
 * at that moment.
 */
#include "dialogs/main_dock_widget.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTreeWidgetItem>

#include "dialog_test_support.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget_form.h"

namespace {

// Sets only the size and the file name. The name is what ties an image record to the list row with
// the same path.
std::shared_ptr<Volume<unsigned short>> volume_of(const std::string& path, int x, int y, int z) {
  auto volume = std::make_shared<Volume<unsigned short>>();
  volume->SetSize(x, y, z);
  volume->m_fileName = path;
  return volume;
}

class MainDockWidgetTest : public ::testing::Test {
protected:
  MainDockWidgetTest() : pack(std::make_shared<ParamPack>()), dock(nullptr, pack) {
    dock.AddFileRows({"a.tif", "b.swc"}, {"/data/a.tif", "/data/b.swc"});
    dock.show();
  }

  DataTreeWidget* list() { return dock.DataList(); }
  MainDockWidgetForm* form() { return dock.Form(); }

  // One record per colour, all for the same file; the list shows the file's volume.
  void show_image(const std::vector<int>& colours, double zRes = 1.0) {
    for (int colour : colours) {
      ImageRecord record;
      record.m_color = colour;
      record.m_volume = volume_of("/data/a.tif", 30, 20, 10);
      record.m_volume->m_zRes = zRes;
      pack->m_images.push_back(record);
    }
    // Displaying the file gives row 0 the volume child that marks it as a shown image.
    open_context_menu(*list(), list()->topLevelItem(0));
    list()->m_displayVolumeAction->trigger();
    // Makes the row itself current, since colour and scale changes apply to the file of the
    // current row.
    list()->setCurrentItem(list()->topLevelItem(0));
  }

  // Declared before the dock because members are built in this order, and the dock's constructor
  // is handed the pack.
  std::shared_ptr<ParamPack> pack;
  MainDockWidget dock;
};

TEST_F(MainDockWidgetTest, RelaysEveryListRequestUnderTheSameStemWithTheSamePath) {
  using ListSignal = void (DataTreeWidget::*)(QString);
  using DockSignal = void (MainDockWidget::*)(QString);
  const std::pair<ListSignal, DockSignal> relays[] = {
      {&DataTreeWidget::DisplayImage_signal, &MainDockWidget::DisplayImage_signal},
      {&DataTreeWidget::DisplayTree_signal, &MainDockWidget::DisplayTree_signal},
      {&DataTreeWidget::DisplayShape_signal, &MainDockWidget::DisplayShape_signal},
      {&DataTreeWidget::RemoveImage_signal, &MainDockWidget::RemoveImage_signal},
      {&DataTreeWidget::RemoveShape_signal, &MainDockWidget::RemoveShape_signal},
      {&DataTreeWidget::RemoveTree_signal, &MainDockWidget::RemoveTree_signal},
      {&DataTreeWidget::SegmentImage_signal, &MainDockWidget::SegmentImage_signal},
      {&DataTreeWidget::ReconstructImage_signal, &MainDockWidget::ReconstructImage_signal},
  };
  int index = 0;
  // Emits each list signal directly and watches only its partner on the dock. The path differs on
  // each pass and contains blanks, so a wrong or altered argument would show.
  for (const auto& [from, to] : relays) {
    QSignalSpy spy(&dock, to);
    const QString path = QString("/some dir/file %1.tif").arg(index++);
    Q_EMIT(list()->*from)(path);
    ASSERT_EQ(spy.count(), 1) << index;
    EXPECT_EQ(spy.at(0).at(0).toString(), path);
  }
}

TEST_F(MainDockWidgetTest, HighBrightnessNeverStaysBelowLow) {
  QSignalSpy updates(&dock, &MainDockWidget::DisplayNewOpac_Signal);
  // The range starts at 0 to 1000. Setting low to 1200 pulls high up to 1200, and the pack
  // receives both values.
  form()->lowOpacspinBox->setValue(1200);
  EXPECT_EQ(form()->highOpacspinBox->value(), 1200);
  EXPECT_EQ(pack->m_displayLow, 1200);
  EXPECT_EQ(pack->m_displayHigh, 1200);
  // One edit may change both boxes, so the number of updates is not fixed, only that there is at
  // least one.
  EXPECT_GE(updates.count(), 1);

  form()->highOpacspinBox->setValue(3000);
  EXPECT_EQ(pack->m_displayHigh, 3000);
  EXPECT_EQ(pack->m_displayLow, 1200);
}

TEST_F(MainDockWidgetTest, ClickingAVolumeChildFillsTheBoxesFromItsImage) {
  show_image({Brown}, 2.0);
  // Emitting itemClicked by hand does not move the current item, so it is set first, as a real
  // click would do.
  list()->setCurrentItem(list()->topLevelItem(1));
  Q_EMIT list()->itemClicked(list()->topLevelItem(1), 0);  // a row without a volume child
  EXPECT_EQ(form()->xMaxspinBox->value(), 0);

  Q_EMIT list()->itemClicked(list()->topLevelItem(0)->child(0), 0);
  // The boxes show the last valid index, not the size: 30, 20 and 10 voxels give 29, 19 and 9.
  EXPECT_EQ(form()->xMaxspinBox->value(), 29);
  EXPECT_EQ(form()->yMaxspinBox->value(), 19);
  EXPECT_EQ(form()->zMaxspinBox->value(), 9);
  EXPECT_DOUBLE_EQ(form()->resZSpinBox->value(), 2.0);
  EXPECT_EQ(form()->DispColorcomboBox->currentIndex(), static_cast<int>(Brown));
}

// The records are walked in order until one already has the chosen colour. Two white ones give two
// signals; white, red, white gives one, because the red one ends the walk; a single red one gives
// none.
TEST_F(MainDockWidgetTest, ColourChoiceEmitsPerRecordUpToTheFirstThatHasIt) {
  const struct {
    std::vector<int> colours;
    int expectedSignals;
  } cases[] = {{{White, White}, 2}, {{White, Red, White}, 1}, {{Red}, 0}};
  for (const auto& c : cases) {
    pack->m_images.clear();
    show_image(c.colours);
    // The box still shows Red from the pass before, and choosing Red again would emit nothing.
    // Signals are blocked during the reset so that going back to index 0 does not recolour the
    // records.
    form()->DispColorcomboBox->blockSignals(true);
    form()->DispColorcomboBox->setCurrentIndex(0);
    form()->DispColorcomboBox->blockSignals(false);
    QSignalSpy spy(&dock, &MainDockWidget::changeVolumeColor_signal);
    form()->DispColorcomboBox->setCurrentIndex(Red);
    EXPECT_EQ(spy.count(), c.expectedSignals);
    if (!spy.isEmpty()) {
      EXPECT_EQ(spy.at(0).at(0).toString(), "/data/a.tif");
      EXPECT_EQ(spy.at(0).at(1).value<DisplayColor>(), Red);
      EXPECT_EQ(pack->m_images[0].m_color, static_cast<int>(Red));
    }
  }
}

TEST_F(MainDockWidgetTest, ColourChoiceOnANonImageRowIsIgnored) {
  show_image({White});
  // The .swc row has no volume, so neither the record of the other row nor a signal may result
  // from the choice.
  list()->setCurrentItem(list()->topLevelItem(1));
  QSignalSpy spy(&dock, &MainDockWidget::changeVolumeColor_signal);
  form()->DispColorcomboBox->setCurrentIndex(Green);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(pack->m_images[0].m_color, static_cast<int>(White));
}

TEST_F(MainDockWidgetTest, ComfirmAndResetEmitOnlyARealScaleChange) {
  show_image({White});
  QSignalSpy spy(&dock, &MainDockWidget::VolumeScaleChanged_Signal);

  // The volume already has a scale of 1.0, so neither button has anything to announce.
  form()->resZSpinBox->setValue(1.0);
  form()->comfirmScaleBtn->click();
  form()->resetScaleBtn->click();
  EXPECT_EQ(spy.count(), 0);

  form()->resZSpinBox->setValue(2.5);
  form()->comfirmScaleBtn->click();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.at(0).at(0).toInt(), 0);
  EXPECT_DOUBLE_EQ(spy.at(0).at(3).toDouble(), 2.5);
  EXPECT_DOUBLE_EQ(pack->m_images[0].m_volume->m_zRes, 1.0);  // the window changes the volume

  // Takes the window's part by applying the announced scale. Without this the volume would still
  // be at 1.0 and the reset would emit nothing.
  pack->m_images[0].m_volume->m_zRes = 2.5;
  form()->resetScaleBtn->click();
  ASSERT_EQ(spy.count(), 2);
  EXPECT_DOUBLE_EQ(spy.at(1).at(3).toDouble(), 1.0);
  EXPECT_DOUBLE_EQ(form()->resZSpinBox->value(), 1.0);
}

TEST_F(MainDockWidgetTest, VolumeInfoShowsTheSizeDisablesTheRegionAndClampsAtTheBoxMaximum) {
  auto wide = volume_of("/w.tif", 12000, 2, 3);
  wide->m_yRes = 0.5;
  dock.set_volume_info(wide);
  // The last index would be 11999, which the box cuts down to its maximum of 10000.
  EXPECT_EQ(form()->xMaxspinBox->value(), 10000);
  EXPECT_EQ(form()->zMaxspinBox->value(), 2);
  EXPECT_FALSE(form()->xMinspinBox->isEnabled());
  EXPECT_FALSE(form()->zMaxspinBox->isEnabled());
  EXPECT_DOUBLE_EQ(form()->resYSpinBox->value(), 0.5);

  // A null volume is ignored, and the boxes keep what they showed before.
  dock.set_volume_info(nullptr);
  EXPECT_EQ(form()->xMaxspinBox->value(), 10000);
}

TEST_F(MainDockWidgetTest, FormStartsWithThePacksRangeAndTheFiveColours) {
  EXPECT_EQ(form()->lowOpacspinBox->value(), 0);
  EXPECT_EQ(form()->highOpacspinBox->value(), 1000);
  // The low box ends at 5000, well inside the high box's 50000, so high can follow any low value.
  EXPECT_EQ(form()->lowOpacspinBox->maximum(), 5000);
  EXPECT_EQ(form()->highOpacspinBox->maximum(), 50000);
  ASSERT_EQ(form()->DispColorcomboBox->count(), 5);
  EXPECT_EQ(form()->DispColorcomboBox->itemText(3), "Brown");
  EXPECT_EQ(dock.windowTitle(), "MainDockWidget");
  EXPECT_EQ(list()->headerItem()->text(0), "File");
  // Box positions and colour values are the same numbers, which lets the tests above pass a colour
  // straight to setCurrentIndex.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int>(MainDockWidget::colour_index(i)), i);
}

} // namespace
