/*
 * Turns what a user chooses, types or drops into plain values: path parts, lists of names, file
 * paths and clamped integers. Functions that can fail return false and leave their output
 * arguments as they were.
 */
#include "dialogs/path_list_files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QTextStream>

// Without a '/' lastIndexOf gives -1, so mid starts at 0 and returns everything. Only '/' counts
// as a separator.
QString file_name_of(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

QString suffix_of(const QString& name) { return name.mid(name.lastIndexOf('.') + 1); }

// A path such as "/a" has its slash at 0 and so gives an empty text, just like a path without a
// slash.
QString folder_of(const QString& path) {
  const int slash = path.lastIndexOf('/');
  return slash < 0 ? QString() : path.left(slash);
}

namespace {

QStringList tokens_of(const QString& text) {
  return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

} // namespace

bool read_image_list_file(const QString& path, QString& prefix, QStringList& names) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  QTextStream in(&file);
  // The header must be read before readAll takes the rest. An empty file still counts as success,
  // with an empty prefix and no names.
  prefix = in.readLine();
  names = tokens_of(in.readAll());
  return true;
}

bool read_patch_list_file(const QString& path, QStringList& names) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  names = tokens_of(QTextStream(&file).readAll());
  return true;
}

// Appends without clearing, so results of several calls add up. Links to folders are left out
// altogether, while links to files are listed; the order is unsorted.
void collect_files_recursive(const QString& folder, QStringList& out) {
  const QDir dir(folder);
  const QFileInfoList entries =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QFileInfo& entry : entries) {
    const QString path = folder + "/" + entry.fileName();
    // A link to a folder above would make the walk endless.
    if (entry.isDir() && !entry.isSymLink())
      collect_files_recursive(path, out);
    else if (!entry.isDir())
      out << path;
  }
}

std::vector<std::string> split_string(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::string piece;
  for (char c : text) {
    if (c == separator) {
      if (!piece.empty()) pieces.push_back(piece);
      piece.clear();
    } else {
      piece += c;
    }
  }
  // The last piece has no separator after it to push it. For "a,,b," split at ',' the result is
  // "a" and "b".
  if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

int leading_integer(const QString& text) {
  const std::string utf8 = text.toStdString();
  errno = 0;
  const long value = std::strtol(utf8.c_str(), nullptr, 10);
  // strtol itself stops at the limits of long, so even a longer digit string ends up at the int
  // limit here.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Paths gather in a local list first, so a refused drop leaves files untouched. An empty list of
// URLs is accepted and empties files.
bool local_files_of_drop(const QList<QUrl>& urls, QStringList& files) {
  QStringList paths;
  for (const QUrl& url : urls) {
    const QString path = url.toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    paths << path;
  }
  files = paths;
  return true;
}

// Looks at the format only; whether the URLs name existing files is decided by
// local_files_of_drop.
void accept_uri_list_drag(QDragEnterEvent* event) {
  if (event->mimeData()->hasFormat("text/uri-list")) event->acceptProposedAction();
}
