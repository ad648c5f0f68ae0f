/*
 * Builds the main window around one parameter pack that the dock and the view both hold, so that
 * data put there by one can be found by the other. Control travels by signals: the dock raises
 * requests, which go to slots of the window or straight to the view, and the window's own signals
 * lead on to the view or back to the dock. Both widgets must therefore exist before the signals
 * are connected. Clearing puts a fresh population into the same pack, and closing is refused while
 * a stage runs.
 */
#include "app/morvane.h"

#include <iostream>

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QStatusBar>

#include "app/app_resources.h"
#include "app/morvane_form.h"
#include "app/neuro_gl_widget.h"
#include "dataobjects/neuron_tree.h"
#include "dialogs/main_dock_widget.h"

Morvane::Morvane(QWidget* parent) : QMainWindow(parent) {
  // Registered before setupUi, so that icons named by the form can already be found.
  init_app_resources();
  ui = new MorvaneClass;
  ui->setupUi(this);

  // The group is a child of the window and is deleted with it, which is why the destructor does
  // not mention it. Being exclusive, it unchecks one layout action when the other is checked.
  m_layoutGroup = new QActionGroup(this);
  m_layoutGroup->addAction(ui->actionSingle_Window);
  m_layoutGroup->addAction(ui->actionTwo_Windows);
  m_layoutGroup->setExclusive(true);
  ui->actionSingle_Window->setChecked(true);

  m_paramPack = std::make_shared<ParamPack>();
  auto population = std::make_shared<NeuronPopulation>();
  population->m_objectName = "NeuronPopulation";
  m_paramPack->m_neuronPopulation = population;

  // 64 flags, all false; ClearAll returns to this same state.
  m_preservedParts.assign(64, false);

  m_dock = new MainDockWidget(this, m_paramPack);
  addDockWidget(Qt::LeftDockWidgetArea, m_dock, Qt::Vertical);
  m_dock->setMaximumWidth(500);
  m_dock->m_paramPack = m_paramPack;

  m_view = new NeuroGLWidget(this);
  m_view->m_paramPack = m_paramPack;
  m_view->show();
  ui->gridLayout->setContentsMargins(0, 0, 0, 0);
  ui->gridLayout->addWidget(m_view, 1, 0);

  setAcceptDrops(true);
  // Comes last because connect needs a live sender and receiver: with a null view or dock the
  // connection would not be made.
  ConnectSignals();
}

// The view and the dock are children of the window, but are deleted here by hand to fix the order:
// view, the window's hold on the pack, dock, form. A deleted child leaves its parent's list, so
// the base class does not delete it again.
Morvane::~Morvane() {
  delete m_view;
  m_view = nullptr;
  m_paramPack.reset();
  delete m_dock;
  m_dock = nullptr;
  delete ui;
}

void Morvane::ConnectSignals() {
  connect(this, &Morvane::gaussCluster_signal, this, &Morvane::gaussCluster_slot);
  connect(this, &Morvane::synsperate_signal, m_dock, &MainDockWidget::synsperate_slot);
  // Passing the window as context ties the lambda to its lifetime, so it is not called on a
  // destroyed window.
  connect(m_dock, &MainDockWidget::ShowStatus_signal, this, [this](QString text) { statusBar()->showMessage(text); });
  connect(m_layoutGroup, &QActionGroup::triggered, this, &Morvane::EditActionGroup_triggered);
  connect(m_dock, &MainDockWidget::DisplayImage_signal, this, &Morvane::DisplayImage_slot);
  connect(m_dock, &MainDockWidget::DisplayShape_signal, this, &Morvane::DisplayShape_slot);
  connect(m_dock, &MainDockWidget::DisplayTree_signal, this, &Morvane::DisplayTree_slot);
  // Goes from dock to view without passing through the window, as removepart_signal does below.
  connect(m_dock, &MainDockWidget::DisplayNewOpac_Signal, m_view, &NeuroGLWidget::UpdateVolumeOpac_Slot);
  connect(m_dock, &MainDockWidget::RemoveImage_signal, this, &Morvane::RemoveImage_slot);
  connect(m_dock, &MainDockWidget::RemoveShape_signal, this, &Morvane::RemoveShape_slot);
  connect(m_dock, &MainDockWidget::RemoveTree_signal, this, &Morvane::RemoveTree_slot);
  connect(m_dock, &MainDockWidget::VolumeScaleChanged_Signal, this, &Morvane::VolumeScaleChanged_Slot);
  connect(m_dock, &MainDockWidget::SegmentImage_signal, this, &Morvane::SegmentImage_slot);
  connect(m_dock, &MainDockWidget::ReconstructImage_signal, this, &Morvane::ReconstructImage_slot);
  connect(m_dock, &MainDockWidget::changeVolumeColor_signal, this, &Morvane::changeVolumeColor_slot);
  connect(m_view, &NeuroGLWidget::BoxWidgetChanged_Signal, this, &Morvane::SetROIByBoxWidget_Slot);
  // Second half of the removal path: the dock's signals of the same names end in window slots, and
  // these signals of the window reach the view.
  connect(this, &Morvane::RemoveImage_signal, m_view, &NeuroGLWidget::RemoveImage_slot);
  connect(this, &Morvane::RemoveShape_signal, m_view, &NeuroGLWidget::RemoveShape_slot);
  connect(this, &Morvane::RemoveTree_signal, m_view, &NeuroGLWidget::RemoveTree_slot);
  connect(this, &Morvane::changeVolumeColor_signal, m_view, &NeuroGLWidget::changeVolumeColor_slot);
  // The part view's road through the dock's buttons.
  connect(this, &Morvane::seperate_signal, m_dock, &MainDockWidget::seperate_slot);
  connect(m_dock, &MainDockWidget::displaypart_signal, this, &Morvane::Displaypart_slot);
  connect(this, &Morvane::buttonchecked_signal, m_dock, &MainDockWidget::buttonchecked_slot);
  connect(m_dock, &MainDockWidget::removepart_signal, m_view, &NeuroGLWidget::Removepart_slot);
  connect(m_dock, &MainDockWidget::synshow_signal, this, &Morvane::Synshow_slot);
  connect(this, &Morvane::deletebutton_signal, m_dock, &MainDockWidget::deletebutton_slot);
  connect(m_view, &NeuroGLWidget::allshapeshow, this, &Morvane::allshape_slot);
  connect(this, &Morvane::allshapetoDock_signal, m_dock, &MainDockWidget::allshapeshow_slot);
  connect(m_view, &NeuroGLWidget::shape_preserved_signal, this, &Morvane::shape_preserved_slot);
  connect(m_view, &NeuroGLWidget::synsource_update_signal, this, &Morvane::synsource_update_slot);
}

void Morvane::EditActionGroup_triggered(QAction*) {}

// An exclusive switch toggles both actions, one on and one off; testing `on` lets only the newly
// checked one set the layout.
void Morvane::on_actionSingle_Window_toggled(bool on) {
  if (on) m_view->SetWindowLayout(1);
}

void Morvane::on_actionTwo_Windows_toggled(bool on) {
  if (on) m_view->SetWindowLayout(2);
}

void Morvane::on_actionBatch_Segmentaion_triggered() {}
void Morvane::on_actionLoad_signal_image_triggered() {}
void Morvane::on_actionManual_Trace_triggered() {}
void Morvane::SetROIByBoxWidget_Slot() {}

// Nothing is done here directly: the signal runs the dock's seperate_slot, and the dock's
// displaypart_signal leads back to Displaypart_slot.
void Morvane::on_actionSeperate_triggered() { Q_EMIT seperate_signal(); }

void Morvane::on_actionvisible_triggered(bool on) { m_view->ToggleTreesVisible(on); }

void Morvane::on_actionClear_triggered() {
  const auto answer = QMessageBox::question(this, "Clear All", "All unsaved data will be cleared, continue?",
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  // Escape or closing the box also gives No, so only an explicit Yes reaches ClearAll.
  if (answer == QMessageBox::No) {
    QMessageBox::information(this, "Information", "Please restart the trace mission.", QMessageBox::Ok);
    return;
  }
  ClearAll();
}

void Morvane::ClearAll() {
  // The dock is cleared while the pack still holds the old selection and population.
  m_dock->clear_image_tree();
  m_paramPack->m_selectedObject.reset();
  auto population = std::make_shared<NeuronPopulation>();
  population->m_objectName = "NeuronPopulation";
  // The pack itself stays, since the dock and the view hold it too; replacing it here would leave
  // them with the old one.
  m_paramPack->m_neuronPopulation = population;
  m_view->RemoveAll();
  m_view->update();
  m_partList1.clear();
  m_partList2.clear();
  // The table may be null, so it is tested first; it is cleared, not deleted.
  if (m_partColourTable) m_partColourTable->clear();
  // Within one thread this runs the dock's slot at once, before the flags below are reset.
  Q_EMIT deletebutton_signal();
  m_preservedParts.clear();
  m_preservedParts.assign(64, false);
  std::cout << "Clear all data.\n";
}

void Morvane::closeEvent(QCloseEvent* event) {
  // A stage's worker cannot be stopped safely, and its results come back to the window.
  if (m_stageRunning) {
    // Ignoring the event keeps the window open, and the return keeps the base class from handling
    // the close.
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}
