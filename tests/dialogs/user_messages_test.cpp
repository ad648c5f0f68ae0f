/*
 * Throws different errors inside run_guarded and checks that each ends as a false result and one
 * recorded box, while a body that finishes gives true and no box.
 */
#include "dialogs/user_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QStringList>

#include "gui_test_support/captured_warnings.h"
#include "utility/console_colors.h"

namespace {

TEST(RunGuarded, AStageErrorBecomesAWarningTitledMessage) {
  CapturedWarnings warnings;
  bool after = false;
  // The message's closing newline is gone from the recorded text below.
  EXPECT_FALSE(run_guarded(nullptr, [] { throw StageError("WRONG BITSAMPLE 12\n"); }));
  EXPECT_FALSE(run_guarded(nullptr, [] { throw std::runtime_error("out of memory"); }));
  // A coloured console line reaches the box as plain text.
  EXPECT_FALSE(run_guarded(nullptr, [] { fail_stage(error_in_line(122, "PROCESS::CHECK_HEAD")); }));
  EXPECT_TRUE(run_guarded(nullptr, [&after] { after = true; }));
  EXPECT_TRUE(after);
  EXPECT_EQ(warnings.titles, QStringList({"Message", "Message", "Message"}));
  EXPECT_EQ(warnings.texts,
            QStringList({"WRONG BITSAMPLE 12", "out of memory", "error in 122 PROCESS::CHECK_HEAD"}));
}

} // namespace
