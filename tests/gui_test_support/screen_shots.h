#pragma once
// Screenshots of the window tests, for looking at by hand: written only when
// QUILLMOSS_TEST_SHOTS names a folder that exists (as PNG, under `name`).

#include <cstdlib>
#include <string>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>

inline QString test_shot_path(const std::string& name) {
  const char* folder = std::getenv("QUILLMOSS_TEST_SHOTS");
  if (folder == nullptr || !QDir(folder).exists()) return QString();
  return QDir(folder).filePath(QString::fromStdString(name) + ".png");
}

// The whole screen: every window, as the user sees them.
inline void save_screen_shot(const std::string& name) {
  const QString path = test_shot_path(name);
  if (path.isEmpty()) return;
  QApplication::processEvents();
  QGuiApplication::primaryScreen()->grabWindow(0).save(path);
}

inline void save_image_shot(const QImage& image, const std::string& name) {
  const QString path = test_shot_path(name);
  if (!path.isEmpty()) image.save(path);
}

// The box the user would get, shown without waiting for an answer.
inline void save_box_shot(QMessageBox::Icon icon, const QString& title, const QString& text, const std::string& name) {
  if (test_shot_path(name).isEmpty()) return;
  QMessageBox box(icon, title, text, QMessageBox::Ok);
  box.show();
  if (!QTest::qWaitForWindowExposed(&box)) return;
  QTest::qWait(50);
  save_screen_shot(name);
}
