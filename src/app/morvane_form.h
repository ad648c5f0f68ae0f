#pragma once
// The main window's form, written in code in the manner of the Qt
// user-interface compiler: seventeen actions, the central area, the tool bar
// and the status bar. There is no menu bar.

class QAction;
class QGridLayout;
class QMainWindow;
class QStatusBar;
class QToolBar;
class QVBoxLayout;
class QWidget;

class MorvaneClass {
public:
  void setupUi(QMainWindow* window);
  void retranslateUi(QMainWindow* window);

  QAction* actionLoad_Image = nullptr;
  QAction* actionSegmentation = nullptr;
  QAction* actionBatch_Segmentaion = nullptr;
  QAction* actionSave_Image = nullptr;
  QAction* actionNeuron_Reconstruction = nullptr;
  QAction* actionBatch_Reconstruction = nullptr;
  QAction* actionSingle_Window = nullptr;
  QAction* actionTwo_Windows = nullptr;
  QAction* actionLoad_signal_image = nullptr;
  QAction* actionFine_tune_Module = nullptr;
  QAction* actionFine_tune = nullptr;
  QAction* actionManual_Trace = nullptr;
  QAction* actionClear = nullptr;
  QAction* actionvisible = nullptr;
  QAction* actionSeperate = nullptr;
  QAction* actionSynchron = nullptr;
  QAction* actionTracing = nullptr;
  QWidget* centralWidget = nullptr;
  QGridLayout* gridLayout = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QToolBar* mainToolBar = nullptr;
  QStatusBar* statusBar = nullptr;
};
