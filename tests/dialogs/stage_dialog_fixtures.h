#pragma once
// Fixtures of the stage-dialog tests: a temporary folder per test, small text
// files, recorded warning boxes and a drop of local files.

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <QUrl>

#include "gui_test_support/captured_warnings.h"
#include "test_support/temp_test_folder.h"

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace stage_fixtures {

namespace fs = std::filesystem;

class TempFolder : public TempTestFolder {
public:
  TempFolder() : TempTestFolder("quillmoss_stage_dialog_") {}
  // Creates the file (and its folders) and returns its path with "/".
  QString touch(const std::string& relative, const std::string& text = "") const {
    const fs::path file = path() / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    return QString::fromStdString(file.generic_string());
  }
  QString folder(const std::string& relative = "") const {
    const fs::path dir = relative.empty() ? path() : path() / relative;
    fs::create_directories(dir);
    return QString::fromStdString(dir.generic_string());
  }
};

using RecordedWarnings = CapturedWarnings;

// Delivers a drop of these URLs to the widget as the window system would.
inline void drop_urls(QWidget& target, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &enter);
  QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&target, &event);
}

inline QStringList row_texts(const QTreeWidgetItem* item) { return {item->text(0), item->text(1)}; }

// The first two columns of every row of the list, top to bottom.
inline QList<QStringList> rows_of(const QTreeWidget& tree) {
  QList<QStringList> rows;
  for (int i = 0; i < tree.topLevelItemCount(); ++i) rows << row_texts(tree.topLevelItem(i));
  return rows;
}

} // namespace stage_fixtures
