// The Tracing action: the long-range run on its worker thread behind the busy
// dialog, and what the user is told at each end of it.
#include "app/morvane.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>

#include "../pipeline/patch_grid_generator.h"
#include "app_test_support.h"
#include "dialogs/batch_trace_dialog.h"
#include "dialogs/busy_run_dialog.h"
#include "dialogs/stage_messages.h"
#include "gui_test_support/screen_shots.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "pipeline/pipe_line.h"
#include "utility/stage_error.h"

namespace {

// Installs a handler that collects each information text, and puts the earlier handler back when
// destroyed. The handler holds this object's address, so the object must stay where it was built
// for as long as the handler is set.
struct CapturedBoxes {
  CapturedBoxes() {
    previous = set_information_handler([this](QWidget*, const QString&, const QString& text) { texts << text; });
  }
  ~CapturedBoxes() { set_information_handler(previous); }
  InformationHandler previous;
  QStringList texts;
};

// The limits start reversed, so the first node read sets them. With no node read, min_x stays
// above max_x and roots stays 0.
struct RootsAndSpan {
  int roots = 0;
  double min_x = 1e9, max_x = -1e9, max_y = -1e9;
};

// Reads seven columns for each node and stops at the first token that does not parse. A file
// holding "not a tree" or one that cannot be opened therefore gives 0 roots, which no check for
// one tree can mistake for a result.
RootsAndSpan read_tree(const fs::path& path) {
  RootsAndSpan r;
  std::ifstream in(path);
  int id = 0, type = 0, parent = 0;
  double x = 0, y = 0, z = 0, radius = 0;
  while (in >> id >> type >> x >> y >> z >> radius >> parent) {
    r.roots += parent == -1 ? 1 : 0;
    r.min_x = std::min(r.min_x, x);
    r.max_x = std::max(r.max_x, x);
    r.max_y = std::max(r.max_y, y);
  }
  return r;
}

// A report in which the listed cells were read except the `unread` last ones.
void report_read(const std::vector<std::string>& names, std::size_t unread, RunReport& report) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    PatchOutcome patch;
    // Cuts the four characters of ".swc", so "487_0_0.swc" gives the patch name "487_0_0".
    patch.name = names[i].substr(0, names[i].size() - 4);
    // Adding to i avoids an unsigned subtraction. With 8 names and unread 2, indices 0 to 5 count
    // as read and 6 and 7 do not; with unread 8 none does.
    patch.read = i + unread < names.size();
    report.patches.push_back(patch);
  }
}

class LongRangeTracingTest : public ::testing::Test {
protected:
  // Every Tracing dialog gets these patch files and save folder.
  void answer_dialog(const QStringList& files, const QString& save, int result = QDialog::Accepted) {
    // The answer copies files, save and result, so it outlives the caller's arguments, but it
    // reaches the dialog counter through the fixture. A dialog of another type fails the test and
    // is rejected, so no run starts from it.
    window.m_runStageDialog = [=](QDialog& dialog) {
      ++dialogs;
      auto* trace = qobject_cast<BatchTraceDialog*>(&dialog);
      EXPECT_NE(trace, nullptr);
      if (trace == nullptr) return int(QDialog::Rejected);
      EXPECT_EQ(dialog.windowTitle(), "Long range tracing");
      trace->FillFileList(files);
      trace->SaveDirEdit->setText(save);
      return result;
    };
  }
  QStringList paths(const std::vector<std::string>& names) const {
    QStringList out;
    for (const std::string& n : names) out << QString::fromStdString(folder.file("in/" + n));
    return out;
  }
  // Runs the action to its end and returns what it printed. Google Test allows one stdout capture
  // at a time, so this must not be called while another capture is open.
  std::string trace() {
    testing::internal::CaptureStdout();
    window.on_actionTracing_triggered();
    return testing::internal::GetCapturedStdout();
  }

  // The folder and both captures are declared before the window, so they are built before it and
  // destroyed after it. The window thus has no moment in which its boxes go uncaptured.
  TempFolder folder;
  CapturedBoxes boxes;
  CapturedWarnings warnings;
  Morvane window;
  // Counts the dialogs answered, which lets a test show that a refused action opened none.
  int dialogs = 0;
};

TEST_F(LongRangeTracingTest, GeneratedGridIsJoinedIntoOneTreeOnDisk) {
  // Along x in the y row 0, then along y in the x column 487.
  const std::vector<patch_gen::Fibre> fibres{patch_gen::polyline({{200, 200, 250}, {700, 200, 250}, {700, 700, 250}})};
  fs::create_directories(folder.file("in"));
  const auto names = patch_gen::write_patches(folder.file("in"), fibres, patch_gen::grid_cells(2, 2, 1));
  // The fibre turns at x 700 and so passes by the cell 0_487_0, which leaves three files from a
  // grid of four cells.
  ASSERT_EQ(names.size(), 3u);
  answer_dialog(paths(names), QString::fromStdString(folder.file("out")));
  QSignalSpy merged(&window, &Morvane::merge_signal);
  const fs::path res = folder.path() / "out" / "Global_res" / "res.swc";

  // The first pass ends by writing text over res.swc. The second pass can only find one root if
  // the run writes the file anew, since the spoilt text reads as 0 roots.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "second run over a spoilt result");
    const std::string console = trace();
    EXPECT_NE(console.find("Merge done.\n"), std::string::npos);
    // What is on disk: one tree in res.swc, no main tree (no start points,
    // and the fibre's ends lie away from the region border).
    EXPECT_EQ(boxes.texts, QStringList({"Long range tracing done: 1 tree in res.swc, no main tree in res/.\n"
                                        "No main tree was chosen at the region border. A start-point file (x y z "
                                        "of a point on each main tree) chooses them."}))
        << console;
    EXPECT_TRUE(fs::is_empty(res.parent_path() / "res"));
    if (run == 0) save_box_shot(QMessageBox::Information, "Message", boxes.texts[0], "long_range_done_box");
    EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join("\n").toStdString();
    const RootsAndSpan tree = read_tree(res);
    // One root means the pieces from three patches were linked into a single tree. The span checks
    // allow 10 units at the fibre's ends, 200 and 700, so a tree that lost either leg fails.
    EXPECT_EQ(tree.roots, 1) << console;
    EXPECT_LE(tree.min_x, 210.0);
    EXPECT_GE(tree.max_x, 690.0);
    EXPECT_GE(tree.max_y, 690.0);
    EXPECT_EQ(window.statusBar()->currentMessage(), "long-range tracing completed.");
    boxes.texts.clear();
    std::ofstream(res) << "not a tree\n";
  }
  EXPECT_EQ(merged.count(), 2);
}

TEST_F(LongRangeTracingTest, WindowPaintsBehindTheBusyDialogAndRefusesASecondRun) {
  const std::vector<std::string> names{"0_0_0.swc", "487_0_0.swc"};
  answer_dialog(paths(names), QString::fromStdString(folder.file("out")));
  // Both values are atomic because the run uses them on the worker thread while the test reads or
  // sets them on the GUI thread.
  std::atomic<bool> release{false};
  std::atomic<int> runs{0};
  window.m_runLongRange = [&](const std::string&, const std::string&, const std::vector<std::string>& listed,
                              const std::string&, RunReport& report) {
    // After counting itself the run waits for release, so the busy state lasts until the checks
    // below have looked at it.
    ++runs;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    report_read(listed, 0, report);
  };

  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // Ticks arrive only while the GUI thread handles events. Five of them during the run show that
  // the window is not blocked by it.
  ticker.start(5);
  bool checked = false;
  // Posts itself again every 5 ms until five ticks have come. It is a named std::function captured
  // by reference so that it can pass itself to the timer.
  std::function<void()> check = [&] {
    if (ticks < 5) {
      QTimer::singleShot(5, check);
      return;
    }
    auto* busy = qobject_cast<BusyRunDialog*>(QApplication::activeModalWidget());
    // These checks must be EXPECT and not ASSERT: an ASSERT would return from the lambda before
    // release is set, and the run would wait for good.
    EXPECT_NE(busy, nullptr);
    if (busy != nullptr) {
      EXPECT_EQ(busy->windowTitle(), "Long range tracing");
      EXPECT_TRUE(busy->findChildren<QPushButton*>().isEmpty());
      // The user gets no way out of the dialog during the run: no button, a refused close, and a
      // reject() that leaves it visible.
      EXPECT_FALSE(busy->close());
      busy->reject();
      EXPECT_TRUE(busy->isVisible());
    }
    EXPECT_TRUE(window.StageRunning());
    EXPECT_EQ(window.statusBar()->currentMessage(), "long-range tracing....");
    // Called directly and not through trace(), whose stdout capture is still open here. The second
    // call must return before it asks for files, so the count stays at 1.
    window.on_actionTracing_triggered();
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(boxes.texts.isEmpty());
    checked = true;
    release.store(true);
  };
  // Queued before the action starts, so it fires once events are handled inside trace(). The
  // locals it refers to stay alive because trace() returns only after the run.
  QTimer::singleShot(0, check);
  trace();
  EXPECT_TRUE(checked);
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(window.StageRunning());
  EXPECT_EQ(boxes.texts, QStringList({"Long range tracing done."}));  // a run that counted no file
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(LongRangeTracingTest, EachEndOfTheActionIsToldAsItWas) {
  const std::vector<std::string> eight{"0_0_0.swc",   "487_0_0.swc",   "0_487_0.swc",   "487_487_0.swc",
                                       "0_0_487.swc", "487_0_487.swc", "0_487_487.swc", "487_487_487.swc"};
  const QString save = QString::fromStdString(folder.file("out"));
  // What the run wrote, as the writers counted it.
  auto wrote = [](int trees, int mains) {
    return [trees, mains](const std::vector<std::string>& n, RunReport& r) {
      report_read(n, 0, r);
      r.result_trees = trees;
      r.main_tree_files = mains;
    };
  };
  const char* const kNoMain = "No main tree was chosen at the region border. A start-point file (x y z of a point "
                              "on each main tree) chooses them.";
  // One row of the table: the dialog's answer, the run to play, and what must follow. The field
  // runs is the expected number of calls, 0 where the action has to stop before tracing; run is
  // null in those rows.
  struct Case {
    const char* name;
    QStringList files;
    QString save;
    int result;
    std::function<void(const std::vector<std::string>&, RunReport&)> run;
    int runs;
    QStringList boxes, warnings;
    bool merge_done;
    QString status;
  };
  const std::vector<Case> cases{
      {"trees written", paths(eight), save, QDialog::Accepted, wrote(30, 1), 1,
       {"Long range tracing done: 30 trees in res.swc, 1 main tree in res/."}, {}, true,
       "long-range tracing completed."},
      {"no tree of 20 points", paths(eight), save, QDialog::Accepted, wrote(0, 2), 1,
       {"Long range tracing done: no tree in res.swc, 2 main trees in res/.\n"
        "res.swc holds trees of 20 points or more only, and every joined tree is shorter."},
       {}, true, "long-range tracing completed."},
      {"no main tree", paths(eight), save, QDialog::Accepted, wrote(1, 0), 1,
       {QString("Long range tracing done: 1 tree in res.swc, no main tree in res/.\n") + kNoMain}, {}, true,
       "long-range tracing completed."},
      {"two patches skipped", paths(eight), save, QDialog::Accepted,
       [](const std::vector<std::string>& n, RunReport& r) {
         // The last two patches count as failed while the result counts are still set, so the box
         // has to give both the failures and the trees.
         report_read(n, 2, r);
         r.result_trees = 3;
         r.main_tree_files = 1;
       },
       1,
       {"Long range tracing finished: 2 of 8 patch files failed. The reasons are on the console.\n"
        "3 trees in res.swc, 1 main tree in res/."},
       {}, true, "long-range tracing finished: 2 of 8 patch files failed."},
      {"two patches empty", paths(eight), save, QDialog::Accepted,
       [](const std::vector<std::string>& n, RunReport& r) {
         report_read(n, 2, r);
         // Indices 6 and 7 are the two that report_read left unread. Marked empty, they are told
         // as empty and not as failed, and the status stays "completed".
         r.patches[6].empty = r.patches[7].empty = true;
       },
       1,
       {"Long range tracing done.\n2 of 8 patch files are empty: 9 points or fewer lie inside their regions (the "
        "console names them)."},
       {}, true, "long-range tracing completed."},
      {"nothing read", paths(eight), save, QDialog::Accepted,
       [](const std::vector<std::string>& n, RunReport& r) { report_read(n, 8, r); }, 1,
       {"Long range tracing finished: 8 of 8 patch files failed. The reasons are on the console."}, {}, false,
       "long-range tracing finished: 8 of 8 patch files failed."},
      {"stage error", paths(eight), save, QDialog::Accepted,
       [](const std::vector<std::string>&, RunReport&) { throw StageError("no patch holds a tree"); }, 1, {},
       {"no patch holds a tree"}, false, "long-range tracing failed."},
      {"result file not written", paths(eight), save, QDialog::Accepted,
       [](const std::vector<std::string>& n, RunReport& r) {
         report_read(n, 0, r);
         // All patches were read, so only this entry makes the outcome a failure. It is told in a
         // warning box, although "Merge done." is still printed.
         r.files_failed.push_back("out/Global_res/res.swc");
       },
       1, {}, {"Long range tracing failed: 1 result files could not be written. The reasons are on the console."},
       true, "long-range tracing failed: result files could not be written."},
      {"cancelled", paths(eight), save, QDialog::Rejected, nullptr, 0, {}, {}, false,
       "long-range tracing cancelled."},
      {"no save folder", paths(eight), "", QDialog::Accepted, nullptr, 0, {},
       {"No save folder was chosen: nothing was traced."}, false, "No save folder was chosen: nothing was traced."},
      {"no patch files", {}, save, QDialog::Accepted, nullptr, 0,
       {"No patch files were chosen: nothing was traced."}, {}, false,
       "No patch files were chosen: nothing was traced."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.texts.clear();
    warnings.texts.clear();
    // A previous run's text must not stay up.
    window.statusBar()->showMessage("long-range tracing completed: previous run.");
    int runs = 0;
    answer_dialog(c.files, c.save, c.result);
    // Set anew for each case, because it refers to the case and the counter of this pass of the
    // loop.
    window.m_runLongRange = [&](const std::string&, const std::string&, const std::vector<std::string>& n,
                                const std::string&, RunReport& r) {
      ++runs;
      // A row without a run gets past this line, so an unexpected call shows up as a wrong count
      // and not as an exception from an empty function.
      if (c.run) c.run(n, r);
    };
    QSignalSpy merged(&window, &Morvane::merge_signal);
    const std::string console = trace();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(boxes.texts, c.boxes);
    EXPECT_EQ(warnings.texts, c.warnings);
    EXPECT_EQ(console.find("Merge done.") != std::string::npos, c.merge_done) << console;
    EXPECT_EQ(window.statusBar()->currentMessage(), c.status);
    // The signal is expected once in every row, also when the dialog was cancelled or the run
    // threw.
    EXPECT_EQ(merged.count(), 1);
    EXPECT_FALSE(window.StageRunning());
  }
}

TEST_F(LongRangeTracingTest, RefusedRunsShowTheConsoleLineWithoutItsColours) {
  fs::create_directories(folder.file("in"));
  // The parent folder does not exist either, which is what makes the output folder impossible to
  // create in the first case. The second case has a usable folder and fails on its patch list.
  const std::string orphan = folder.file("missing/out");
  struct Case {
    QString save;
    std::string text;
  };
  for (const Case& c : {Case{QString::fromStdString(orphan), "the output folder cannot be made: " + orphan + "/"},
                        Case{QString::fromStdString(folder.file("out")), "nothing to trace"}}) {
    SCOPED_TRACE(c.text);
    warnings.texts.clear();
    answer_dialog(paths({"0_0_0.swc"}), c.save);  // no such patch file
    const std::string console = trace();
    // The console line is wrapped in the terminal codes for bold red and reset; the warning box
    // must hold the same text without them.
    EXPECT_NE(console.find("\033[0;1;31m" + c.text + "\033[0m\n"), std::string::npos) << console;
    EXPECT_EQ(warnings.texts, QStringList({QString::fromStdString(c.text)}));
    EXPECT_EQ(window.statusBar()->currentMessage(), "long-range tracing failed.");
    EXPECT_TRUE(boxes.texts.isEmpty());
  }
  save_box_shot(QMessageBox::Warning, "Message", warnings.texts.value(0), "long_range_refused_box");
}

TEST_F(LongRangeTracingTest, EmptyPatchIsToldApartFromAFailedOne) {
  // The fibre ends at x 495: the cell 487_0_0 holds its last 9 points, all in
  // the margin that the cell 0_0_0 keeps.
  fs::create_directories(folder.file("in"));
  const auto names = patch_gen::write_patches(folder.file("in"), {patch_gen::polyline({{300, 200, 200}, {495, 200, 200}})},
                                              patch_gen::grid_cells(2, 1, 1));
  ASSERT_EQ(names, (std::vector<std::string>{"0_0_0.swc", "487_0_0.swc"}));
  QStringList listed = paths(names);
  // Gives the run one patch of each kind: 0_0_0 is traced, 487_0_0 is empty and this one fails.
  // The box must therefore count 1 of 3 as failed and, separately, 1 of 3 as empty.
  listed << QString::fromStdString(folder.file("in/0_0_487.swc"));  // listed, but not there
  answer_dialog(listed, QString::fromStdString(folder.file("out")));
  const std::string console = trace();
  EXPECT_NE(console.find("patch 487_0_0 is empty: 0 of 9 points lie inside its region (10 are needed)"),
            std::string::npos)
      << console;
  EXPECT_NE(console.find("patch file 0_0_487.swc failed: no file\n"), std::string::npos) << console;
  EXPECT_EQ(boxes.texts,
            QStringList({"Long range tracing finished: 1 of 3 patch files failed. The reasons are on the console.\n"
                         "1 tree in res.swc, no main tree in res/.\n"
                         "1 of 3 patch files are empty: 9 points or fewer lie inside their regions (the console "
                         "names them).\n"
                         "No main tree was chosen at the region border. A start-point file (x y z of a point on "
                         "each main tree) chooses them."}))
      << console;
  EXPECT_EQ(window.statusBar()->currentMessage(), "long-range tracing finished: 1 of 3 patch files failed.");
  save_box_shot(QMessageBox::Information, "Message", boxes.texts.value(0), "long_range_empty_patch_box");
}

TEST_F(LongRangeTracingTest, ResumeModeRunsOnASavedStateInsteadOfThePatches) {
  // The parameters are shared by the whole process. The destructor resets them even when an ASSERT
  // leaves the test early, so later tests do not start in resume mode.
  struct Defaults {
    ~Defaults() { joint_param().restore_defaults(); }
  } defaults;
  // A state saved from one prepared patch; the patch files listed in the
  // dialog are not there, because the resumed run does not read them.
  const fs::path saved = folder.path() / "saved" / "Global_res";
  // Keeps the output of the preparation out of the way. It has to be closed before trace() opens
  // its own capture.
  testing::internal::CaptureStdout();
  {
    fs::create_directories(folder.file("in"));
    // Two fibres 100 apart in y that do not touch, so the resumed result must have two roots.
    patch_gen::write_patches(folder.file("in"),
                             {patch_gen::polyline({{101, 200, 200}, {160, 200, 200}}),
                              patch_gen::polyline({{101, 300, 200}, {160, 300, 200}})},
                             {{0, 0, 0}});
    JointParam& param = joint_param();
    param.global_res_dir = saved.string() + "/";
    std::vector<Joint> records(1);
    PipeLine::load_patches({"0_0_0"}, {{0, 0, 0}}, folder.file("in") + "/", folder.file("patch_res") + "/",
                           Eigen::Vector3d::Ones(), {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)},
                           records);
    EXPECT_TRUE(PipeLine::save_temp_result(records[0], "ini/", 1, 0));
    // Empties the shared node store after saving, so the resumed run cannot lean on nodes left
    // from the preparation.
    node_arena().clear();
  }
  testing::internal::GetCapturedStdout();
  JointParam& param = joint_param();
  param.resume_mode = 1;
  param.resume_dir = (saved / "temp_res" / "ini").string();
  param.resume_stage = 2;
  answer_dialog(paths({"974_974_0.swc"}), QString::fromStdString(folder.file("out")));
  const std::string console = trace();
  EXPECT_NE(console.find("LOAD TREE"), std::string::npos) << console;
  EXPECT_NE(console.find("Merge done.\n"), std::string::npos);
  EXPECT_EQ(boxes.texts, QStringList({"Long range tracing done."})) << console;
  EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join("\n").toStdString();
  const fs::path res = folder.path() / "out" / "Global_res";
  EXPECT_EQ(read_tree(res / "resume_res4_.swc").roots, 2) << console;
  // The resumed run leaves its trees in resume_res4_.swc, and a res.swc here would mean that the
  // ordinary run had taken place.
  EXPECT_FALSE(fs::exists(res / "res.swc"));

  // A resume folder that is not there is told as a failure, without "done".
  boxes.texts.clear();
  param.resume_dir = folder.file("nowhere");
  const std::string refused = trace();
  EXPECT_EQ(refused.find("Merge done."), std::string::npos) << refused;
  EXPECT_TRUE(boxes.texts.isEmpty());
  // ASSERT, because the next line reads the first element.
  ASSERT_EQ(warnings.texts.size(), 1);
  EXPECT_TRUE(warnings.texts[0].contains("the resume folder is not a folder")) << warnings.texts[0].toStdString();
}

}  // namespace
