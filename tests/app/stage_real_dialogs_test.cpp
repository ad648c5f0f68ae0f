// The stages as a user starts them: the running application's tool-bar
// actions open the real modal dialogs, which are filled and confirmed with
// mouse clicks, and the closing message boxes are answered with Ok.
#include <cmath>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "app/application.h"
#include "app/morvane.h"
#include "app_test_support.h"
#include "dialogs/batch_seg_dialog.h"
#include "dialogs/gauss_cluster_param_dialog.h"

namespace {

// Answers every modal window that appears, as a user would: dialogs through
// `answer`, message boxes by recording them and pressing Ok.
class ModalAnswerer {
public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : m_answer(std::move(answer)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
    m_timer.start(50);
  }

  QStringList boxTitles;
  QStringList boxTexts;

private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    // A dialog is answered once, also when it is active again after a nested one.
    if (modal == nullptr || !modal->isVisible() || modal->property("answered").toBool()) return;
    modal->setProperty("answered", true);
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      boxTitles << box->windowTitle();
      boxTexts << box->text();
      QTimer::singleShot(0, box, [box] { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
      return;
    }
    // Answered outside this timer's handler: an answer that opens a nested
    // dialog blocks, and a timer does not fire inside its own handler.
    QTimer::singleShot(0, modal, [this, modal] { m_answer(modal); });
  }

  std::function<void(QWidget*)> m_answer;
  QTimer m_timer;
};

TEST(StageGui, ToolBarRunsPatchGenerationAndLocalTracingThroughTheRealDialogs) {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());  // "error.txt" and "gpu.txt" live in the working folder
  write_tube_stack(folder.file("tube.tif"));
  fs::create_directories(folder.file("gmm"));
  fs::create_directories(folder.file("traced"));
  const QString image = QString::fromStdString(folder.file("tube.tif"));
  const QString clusters = QString::fromStdString(folder.file("gmm/tube_GMMResult.swc"));

  QStringList dialogs;
  QStringList choosers;  // title and filters of every file dialog
  QString nextChoice;    // what the user picks in the next file dialog
  ModalAnswerer user([&](QWidget* modal) {
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
      const bool folders = chooser->testOption(QFileDialog::ShowDirsOnly);
      choosers << chooser->windowTitle() + " | " + (folders ? QString("folders") : chooser->nameFilters().join(";;"));
      // Typed into the name field as a user would; the dialog's own checks run on accept.
      chooser->findChild<QLineEdit*>("fileNameEdit")->setText(nextChoice);
      static_cast<QDialog*>(chooser)->accept();
      return;
    }
    // A stage's busy dialog, seen only when the stage outlasts a poll: a
    // user closing it changes nothing.
    if (modal->objectName() == "BusyRunDialog") {
      modal->close();
      return;
    }
    dialogs << modal->objectName();
    if (auto* patch = qobject_cast<GaussClusterParamDialog*>(modal)) {
      nextChoice = image;
      QTest::mouseClick(patch->OpenImageFolderBtn, Qt::LeftButton);
      nextChoice = QString::fromStdString(folder.file("gmm"));
      QTest::mouseClick(patch->OpenSaveFolderBtn, Qt::LeftButton);
      QTest::mouseClick(patch->CPUBtn, Qt::LeftButton);
      QTest::mouseClick(patch->ConfirmBtn, Qt::LeftButton);
    } else if (auto* batch = qobject_cast<BatchSegDialog*>(modal)) {
      nextChoice = clusters;
      QTest::mouseClick(batch->OpenImageFolderBtn, Qt::LeftButton);
      nextChoice = QString::fromStdString(folder.file("traced"));
      QTest::mouseClick(batch->SaveDirBtn, Qt::LeftButton);
      QTest::mouseClick(batch->SegmentAllBtn, Qt::LeftButton);  // the size fields keep 512
    } else {
      modal->close();
    }
  });
  // A hang fails instead of blocking; the guard ends with the test.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(3); });
  guard.start(120000);

  CapturedWarnings warnings;
  testing::internal::CaptureStdout();
  const int result = run_main_window(*qApp, [&](Morvane& window) {
    window.findChild<QAction*>("actionNeuron_Reconstruction")->trigger();
    window.findChild<QAction*>("actionSynchron")->trigger();
    window.close();
  });
  const std::string console = testing::internal::GetCapturedStdout();
  fs::current_path(previous);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(dialogs, QStringList({"GaussClusterParamDialog", "BatchSegDialog"}));
  EXPECT_EQ(choosers, QStringList({"Load Image | TIF(*.tif);;TXT(*.txt)", "Select save directory | folders",
                                    "Load Image | SWC(*.swc)", "Select save directory | folders"}));
  EXPECT_EQ(user.boxTitles, QStringList({"Message", "Message"}));
  EXPECT_EQ(user.boxTexts, QStringList({"Patch generation done.", "Local tracing done."}));
  EXPECT_NE(console.find("Finish done.\n"), std::string::npos);
  EXPECT_NE(console.find("512 512 512\n"), std::string::npos);
  ASSERT_TRUE(fs::exists(clusters.toStdString()));
  EXPECT_GT(fs::file_size(clusters.toStdString()), 0u);
  const fs::path skeleton = folder.path() / "traced" / "Skeleton" / "tube.swc";
  ASSERT_TRUE(fs::exists(skeleton));
  EXPECT_GT(fs::file_size(skeleton), 0u);
  EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join(";").toStdString();
}

// Ctrl-clicks the named rows of the chooser's visible file view, as a user
// picks several folders; false when they do not show up.
bool ctrl_click_rows(QFileDialog& chooser, const QStringList& names) {
  QAbstractItemView* view = nullptr;
  for (const char* name : {"treeView", "listView"}) {
    auto* candidate = chooser.findChild<QAbstractItemView*>(name);
    if (candidate != nullptr && candidate->isVisible()) view = candidate;
  }
  if (view == nullptr) return false;
  for (const QString& name : names) {
    QModelIndex row;
    // The folder's entries arrive from a background listing.
    const bool shown = QTest::qWaitFor(
        [&] {
          const QAbstractItemModel* model = view->model();
          for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
            const QModelIndex index = model->index(r, 0, view->rootIndex());
            if (index.data().toString() == name) row = index;
          }
          return row.isValid();
        },
        10000);
    if (!shown) return false;
    view->scrollTo(row);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, view->visualRect(row).center());
  }
  return true;
}

TEST(StageGui, SelectAllTakesSeveralFoldersAndEachGetsItsOwnOutputFolder) {
  TempFolder folder;
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  fs::create_directories(folder.file("data/brainA"));
  fs::create_directories(folder.file("data/brainB/deep"));
  fs::create_directories(folder.file("gmm"));
  write_tube_stack(folder.file("data/brainA/a.tif"));
  write_tube_stack(folder.file("data/brainB/deep/b.tif"));
  const QString data = QString::fromStdString(folder.file("data"));

  QStringList listed;
  bool clicked = false;
  ModalAnswerer user([&](QWidget* modal) {
    if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
      chooser->setDirectory(data);
      clicked = ctrl_click_rows(*chooser, {"brainA", "brainB"});
      static_cast<QDialog*>(chooser)->accept();
      return;
    }
    if (auto* patch = qobject_cast<GaussClusterParamDialog*>(modal)) {
      QTest::mouseClick(patch->SelectAllBtn, Qt::LeftButton);
      QString save;
      patch->GetImageList(listed, save);
      patch->SaveDirlineEdit->setText(QString::fromStdString(folder.file("gmm")));
      QTest::mouseClick(patch->CPUBtn, Qt::LeftButton);
      QTest::mouseClick(patch->ConfirmBtn, Qt::LeftButton);
      return;
    }
    modal->close();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(3); });
  guard.start(120000);

  testing::internal::CaptureStdout();
  const int result = run_main_window(*qApp, [&](Morvane& window) {
    window.findChild<QAction*>("actionNeuron_Reconstruction")->trigger();
    window.close();
  });
  testing::internal::GetCapturedStdout();
  fs::current_path(previous);

  EXPECT_EQ(result, 0);
  EXPECT_TRUE(clicked);
  listed.sort();
  EXPECT_EQ(listed, QStringList({data + "/brainA/a.tif", data + "/brainB/deep/b.tif"}));
  EXPECT_EQ(user.boxTexts, QStringList({"Patch generation done."}));
  // Each result lands in the output folder named after the chosen folder that
  // holds its image's folder; "deep" has none, so b's result stays on top.
  EXPECT_TRUE(fs::exists(folder.path() / "gmm" / "brainA" / "a_GMMResult.swc"));
  EXPECT_TRUE(fs::is_directory(folder.path() / "gmm" / "brainB"));
  EXPECT_TRUE(fs::exists(folder.path() / "gmm" / "b_GMMResult.swc"));
}

} // namespace
