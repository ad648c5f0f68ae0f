#pragma once
// The form pieces the batch dialogs share: named widgets, the save-folder and
// image rows, the file list, the closing button row, the save-folder chooser
// and the drag of local files.

#include <QString>
#include <QStringList>

class QBoxLayout;
class QDialog;
class QDragEnterEvent;
class QGridLayout;
class QPushButton;
class QTreeWidget;
class QWidget;

// Gives the widget (or layout) its object name, so that slots connect by name.
template <typename Widget>
Widget* named(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

// Row 0: the save label, its line edit over two columns and its button;
// row 1: the image label and the button that opens the images.
void place_save_and_image_rows(QGridLayout* grid, QWidget* saveLabel, QWidget* saveEdit, QWidget* saveButton,
                               QWidget* imageLabel, QWidget* imageButton);

// The list "treeWidget" of chosen files under these column titles.
QTreeWidget* make_file_tree(QWidget* parent, const QStringList& headers);

// The row "horizontalLayout" at the foot of `outer`: a stretch, `run`, and a
// "Cancel" button "CancelBtn" that rejects the dialog. Returns the Cancel button.
QPushButton* add_run_and_cancel_row(QDialog* dialog, QBoxLayout* outer, QPushButton* run);

// The folder the user picks in "Select save directory" (empty when cancelled).
QString choose_save_folder(QWidget* parent);

