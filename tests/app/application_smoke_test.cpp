#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "app/application.h"
#include "app/morvane.h"
#include "app/neuro_gl_widget.h"
#include "app_test_support.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget.h"

namespace {

TEST(ApplicationSmoke, StartsLoadsATiffAndAnSwcFileAndQuitsCleanly) {
  TempFolder folder;
  CapturedWarnings warnings;
  write_tube_tiff(folder.file("tube.tif"));
  write_y_swc(folder.file("y.swc"));
  auto* app = qApp;
  // A hung start-up fails the test instead of blocking the run; the guard ends
  // with the test, so it cannot stop a later test's event loop.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(3); });
  guard.start(60000);

  int rows = 0;
  std::size_t volumes = 0, trees = 0;
  const int result = run_main_window(*app, [&](Morvane& window) {
    const QString tif = QString::fromStdString(folder.file("tube.tif"));
    const QString swc = QString::fromStdString(folder.file("y.swc"));
    window.LoadFiles({tif, swc});
    rows = window.Dock()->DataList()->topLevelItemCount();
    window.DisplayImage_slot(tif);
    window.DisplayTree_slot(swc);
    volumes = window.View()->Volumes().size();
    trees = window.View()->Trees().size();
    window.close();
  });

  EXPECT_EQ(result, 0);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(volumes, 1u);
  EXPECT_EQ(trees, 1u);
  EXPECT_TRUE(warnings.titles.isEmpty()) << warnings.texts.join(";").toStdString();
}

} // namespace
