#pragma once
// Reading the inputs of the stage dialogs: names and suffixes of chosen paths,
// the two text-list formats, recursive folder walks and the size fields.

#include <string>
#include <vector>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

class QDragEnterEvent;

// Text after the last '/' (the whole path when there is none).
QString file_name_of(const QString& path);
// Text of a name after its last '.' (the whole name when there is none).
QString suffix_of(const QString& name);
// Text of a path before its last '/' (empty when there is none).
QString folder_of(const QString& path);

// Image list: the first line is a folder prefix that carries its own trailing
// separator, the rest are image names separated by white space. False when the
// file cannot be opened (nothing is returned then).
bool read_image_list_file(const QString& path, QString& prefix, QStringList& names);

// Patch list: patch file names separated by white space, no header line.
// False when the file cannot be opened.
bool read_patch_list_file(const QString& path, QStringList& names);

// Appends every file below folder (hidden ones too), recursing into
// sub-folders; paths are joined with "/".
void collect_files_recursive(const QString& folder, QStringList& out);

// The pieces between runs of `separator`; no empty pieces.
std::vector<std::string> split_string(const std::string& text, char separator);

// The C text-to-integer reading of a size field: leading blanks and a sign,
// digits up to the first non-digit, 0 without digits. Clamped to int.
int leading_integer(const QString& text);

// The local paths of dropped URLs; false when any URL is not a local path of
// an existing regular file (the whole drop is then refused).
bool local_files_of_drop(const QList<QUrl>& urls, QStringList& files);

// Takes a drag that carries file URLs.
void accept_uri_list_drag(QDragEnterEvent* event);
