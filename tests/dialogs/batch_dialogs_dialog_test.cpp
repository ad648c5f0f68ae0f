/*
 * Drives the two batch dialogs without running them modally: temporary files go in through
 * FillFileList or a synthetic drop, and the outcome is read back through GetSettings and the rows
 * of the tree. Each fill starts from an empty list, while a refused drop leaves the earlier list
 * standing. The segmentation dialog reports full paths and three sizes; the tracing dialog reports
 * bare names plus one input folder. The last test clicks the closing buttons and reads the dialog
 * results.
 */
#include <climits>

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "dialogs/batch_seg_dialog.h"
#include "dialogs/batch_trace_dialog.h"
#include "stage_dialog_fixtures.h"

using namespace stage_fixtures;

namespace {

// Keeps only the file list, so the drop tests can compare it in one expression and ignore the
// folder and sizes.
QStringList seg_files(const BatchSegDialog& dialog) {
  QStringList files;
  QString folder;
  int x, y, z;
  dialog.GetSettings(files, folder, x, y, z);
  return files;
}

QStringList trace_files(const BatchTraceDialog& dialog) {
  QStringList files;
  QString save, input, start;
  dialog.GetSettings(files, save, input, start);
  return files;
}

} // namespace

TEST(BatchSegDialog, ListsClusterPointFilesWithTheirPathsAndReadsTheSizes) {
  TempFolder tmp;
  const QString p = tmp.touch("a/p_GMMResult.swc");
  const QString q = tmp.touch("b/q_GMMResult.swc");
  BatchSegDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Patch tracing");
  // Four paths go in and two rows come out: the .tif and the upper-case .SWC are left out, and the
  // others keep their order.
  dialog.FillFileList({p, tmp.touch("c/r.tif"), tmp.touch("d/s.SWC"), q});
  const QList<QStringList> rows = rows_of(*dialog.treeWidget);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0], QStringList({"p_GMMResult.swc", p}));
  EXPECT_EQ(rows[1], QStringList({"q_GMMResult.swc", q}));

  dialog.SaveDirEdit->setText("/some/out");
  QStringList files;
  QString folder;
  int x = 0, y = 0, z = 0;
  dialog.GetSettings(files, folder, x, y, z);
  EXPECT_EQ(files, QStringList({p, q}));
  EXPECT_EQ(folder, "/some/out");
  // No size field was edited, so 512 is the value the dialog starts with.
  EXPECT_EQ(x, 512);
  EXPECT_EQ(y, 512);
  EXPECT_EQ(z, 512);
}

// The text is read as far as it forms a number: leading blanks and a sign are taken, "300px" stops
// at the p and gives 300, and text with no leading digits gives 0. A number too large for an int
// ends at INT_MAX instead of wrapping.
TEST(BatchSegDialog, SizeFieldsAreReadAsLeadingIntegers) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{" 300", 300}, {"300px", 300}, {"px", 0}, {"", 0}, {"-12", -12}, {"+7", 7},
               {"99999999999999", INT_MAX}};
  BatchSegDialog dialog;
  for (const auto& c : cases) {
    // Both edits get the same text, so the checks hold whichever of them feeds x and which feeds
    // z. The field behind y is left alone and must keep 512.
    dialog.lineEdit_2->setText(c.text);
    dialog.lineEdit->setText(c.text);
    QStringList files;
    QString folder;
    // No case expects -1, so an output that GetSettings failed to write would show.
    int x = -1, y = -1, z = -1;
    dialog.GetSettings(files, folder, x, y, z);
    EXPECT_EQ(x, c.value) << c.text;
    EXPECT_EQ(y, 512) << c.text;
    EXPECT_EQ(z, c.value) << c.text;
  }
}

TEST(BatchTraceDialog, PatchListGivesItsNamesAndItsFolderAsInputFolder) {
  TempFolder tmp;
  // The second name is indented to show that blanks around a name are trimmed. Neither .swc file
  // is created, so names from a list are taken without looking for them on disk.
  const QString list = tmp.touch("p/list.txt", "0_0_0.swc\n  0_487_0.swc\n");
  BatchTraceDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Long range tracing");
  testing::internal::CaptureStdout();
  dialog.FillFileList({list});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0_0_0.swc\n0_487_0.swc\n");

  const QString folder = QFileInfo(list).absolutePath();
  QStringList files;
  QString save, input, start;
  dialog.GetSettings(files, save, input, start);
  EXPECT_EQ(files, QStringList({"0_0_0.swc", "0_487_0.swc"}));
  EXPECT_EQ(input, folder);
  EXPECT_TRUE(start.isEmpty());
  const QList<QStringList> rows = rows_of(*dialog.treeWidget);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0], QStringList({folder, "0_0_0.swc"}));
  EXPECT_EQ(rows[1], QStringList({folder, "0_487_0.swc"}));

  // A list that cannot be read adds nothing and leaves the input folder.
  testing::internal::CaptureStdout();
  dialog.FillFileList({tmp.folder() + "/gone.txt"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  dialog.GetSettings(files, save, input, start);
  // The two names from the earlier fill are gone as well, because the list is emptied before the
  // new file is tried.
  EXPECT_TRUE(files.isEmpty());
  EXPECT_EQ(input, folder);
}

TEST(BatchTraceDialog, ChosenPatchFilesArePassedAsBareNamesInTheirFolder) {
  TempFolder tmp;
  const QString a = tmp.touch("grid/0_0_0.swc");
  const QString b = tmp.touch("grid/487_0_0.swc");
  const QString list = tmp.touch("lists/more.txt", "0_0_487.swc");
  BatchTraceDialog dialog;
  testing::internal::CaptureStdout();
  dialog.FillFileList({list, a, tmp.touch("grid/image.tif"), b});
  // Ends the capture and discards the echoed names. Google Test allows one stdout capture at a
  // time, so each one has to be closed.
  testing::internal::GetCapturedStdout();

  QStringList files;
  QString save, input, start;
  dialog.GetSettings(files, save, input, start);
  // Files first, then the list's names; the last list read names the folder.
  EXPECT_EQ(files, QStringList({"0_0_0.swc", "487_0_0.swc", "0_0_487.swc"}));
  EXPECT_EQ(input, QFileInfo(list).absolutePath());
  // Each row under its header: "Image Directory", then "Image Name".
  EXPECT_EQ(dialog.treeWidget->headerItem()->text(0), "Image Directory");
  EXPECT_EQ(dialog.treeWidget->headerItem()->text(1), "Image Name");
  const QList<QStringList> rows = rows_of(*dialog.treeWidget);
  ASSERT_EQ(rows.size(), 3);
  // GetSettings gives one folder for the whole list, but each row keeps the folder its own name
  // came from.
  EXPECT_EQ(rows[0], QStringList({QFileInfo(a).absolutePath(), "0_0_0.swc"}));
  EXPECT_EQ(rows[1], QStringList({QFileInfo(b).absolutePath(), "487_0_0.swc"}));
  EXPECT_EQ(rows[2], QStringList({QFileInfo(list).absolutePath(), "0_0_487.swc"}));

  // With no list file in the selection, the input folder comes from the patch files and replaces
  // the one left by more.txt.
  dialog.FillFileList({a, b});
  dialog.GetSettings(files, save, input, start);
  EXPECT_EQ(files, QStringList({"0_0_0.swc", "487_0_0.swc"}));
  EXPECT_EQ(input, QFileInfo(a).absolutePath());
  EXPECT_FALSE(input.contains('\\'));
}

TEST(BatchDialogs, DropsListSwcFilesAndRefuseFoldersAndRemoteUrls) {
  TempFolder tmp;
  const QString a = tmp.touch("a.swc");
  const QString b = tmp.touch("b.swc");
  const QString tif = tmp.touch("c.tif");
  // The list holds a name so that reading it would show up as an extra x.swc in the result.
  const QString txt = tmp.touch("d.txt", "x.swc");
  const QUrl ua = QUrl::fromLocalFile(a), ub = QUrl::fromLocalFile(b);

  BatchSegDialog seg;
  BatchTraceDialog trace;
  EXPECT_TRUE(seg.acceptDrops());
  EXPECT_TRUE(trace.acceptDrops());
  // A .tif among the dropped files is skipped without refusing the drop.
  drop_urls(seg, {ua, ub, QUrl::fromLocalFile(tif)});
  drop_urls(trace, {ua, ub, QUrl::fromLocalFile(tif), QUrl::fromLocalFile(txt)});
  EXPECT_EQ(seg_files(seg), QStringList({a, b}));
  EXPECT_EQ(trace_files(trace), QStringList({"a.swc", "b.swc"}));  // lists cannot be dropped

  // Any folder, missing file or remote URL refuses the whole drop.
  for (const QUrl& bad : {QUrl::fromLocalFile(tmp.folder("sub")), QUrl::fromLocalFile(tmp.folder() + "/none.swc"),
                          QUrl("http://example.org/e.swc")}) {
    // The valid b.swc travels with each bad URL. Taking the drop in part would change the list, so
    // the unchanged {a, b} shows that nothing was taken.
    drop_urls(seg, {QUrl::fromLocalFile(b), bad});
    drop_urls(trace, {QUrl::fromLocalFile(b), bad});
    EXPECT_EQ(seg_files(seg), QStringList({a, b})) << bad.toString().toStdString();
    EXPECT_EQ(trace_files(trace), QStringList({"a.swc", "b.swc"}));
  }

  QMimeData uris;
  uris.setUrls({ua});
  QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &uris, Qt::LeftButton, Qt::NoModifier);
  // The event starts as ignored, so an accepted state afterwards can only come from the dialog's
  // own handler.
  enter.ignore();
  QApplication::sendEvent(&seg, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QMimeData text;
  // The text looks like a file name, but the data carries no URL, and that is what decides.
  text.setText("a.swc");
  QDragEnterEvent plain(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  plain.ignore();
  QApplication::sendEvent(&trace, &plain);
  EXPECT_FALSE(plain.isAccepted());
}

TEST(BatchDialogs, TraceAcceptsAndCancelRejects) {
  BatchSegDialog seg;
  BatchTraceDialog trace;
  // Both dialogs accept with an empty file list and no output folder.
  seg.SegmentAllBtn->click();
  trace.TracingAllBtn->click();
  EXPECT_EQ(seg.result(), QDialog::Accepted);
  EXPECT_EQ(trace.result(), QDialog::Accepted);
  // A new QDialog already has the result Rejected, so Cancel is tested after Accepted has been
  // set; otherwise the check would pass without the click doing anything.
  seg.CancelBtn->click();
  trace.CancelBtn->click();
  EXPECT_EQ(seg.result(), QDialog::Rejected);
  EXPECT_EQ(trace.result(), QDialog::Rejected);
}
