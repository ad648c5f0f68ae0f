// Segmentation of a data-list row from the window with a tiny TorchScript
// network made here; the only file of this suite that includes libtorch.
#ifdef QUILLMOSS_WITH_SEGMENTATION

#include <torch/script.h>

#include "app/morvane.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QStatusBar>

#include "app_test_support.h"
#include "busy_stage_probe.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget.h"
#include "dialogs/stage_messages.h"
#include "segmentation/weak_segment.h"

namespace {

// Foreground logit = input, background = its negation.
void save_tiny_model(const std::string& path) {
  // For an input value of 3 the network gives -3 in channel 0 and 3 in channel 1, so voxels above
  // zero come out as foreground.
  torch::jit::Module module("TinySegmenter");
  module.define(R"(
def forward(self, x):
    return torch.cat([-x, x], 1)
)");
  module.save(path);
}

// Runs the window's segmentation slot with its questions replaced by hooks. The hooks capture this
// fixture, so it must outlive the window's use of them.
class StageSegmentationTest : public ::testing::Test {
protected:
  StageSegmentationTest() {
    save_tiny_model(folder.file("tiny.pt"));
    write_tube_tiff(folder.file("stack.tif"), 16, 16, 4);
    fs::create_directories(folder.file("out"));
    // Reads model when the hook runs, not here, so a test can switch to another network file after
    // construction.
    window.m_prepareSegmenter = [this](WeakSegment& segment) { segment.SetModelPath(model); };
    // The returned handler is kept because the replacement refers to this fixture and must be
    // taken out again before boxes is destroyed.
    previousBoxes = set_information_handler([this](QWidget*, const QString&, const QString& text) { boxes << text; });
  }
  ~StageSegmentationTest() override { set_information_handler(previousBoxes); }

  QStringList rows() const {
    QStringList texts;
    DataTreeWidget* list = window.Dock()->DataList();
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts << list->topLevelItem(i)->text(0);
    return texts;
  }
  QString status() const { return window.statusBar()->currentMessage(); }
  // Returns once the run is over, so callers can check rows, status and console right away. Each
  // call overwrites console.
  void segment(const QString& saveFolder) {
    // Captured by value: the window keeps this hook after segment has returned.
    window.m_chooseSaveFolder = [saveFolder] { return saveFolder; };
    testing::internal::CaptureStdout();
    window.SegmentImage_slot(QString::fromStdString(folder.file("stack.tif")));
    console = testing::internal::GetCapturedStdout();
  }

  TempFolder folder;
  // Initialised from folder, so it must stay declared after it.
  std::string model = folder.file("tiny.pt");
  InformationHandler previousBoxes;
  QStringList boxes;
  std::string console;
  CapturedWarnings warnings;
  // Declared last and so destroyed first, while the members its hooks use still exist.
  Morvane window;
};

TEST_F(StageSegmentationTest, ResultOfARowIsListedAsANewRow) {
  segment(QString::fromStdString(folder.file("out")));
  EXPECT_EQ(rows(), QStringList({"stack_seg.tif"}));
  EXPECT_TRUE(fs::exists(folder.path() / "out" / "stack_seg.tif"));
  EXPECT_EQ(status(), "segmentation completed.");
  EXPECT_NE(console.find("seg use time: "), std::string::npos);
  EXPECT_NE(console.find(" ms\n"), std::string::npos);
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_TRUE(warnings.texts.isEmpty());
}

TEST_F(StageSegmentationTest, RunsBehindTheBusyDialogAndRefusesAnotherStage) {
  int questions = 0;
  BusyStageProbe probe([&] {
    BusyRunDialog* busy = BusyStageProbe::FrontDialog();
    // A failed assertion here leaves only this lambda; the test body goes on after it.
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->windowTitle(), "Segmentation");
    EXPECT_FALSE(busy->close());
    EXPECT_TRUE(window.StageRunning());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(status(), "segmenting....");
    // The running stage already has its folder, so these replacements count only questions asked
    // by the two attempts below. Their answers, an empty folder and Rejected, stand for a
    // cancelling user.
    window.m_chooseSaveFolder = [&] {
      ++questions;
      return QString();
    };
    window.m_runStageDialog = [&](QDialog&) {
      ++questions;
      return int(QDialog::Rejected);
    };
    // Called directly, not through segment: that would start a second stdout capture inside the
    // first, which GoogleTest does not allow.
    window.SegmentImage_slot(QString::fromStdString(folder.file("stack.tif")));
    window.on_actionTracing_triggered();
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(QApplication::activeModalWidget(), busy);
    EXPECT_TRUE(rows().isEmpty());
  });
  // Blocks until the stage ends, so the probe has to be set up before it.
  segment(QString::fromStdString(folder.file("out")));
  EXPECT_TRUE(probe.Checked());
  EXPECT_EQ(probe.Held(), 1);
  EXPECT_FALSE(window.StageRunning());
  EXPECT_EQ(rows(), QStringList({"stack_seg.tif"}));
  EXPECT_EQ(status(), "segmentation completed.");
}

TEST_F(StageSegmentationTest, NoFolderOrNoResultLoadsNothingAndSaysSo) {
  segment(QString());  // the folder dialog was cancelled
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(status(), "segmentation cancelled: no save folder was chosen.");

  // The hook picks up this path on the next run. The missing network is reported in the status
  // bar, without a message box.
  model = folder.file("absent.pt");
  segment(QString::fromStdString(folder.file("out")));
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_EQ(status(), "segmentation failed: no result was written (see the console).");
  EXPECT_TRUE(boxes.isEmpty());
}

} // namespace

#endif
