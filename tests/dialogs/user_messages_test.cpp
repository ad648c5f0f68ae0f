#include "dialogs/user_messages.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QStringList>

namespace {

struct CapturedWarnings {
  CapturedWarnings() {
    previous = set_warning_handler([this](QWidget*, const QString& title, const QString& text) {
      titles << title;
      texts << text;
    });
  }
  ~CapturedWarnings() { set_warning_handler(previous); }

  WarningHandler previous;
  QStringList titles, texts;
};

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
