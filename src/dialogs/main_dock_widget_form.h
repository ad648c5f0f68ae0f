/*
 * Gives access to the dock's controls through public pointers that are null until setupUi has run.
 * setupUi creates the widgets and applies the texts itself by calling retranslateUi, which may be
 * called again later but not before setupUi. The form has no destructor that deletes anything:
 * Qt's parent tree owns the widgets, so the pointers are good only as long as the dock's contents
 * exist.
 */
#pragma once
// The dock's form, written in code in the manner of the Qt user-interface
// compiler: every widget with its object name, range and place.

class BtnstateWidget;
// Forward declarations are enough for pointer members and spare users of this header the Qt widget
// headers.
class DataTreeWidget;
class QComboBox;
class QDockWidget;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QWidget;

class MainDockWidgetForm {
public:
  void setupUi(QDockWidget* dock);
  void retranslateUi(QDockWidget* dock);

  // The layouts are not kept as members; they can be found through their object names.
  QWidget* widget = nullptr;
  DataTreeWidget* imagetreeWidget = nullptr;
  QScrollArea* scrollArea = nullptr;
  QWidget* scrollAreaWidgetContents = nullptr;
  QWidget* layoutWidget = nullptr;
  QLabel* label_2 = nullptr;
  QLabel* label_9 = nullptr;
  QSpinBox* lowOpacspinBox = nullptr;
  QLabel* label_10 = nullptr;
  QSpinBox* highOpacspinBox = nullptr;
  QFrame* line_2 = nullptr;
  QFrame* line = nullptr;
  QFrame* line_3 = nullptr;
  QWidget* layoutWidget1 = nullptr;
  QLabel* label = nullptr;
  QSpinBox* xMinspinBox = nullptr;
  QLabel* label_4 = nullptr;
  QSpinBox* xMaxspinBox = nullptr;
  QLabel* label_5 = nullptr;
  QSpinBox* yMinspinBox = nullptr;
  QLabel* label_7 = nullptr;
  QSpinBox* yMaxspinBox = nullptr;
  QLabel* label_6 = nullptr;
  QSpinBox* zMinspinBox = nullptr;
  QLabel* label_8 = nullptr;
  QSpinBox* zMaxspinBox = nullptr;
  QWidget* layoutWidget2 = nullptr;
  QLabel* label_11 = nullptr;
  QLabel* label_12 = nullptr;
  QDoubleSpinBox* resXSpinBox = nullptr;
  QLabel* label_13 = nullptr;
  QDoubleSpinBox* resYSpinBox = nullptr;
  QLabel* label_14 = nullptr;
  QDoubleSpinBox* resZSpinBox = nullptr;
  QPushButton* comfirmScaleBtn = nullptr;
  QPushButton* resetScaleBtn = nullptr;
  QWidget* layoutWidget3 = nullptr;
  QLabel* label_3 = nullptr;
  QComboBox* DispColorcomboBox = nullptr;
  // Place of the column of part buttons.
  BtnstateWidget* widget_2 = nullptr;  // the part buttons
};
