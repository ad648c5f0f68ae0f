/*
 * Builds the main window's actions, central area, tool bar and status bar and wires the actions to
 * the window's slots. setupUi creates the named objects, fills the tool bar, has retranslateUi put
 * in the visible texts and connects last. An action and its slot are linked by the object name
 * alone, so the two must match letter for letter. Qt's parent chain makes the window the owner of
 * what is created; the members are plain pointers to it.
 */
#include "app/morvane_form.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QMainWindow>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// The window, as parent, deletes the action. The object name is what connectSlotsByName searches
// for; a null icon leaves the action with text only.
QAction* make_action(QMainWindow* window, const char* name, const char* icon) {
  auto* action = new QAction(window);
  action->setObjectName(name);
  if (icon) action->setIcon(QIcon(icon));
  return action;
}

} // namespace

void MorvaneClass::setupUi(QMainWindow* window) {
  if (window->objectName().isEmpty()) window->setObjectName("MorvaneClass");
  window->resize(980, 704);
  window->setWindowIcon(QIcon(":/icon/neuron.png"));

  actionLoad_Image = make_action(window, "actionLoad_Image", ":/icon/icon/loadimage.png");
  actionSegmentation = make_action(window, "actionSegmentation", ":/icon/icon/segmenticon.png");
  actionBatch_Segmentaion = make_action(window, "actionBatch_Segmentaion", ":/icon/icon/segbatchicon.png");
  actionSave_Image = make_action(window, "actionSave_Image", nullptr);
  actionNeuron_Reconstruction =
      make_action(window, "actionNeuron_Reconstruction", ":/icon/icon/reconstruction-icon.png");
  actionBatch_Reconstruction = make_action(window, "actionBatch_Reconstruction", nullptr);
  actionSingle_Window = make_action(window, "actionSingle_Window", ":/icon/icon/singleopengl.png");
  actionSingle_Window->setCheckable(true);
  // Checked before the slots are connected at the end, so the toggled signal this raises does not
  // reach on_actionSingle_Window_toggled during setup.
  actionSingle_Window->setChecked(true);
  actionTwo_Windows = make_action(window, "actionTwo_Windows", ":/icon/icon/twoopengl.png");
  actionTwo_Windows->setCheckable(true);
  actionLoad_signal_image = make_action(window, "actionLoad_signal_image", ":/icon/icon/opensignalimage.png");
  actionFine_tune_Module = make_action(window, "actionFine_tune_Module", ":/icon/icon/finetuingiconnew.png");
  actionFine_tune = make_action(window, "actionFine_tune", nullptr);
  actionManual_Trace = make_action(window, "actionManual_Trace", nullptr);
  actionClear = make_action(window, "actionClear", ":/icon/icon/sweep.png");
  actionvisible = make_action(window, "actionvisible", ":/icon/icon/visible.png");
  actionvisible->setCheckable(true);
  actionvisible->setChecked(true);
  actionvisible->setEnabled(true);
  actionSeperate = make_action(window, "actionSeperate", ":/icon/icon/cut.png");
  actionSynchron = make_action(window, "actionSynchron", ":/icon/contrast.png");
  actionTracing = make_action(window, "actionTracing", ":/icon/icon/11.png");

  centralWidget = new QWidget(window);
  centralWidget->setObjectName("centralWidget");
  gridLayout = new QGridLayout(centralWidget);
  gridLayout->setObjectName("gridLayout");
  gridLayout->setSpacing(6);
  gridLayout->setContentsMargins(11, 11, 11, 11);
  // Created without a parent: addLayout below makes it a child of the grid, which then owns it.
  verticalLayout = new QVBoxLayout();
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(6);
  gridLayout->addLayout(verticalLayout, 0, 0, 1, 1);
  window->setCentralWidget(centralWidget);

  mainToolBar = new QToolBar(window);
  mainToolBar->setObjectName("mainToolBar");
  window->addToolBar(Qt::TopToolBarArea, mainToolBar);
  statusBar = new QStatusBar(window);
  statusBar->setObjectName("statusBar");
  window->setStatusBar(statusBar);

  // Only four of the seventeen actions get a button here; the others are reached through the
  // members.
  mainToolBar->addAction(actionLoad_Image);
  mainToolBar->addSeparator();
  mainToolBar->addAction(actionNeuron_Reconstruction);
  mainToolBar->addSeparator();
  mainToolBar->addSeparator();
  mainToolBar->addAction(actionSynchron);
  mainToolBar->addAction(actionTracing);

  retranslateUi(window);
  // This must follow the creation of the actions, as it searches the window's existing children:
  // the triggered signal of actionTracing finds on_actionTracing_triggered. An odd spelling such
  // as actionBatch_Segmentaion can change only together with its slot, or the link is lost.
  QMetaObject::connectSlotsByName(window);
}

// Touches texts, shortcuts and the tool tip only, so it can run again after a language change
// without disturbing checked states or connections. A text without a translation is used as
// written.
void MorvaneClass::retranslateUi(QMainWindow* window) {
  const auto tr = [](const char* text) { return QCoreApplication::translate("MorvaneClass", text); };
  window->setWindowTitle(tr("Quillmoss"));
  actionLoad_Image->setText(tr("Load Image"));
  actionLoad_Image->setShortcut(QKeySequence(tr("Ctrl+O")));
  actionSegmentation->setText(tr("Segmentation"));
  actionBatch_Segmentaion->setText(tr("Batch Segmentaion"));
  actionSave_Image->setText(tr("Save Image"));
  actionNeuron_Reconstruction->setText(tr("Neuron Reconstruction"));
  actionBatch_Reconstruction->setText(tr("Batch Reconstruction"));
  actionSingle_Window->setText(tr("Single Window"));
  actionTwo_Windows->setText(tr("Two Windows"));
  actionLoad_signal_image->setText(tr("Load signal image"));
  actionFine_tune_Module->setText(tr("Fine_tune Module"));
  actionFine_tune->setText(tr("Fine_tune"));
  actionManual_Trace->setText(tr("Manual Trace"));
  actionClear->setText(tr("Clear"));
  actionvisible->setText(tr("visible"));
  actionvisible->setShortcut(QKeySequence(tr("V")));
  actionSeperate->setText(tr("Seperate"));
  // The visible text differs from the member's name: this is the action whose slot starts local
  // tracing.
  actionSynchron->setText(tr("patch_tracing "));
  actionTracing->setText(tr("Tracing"));
  actionTracing->setToolTip(tr("<html><head/><body><p>Tracing</p></body></html>"));
}
