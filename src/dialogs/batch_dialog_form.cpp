/*
 * Builds the widgets the batch dialogs have in common; of their signals only Cancel's is connected
 * here, the rest are left to the caller.
 */
#include "dialogs/batch_dialog_form.h"

#include <QBoxLayout>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QPushButton>
#include <QTreeWidget>

void place_save_and_image_rows(QGridLayout* grid, QWidget* saveLabel, QWidget* saveEdit, QWidget* saveButton,
                               QWidget* imageLabel, QWidget* imageButton) {
  grid->addWidget(saveLabel, 0, 0);
  grid->addWidget(saveEdit, 0, 1, 1, 2);
  grid->addWidget(saveButton, 0, 3);
  grid->addWidget(imageLabel, 1, 0);
  grid->addWidget(imageButton, 1, 1);
}

QTreeWidget* make_file_tree(QWidget* parent, const QStringList& headers) {
  auto* tree = named(new QTreeWidget(parent), "treeWidget");
  tree->setHeaderLabels(headers);
  return tree;
}

QPushButton* add_run_and_cancel_row(QDialog* dialog, QBoxLayout* outer, QPushButton* run) {
  auto* buttons = named(new QHBoxLayout, "horizontalLayout");
  // Added first, the stretch takes up the spare width and pushes both buttons to the far end.
  buttons->addStretch();
  auto* cancel = named(new QPushButton("Cancel", dialog), "CancelBtn");
  buttons->addWidget(run);
  buttons->addWidget(cancel);
  // The row was created without a parent; outer takes ownership of it here.
  outer->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return cancel;
}

QString choose_save_folder(QWidget* parent) {
  // The relative "./" starts the chooser in the process's current working directory.
  return QFileDialog::getExistingDirectory(parent, "Select save directory", "./", QFileDialog::ShowDirsOnly);
}
