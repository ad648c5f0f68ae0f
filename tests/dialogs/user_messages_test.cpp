#include "dialogs/user_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QStringList>

#include "gui_test_support/captured_warnings.h"

namespace {

TEST(RunGuarded, AStageErrorBecomesAWarningTitledMessage) {
  CapturedWarnings warnings;
  bool after = false;
  run_guarded(nullptr, [] { throw StageError("WRONG BITSAMPLE 12\n"); });
  run_guarded(nullptr, [] { throw std::runtime_error("out of memory"); });
  run_guarded(nullptr, [&after] { after = true; });
  EXPECT_TRUE(after);
  EXPECT_EQ(warnings.titles, QStringList({"Message", "Message"}));
  EXPECT_EQ(warnings.texts, QStringList({"WRONG BITSAMPLE 12\n", "out of memory"}));
}

} // namespace
