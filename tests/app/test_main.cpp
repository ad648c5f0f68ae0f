// The view needs OpenGL, so this suite runs on an X server (Xvfb in CI).
// Listing the tests (at build time) needs no display and makes no application.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/application.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  set_default_surface_format();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
