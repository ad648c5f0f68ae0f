#include "app/application.h"

#include <clocale>

#include <QApplication>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>

#include "app/morvane.h"

void set_default_surface_format() { QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat()); }

int run_main_window(QApplication& app, const std::function<void(Morvane&)>& started) {
  // QApplication takes the user's locale; SWC, cluster-point and shape files
  // are read with strtod and written with printf, which must keep "1.5".
  std::setlocale(LC_NUMERIC, "C");
  Morvane window;
  window.show();
  if (started) QTimer::singleShot(0, &window, [&window, started] { started(window); });
  return app.exec();
}
