/*
 * Runs the main window through its slots, dock signals, dropped files and context menus, and
 * checks that three views of the same data agree: the rows of the data list, the records in the
 * window's pack and the drawings in the view. Files are written to a temporary folder first and
 * then handed over by full path; that path is also what colour and removal requests use to name a
 * drawing. Failed loads are checked by the warning box they raise and by what was left unchanged.
 * Console output is captured around loads that are expected to print.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QSpinBox>
#include <QTreeWidgetItem>
#include <vtkPiecewiseFunction.h>
#include <vtkVolumeProperty.h>
#include <QMimeData>
#include <QSignalSpy>
#include <QUrl>
#include <tiffio.h>

#include "app/morvane.h"
#include "app/neuro_gl_widget.h"
#include "app_test_support.h"
#include "dataobjects/neuron_tree.h"
#include "dataobjects/shape_objects.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/dialog_test_support.h"
#include "dialogs/main_dock_widget_form.h"
#include "dialogs/main_dock_widget.h"

namespace {

// GoogleTest constructs this fixture anew for each TEST_F, so lists, pack and view start empty and
// row or record indices can be written as plain numbers.
class FileLoadingTest : public ::testing::Test {
protected:
  // Gives the top-level rows in display order, file names only; the drawings hanging below a row
  // as children are not included.
  QStringList rows() {
    QStringList texts;
    DataTreeWidget* list = window.Dock()->DataList();
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(0);
    return texts;
  }

  // Replays a copy drag as its two events. Both point at the local `data`, which is fine because
  // sendEvent returns only after the event was handled. The entry has to be accepted even when the
  // list holds a folder or a missing file, so a refusal shows up only after the drop. A failed
  // ASSERT leaves this helper but not the test that called it.
  void drop(const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    // Qt delivers a drop only to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
  }

  QString file(const std::string& name) const { return QString::fromStdString(folder.file(name)); }

  // The cast gives null if the pack holds another kind of population. Callers dereference the
  // result directly, so the pack must hold a NeuronPopulation even before a tree has been read.
  std::shared_ptr<NeuronPopulation> trees() const {
    return std::dynamic_pointer_cast<NeuronPopulation>(window.Pack()->m_neuronPopulation);
  }

  // Construction runs top down and destruction bottom up: the window is created with the warning
  // capture already in place, and is gone before the capture ends and the folder is deleted.
  TempFolder folder;
  CapturedWarnings warnings;
  Morvane window;
};

TEST_F(FileLoadingTest, LoadListsImagesThenSwcFilesByTheExactSuffix) {
  // The contents are no valid image or tree, so the rows expected below depend on the names alone.
  for (const char* name : {"b.swc", "a.tif", "c.txt", "d.TIF", "e.tiff"}) write_text(folder.file(name), "x");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(window.LoadFiles({file("b.swc"), file("a.tif"), file("c.txt"), file("d.TIF"), file("e.tiff"),
                                file("missing.tif")}));
  const std::string console = testing::internal::GetCapturedStdout();

  // Images come first and trees after them, each group in the order given, although b.swc was
  // passed first. missing.tif gets its row and also counts as a failure.
  EXPECT_EQ(rows(), QStringList({"a.tif", "missing.tif", "b.swc"}));
  EXPECT_EQ(window.Dock()->DataList()->topLevelItem(0)->toolTip(0), file("a.tif"));
  std::size_t failures = 0;
  // Restarting one character after the last match cannot count a line twice, since the searched
  // text does not overlap itself.
  for (std::size_t at = console.find("file load failed\n"); at != std::string::npos;
       at = console.find("file load failed\n", at + 1)) {
    ++failures;
  }
  EXPECT_EQ(failures, 4u);  // three other suffixes and one missing file
}

TEST_F(FileLoadingTest, DropLoadsOnlyWhenEveryEntryIsALocalFile) {
  for (const char* name : {"a.tif", "b.tif", "c.swc", "d.txt"}) write_text(folder.file(name), "x");
  fs::create_directories(folder.file("sub"));
  // The folder alone makes the window refuse the drop, including the two good images beside it.
  drop({file("a.tif"), file("b.tif"), file("sub")});
  EXPECT_TRUE(rows().isEmpty());

  // d.txt is a local file, so the drop goes ahead and the suffix check then leaves just that entry
  // out.
  drop({file("c.swc"), file("d.txt"), file("a.tif")});
  EXPECT_EQ(rows(), QStringList({"a.tif", "c.swc"}));
  // Stricter than LoadFiles, which lists a missing .tif: here the absent gone.swc also keeps b.tif
  // from loading.
  drop({file("b.tif"), file("gone.swc")});
  EXPECT_EQ(rows(), QStringList({"a.tif", "c.swc"}));
}

TEST_F(FileLoadingTest, ShowingATiffTwiceAppendsTwoRecordsAndTwoDrawings) {
  write_tube_tiff(folder.file("tube.tif"));
  window.DisplayImage_slot(file("tube.tif"));
  window.DisplayImage_slot(file("tube.tif"));
  // ASSERT rather than EXPECT, because the next line indexes the second record.
  ASSERT_EQ(window.Pack()->m_images.size(), 2u);
  const ImageRecord& second = window.Pack()->m_images[1];
  EXPECT_EQ(second.m_volume->m_fileName, folder.file("tube.tif"));
  EXPECT_EQ(second.m_volume->m_xSize, 16);
  EXPECT_EQ(second.m_color, 0);
  EXPECT_EQ(second.m_scale, (std::array<double, 3>{1.0, 1.0, 1.0}));
  EXPECT_EQ(window.View()->Volumes().size(), 2u);
  EXPECT_TRUE(warnings.titles.isEmpty());
}

TEST_F(FileLoadingTest, UnreadableTiffIsReportedByNameAndAddsNothing) {
  write_text(folder.file("junk.tif"), "not a tiff at all");
  window.DisplayImage_slot(file("junk.tif"));
  window.DisplayImage_slot(file("missing.tif"));
  EXPECT_TRUE(window.Pack()->m_images.empty());
  EXPECT_TRUE(window.View()->Volumes().empty());
  // One warning per failed call, in call order; the size is asserted first so that both texts can
  // be indexed.
  ASSERT_EQ(warnings.texts.size(), 2);
  EXPECT_TRUE(warnings.texts[0].contains(file("junk.tif")));
  EXPECT_TRUE(warnings.texts[1].contains(file("missing.tif")));
}

TEST_F(FileLoadingTest, StageErrorOfTheReaderIsShownTitledMessage) {
  // An uncompressed 12-bit page: the reader prints its line and throws.
  TIFF* tif = TIFFOpen(folder.file("twelve.tif").c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 12);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
  // Four pixels of 12 bits are 48 bits, 6 bytes a row; two rows make the 12 bytes of the single
  // strip.
  unsigned char strip[12] = {};
  TIFFWriteEncodedStrip(tif, 0, strip, sizeof strip);
  // Closing writes the directory to disk, so it has to happen before the window opens the file.
  TIFFClose(tif);

  testing::internal::CaptureStdout();
  window.DisplayImage_slot(file("twelve.tif"));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(warnings.titles, QStringList({"Message"}));
  EXPECT_TRUE(warnings.texts[0].contains("WRONG BITSAMPLE 12"));
  EXPECT_TRUE(window.Pack()->m_images.empty());
}

TEST_F(FileLoadingTest, TreeFilesAccumulateInThePackAndShowAsPolyLines) {
  write_y_swc(folder.file("first.swc"));
  write_y_swc(folder.file("second.swc"));
  window.DisplayTree_slot(file("first.swc"));
  window.DisplayTree_slot(file("second.swc"));
  ASSERT_TRUE(warnings.titles.isEmpty()) << warnings.texts.join(";").toStdString();
  // A lower bound for the pack, while the view is held to exactly two drawings; front and back
  // then show that the files kept their loading order.
  ASSERT_GE(trees()->m_trees.size(), 2u);
  EXPECT_EQ(trees()->m_trees.front()->m_fileName, folder.file("first.swc"));
  EXPECT_EQ(trees()->m_trees.back()->m_fileName, folder.file("second.swc"));
  ASSERT_EQ(window.View()->Trees().size(), 2u);

  // The data list's removal reaches the view through dock and window.
  Q_EMIT window.Dock()->DataList()->RemoveTree_signal(file("first.swc"));
  ASSERT_EQ(window.View()->Trees().size(), 1u);
  EXPECT_EQ(window.View()->Trees()[0].tree->m_fileName, folder.file("second.swc"));
}

TEST_F(FileLoadingTest, FailedTreeReadShowsTheReadersStatusAndAddsNothing) {
  write_text(folder.file("bad.swc"), "this is no swc\n");
  testing::internal::CaptureStdout();
  window.DisplayTree_slot(file("bad.swc"));
  const std::string console = testing::internal::GetCapturedStdout();
  // The failure is reported twice, on the console and in a warning box, and both are checked.
  EXPECT_NE(console.find("tree reader error\n"), std::string::npos);
  ASSERT_EQ(warnings.titles.size(), 1);
  EXPECT_EQ(warnings.titles[0], "TreeReader");
  EXPECT_TRUE(trees()->m_trees.empty());
  EXPECT_TRUE(window.View()->Trees().empty());
}

TEST_F(FileLoadingTest, ShapesReplaceThePreviousFileAndAFileWithoutShapesIsReported) {
  write_y_swc(folder.file("one.swc"));
  write_y_swc(folder.file("two.swc"));
  window.DisplayShape_slot(file("one.swc"));
  // This copy keeps the first population alive, so the second cannot be allocated at the same
  // address and the inequality below really proves a replacement.
  const auto firstPopulation = window.Pack()->m_shapePopulation;
  window.DisplayShape_slot(file("two.swc"));
  auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(window.Pack()->m_shapePopulation);
  ASSERT_NE(population, nullptr);
  EXPECT_NE(population, firstPopulation);
  // The current cluster must move along with the population; a pointer left on the old one would
  // show up here.
  EXPECT_EQ(window.Pack()->m_fiberShapeCluster, population->m_clusters.front());
  EXPECT_FALSE(window.View()->ShapeActors().empty());

  window.DisplayShape_slot(file("missing.swc"));
  ASSERT_EQ(warnings.texts.size(), 1);
  EXPECT_TRUE(warnings.texts[0].contains(file("missing.swc")));
  // A failed read must not clear what is shown: the pack still holds the population of two.swc.
  EXPECT_EQ(window.Pack()->m_shapePopulation, population);
}

TEST_F(FileLoadingTest, ScaleChangeSetsTheVolumesResolutionAndRedrawsIt) {
  write_tube_tiff(folder.file("tube.tif"));
  window.DisplayImage_slot(file("tube.tif"));
  Q_EMIT window.Dock()->VolumeScaleChanged_Signal(0, 1.0, 1.0, 2.0);
  // A reference, so the checks after the second signal see the record's current state. The
  // resolution goes to the volume, while the record's own m_scale stays at 1.
  const ImageRecord& record = window.Pack()->m_images[0];
  EXPECT_DOUBLE_EQ(record.m_volume->m_zRes, 2.0);
  EXPECT_EQ(record.m_scale, (std::array<double, 3>{1.0, 1.0, 1.0}));
  ASSERT_EQ(window.View()->Volumes().size(), 1u);
  double bounds[6];
  // VTK orders bounds as x, y and z pairs, so index 5 is the upper z. It is measured between slice
  // centres: slices 0 to 3 at spacing 2 end at 3 * 2 = 6, not 8.
  window.View()->Volumes()[0].prop->GetBounds(bounds);
  EXPECT_NEAR(bounds[5], 6.0, 1e-6);  // 4 slices, spacing 2

  Q_EMIT window.Dock()->VolumeScaleChanged_Signal(5, 1.0, 1.0, 3.0);  // no such record
  EXPECT_DOUBLE_EQ(record.m_volume->m_zRes, 2.0);
}

TEST_F(FileLoadingTest, ColourAndRemovalRequestsTravelFromTheDockToTheView) {
  write_tube_tiff(folder.file("tube.tif"));
  window.DisplayImage_slot(file("tube.tif"));
  Q_EMIT window.Dock()->changeVolumeColor_signal(file("tube.tif"), Brown);
  EXPECT_EQ(window.View()->Volumes()[0].colour, static_cast<int>(Brown));
  Q_EMIT window.Dock()->DataList()->RemoveImage_signal(file("tube.tif"));
  EXPECT_TRUE(window.View()->Volumes().empty());
}

} // namespace

namespace {

TEST_F(FileLoadingTest, RemovingOneViewOfAnSwcRowLeavesTheOtherDrawn) {
  write_y_swc(folder.file("y.swc"));
  window.LoadFiles({file("y.swc")});
  DataTreeWidget* list = window.Dock()->DataList();
  QTreeWidgetItem* row = list->topLevelItem(0);
  // The menu is opened on the row before each trigger, since the action is meant for the row it
  // was opened on.
  open_context_menu(*list, row);
  list->m_shapeViewAction->trigger();
  open_context_menu(*list, row);
  list->m_treeViewAction->trigger();
  ASSERT_EQ(window.View()->Trees().size(), 1u);
  // Counted before anything is removed, so the test need not know how many actors a shape file
  // produces.
  const std::size_t shapes = window.View()->ShapeActors().size();
  ASSERT_GT(shapes, 0u);

  // The tree goes first: removing the later child leaves the shape at index 0 for the second
  // removal.
  open_context_menu(*list, row->child(1));  // "Tree View"
  list->m_removeAction->trigger();
  EXPECT_TRUE(window.View()->Trees().empty());
  EXPECT_EQ(window.View()->ShapeActors().size(), shapes);

  open_context_menu(*list, row->child(0));  // "Shape View"
  list->m_removeAction->trigger();
  EXPECT_TRUE(window.View()->ShapeActors().empty());
}

TEST_F(FileLoadingTest, BrightnessBoxesReachTheViewsRamps) {
  write_tube_tiff(folder.file("tube.tif"));
  window.DisplayImage_slot(file("tube.tif"));
  // QSpinBox signals only an actual change, so the value set here must differ from the one the box
  // starts with.
  window.Dock()->Form()->highOpacspinBox->setValue(200);
  vtkPiecewiseFunction* opacity = window.View()->Volumes()[0].prop->GetProperty()->GetScalarOpacity(0);
  EXPECT_NEAR(opacity->GetValue(200), 1.0, 1e-9);
  // On a straight ramp, 0.55 at 100 and 1.0 at 200 mean a rise of 0.0045 per grey level. This
  // second point catches a ramp that is right only at its upper end.
  EXPECT_NEAR(opacity->GetValue(100), 0.55, 1e-9);
}

} // namespace

namespace {

// The data list and the view stay in step: a child stands for a drawing.
TEST_F(FileLoadingTest, DataListChildrenMatchTheDrawings) {
  write_tube_tiff(folder.file("tube.tif"));
  write_text(folder.file("junk.tif"), "not a tiff at all");
  window.LoadFiles({file("tube.tif"), file("junk.tif")});
  DataTreeWidget* list = window.Dock()->DataList();
  QTreeWidgetItem* tube = list->topLevelItem(0);
  QTreeWidgetItem* junk = list->topLevelItem(1);
  // Goes through the menu rather than the slot, so that the list's own bookkeeping of children is
  // exercised too.
  const auto show = [&](QTreeWidgetItem* item) {
    open_context_menu(*list, item);
    list->m_displayVolumeAction->trigger();
  };
  testing::internal::CaptureStdout();
  show(tube);
  show(tube);
  show(junk);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(tube->childCount(), 2);
  ASSERT_EQ(window.View()->Volumes().size(), 2u);
  EXPECT_EQ(junk->childCount(), 0);  // refused with its warning
  EXPECT_FALSE(list->VolumeRows().contains(junk));
  EXPECT_EQ(warnings.texts.size(), 1);

  // Removing through one child takes both children and both drawings of the file with it, as the
  // checks below expect.
  open_context_menu(*list, tube->child(0));
  list->m_removeAction->trigger();
  EXPECT_EQ(tube->childCount(), 0);
  EXPECT_TRUE(list->VolumeRows().isEmpty());
  EXPECT_TRUE(window.View()->Volumes().empty());

  // A shape file that gives nothing leaves the marker on the file still drawn.
  write_y_swc(folder.file("y.swc"));
  window.LoadFiles({file("y.swc"), file("missing.swc")});
  // Rows 2 and 3, because the second load appends below tube and junk, which stay listed without
  // drawings.
  QTreeWidgetItem* y = list->topLevelItem(2);
  QTreeWidgetItem* missing = list->topLevelItem(3);
  testing::internal::CaptureStdout();
  // The order matters: y must already hold the marker when the missing file fails, or there would
  // be nothing to preserve.
  for (QTreeWidgetItem* item : {y, missing}) {
    open_context_menu(*list, item);
    list->m_shapeViewAction->trigger();
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(y->childCount(), 1);
  EXPECT_EQ(missing->childCount(), 0);
  EXPECT_EQ(list->ShapeViewRow(), y);
  EXPECT_FALSE(window.View()->ShapeActors().empty());
}

}  // namespace
