/*
 * Runs the local tracing batch on inputs that cannot be traced and checks what it leaves behind:
 * the outcome counts, the console lines, the shared parameter block and "error.txt". The log is
 * written to the working folder, so the fixture moves the process into a temporary folder for each
 * test and back afterwards. The second test enters through the dock's slot instead, with an empty
 * list, and follows the message to the box and the status signal.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "dialogs/local_tracing_batch.h"
#include "dialogs/main_dock_widget.h"
#include "dialogs/stage_messages.h"
#include "localtrace/local_tracing_params.h"
#include "stage_dialog_fixtures.h"

using namespace stage_fixtures;

namespace {

// A file that cannot be opened reads as an empty string, so a lost log fails a comparison with its
// old text.
std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the batch in a working folder of its own, where "error.txt" is kept.
class LocalTracingBatchTest : public ::testing::Test {
protected:
  // The old folder is read in the initialiser list, before the body changes it.
  LocalTracingBatchTest() : previous(fs::current_path()) { fs::current_path(tmp.path()); }
  // Runs before the members are destroyed, so the process has left the temporary folder by the
  // time tmp goes.
  ~LocalTracingBatchTest() override { fs::current_path(previous); }

  TempFolder tmp;
  fs::path previous;
};

} // namespace

TEST_F(LocalTracingBatchTest, EveryFileIsAttemptedAndFailuresAreCounted) {
  const QString save = tmp.folder("out");
  // Two folders; the inputs are missing or unreadable, so every file fails.
  const QString missing = tmp.folder("a") + "/p_GMMResult.swc";
  const QString broken = tmp.touch("b/q_GMMResult.swc", "not a cluster-point file\n");
  const QString absentToo = tmp.folder("b") + "/r_GMMResult.swc";
  testing::internal::CaptureStdout();
  const LocalTracingOutcome outcome = run_local_tracing_batch({missing, broken, absentToo}, save, 300, 200, 100);
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(outcome.total, 3);
  EXPECT_EQ(outcome.failed, 3);
  // rfind with position 0 can match only at the start, so the size line must come before the file
  // lines.
  EXPECT_EQ(console.rfind("300 200 100\n", 0), 0u) << console;
  const std::string root = save.toStdString() + "/";
  EXPECT_NE(console.find(root + " p_GMMResult.swc " + tmp.folder("a").toStdString() + "/\n"), std::string::npos);
  EXPECT_NE(console.find(root + " q_GMMResult.swc " + tmp.folder("b").toStdString() + "/\n"), std::string::npos);
  EXPECT_NE(console.find(root + " r_GMMResult.swc " + tmp.folder("b").toStdString() + "/\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(tmp.path() / "error.txt"));
  // The block keeps the batch's folders and size; the input folder is the last file's.
  const LocalTracingParams& block = local_tracing_params();
  EXPECT_EQ(block.output_root, root);
  EXPECT_EQ(block.output_dir, root);
  EXPECT_EQ(block.skeleton_dir, root + "Skeleton/");
  EXPECT_EQ(block.connect_dir, root + "Connect/");
  EXPECT_EQ(block.input_dir, tmp.folder("b").toStdString() + "/");
  // "r_GMMResult.swc" without its "_GMMResult.swc" ending leaves "r".
  EXPECT_EQ(block.file_stem, "r");
  EXPECT_EQ(block.image_size, Eigen::Vector3d(300, 200, 100));

  const QString report = local_tracing_report(outcome);
  EXPECT_TRUE(report.contains("3 of 3 files failed")) << report.toStdString();
  EXPECT_TRUE(report.contains("console"));
  EXPECT_TRUE(report.contains("\"error.txt\""));
  EXPECT_EQ(local_tracing_report({2, 0}), "Local tracing done.");
}

TEST_F(LocalTracingBatchTest, EmptyListStartsNothingAndSaysSo) {
  // Older log text is planted here, so the last check can tell an untouched log from one emptied
  // or recreated.
  std::ofstream(tmp.path() / "error.txt") << "failures of the last batch\n";
  QStringList titles, texts;
  // The handler writes to this test's local lists, so the previous one is put back before the
  // first ASSERT, which could leave the test early.
  const InformationHandler previousHandler =
      set_information_handler([&](QWidget* parent, const QString& title, const QString& text) {
        EXPECT_EQ(parent, nullptr);
        titles << title;
        texts << text;
      });
  MainDockWidget dock(nullptr, std::make_shared<ParamPack>());
  QSignalSpy status(&dock, &MainDockWidget::ShowStatus_signal);
  testing::internal::CaptureStdout();
  dock.synsperate_slot({}, tmp.folder("out"), 512, 512, 512);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  set_information_handler(previousHandler);
  EXPECT_EQ(titles, QStringList({"Message"}));
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].contains("nothing was traced"));
  ASSERT_EQ(status.count(), 1);
  EXPECT_EQ(status[0][0].toString(), texts[0]);
  EXPECT_EQ(read_all(tmp.path() / "error.txt"), "failures of the last batch\n");
}
