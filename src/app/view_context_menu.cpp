// The view's context menu (opened by the right button) and its keys.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>

#include "app/neuro_gl_widget.h"
#include "render/interact_mode.h"

namespace {

// The view is the parent and so owns the action; the short-lived menus only borrow it.
QAction* make_action(NeuroGLWidget* view, const QString& text, bool checkable) {
  auto* action = new QAction(text, view);
  action->setCheckable(checkable);
  return action;
}

} // namespace

// Must run before the first menu or key press, since both use these pointers unchecked.
void NeuroGLWidget::CreateActions() {
  m_xyAction = make_action(this, "XY", false);
  m_xzAction = make_action(this, "XZ", false);
  m_yzAction = make_action(this, "YZ", false);
  m_view2DAction = make_action(this, "2DView", true);
  // Two independent checkable entries, not a group: unchecking either one
  // returns to the Normal mode.
  m_shapeModeAction = make_action(this, tr("Choose Shape   H"), true);
  m_pointModeAction = make_action(this, tr("Choose Point   P"), true);
  m_mergeAction = make_action(this, "Merge Shapes", false);
  m_deleteAction = make_action(this, "Delete the shape", false);
  m_saveAction = make_action(this, "Save Shapes", false);
  m_hideShapesAction = make_action(this, "Hide Shapes", true);
  m_confirmAction = make_action(this, "confirm", false);
  m_cancelAction = make_action(this, "cancel", false);
  m_showAllPartAction = make_action(this, "show all part", false);
  m_tracingAction = make_action(this, "Tracing", false);

  // One-shot commands listen to triggered, which fires when the user activates the entry.
  // Checkable entries listen to toggled, which also fires on setChecked; that is how
  // ToggleModeByKey changes the mode without a click.
  connect(m_xyAction, &QAction::triggered, this, &NeuroGLWidget::XYReset_Slot);
  connect(m_xzAction, &QAction::triggered, this, &NeuroGLWidget::XZReset_Slot);
  connect(m_yzAction, &QAction::triggered, this, &NeuroGLWidget::YZReset_Slot);
  connect(m_view2DAction, &QAction::toggled, this, &NeuroGLWidget::Toggle2D3DView);
  connect(m_shapeModeAction, &QAction::toggled, this, &NeuroGLWidget::ToggleShapeMode);
  connect(m_pointModeAction, &QAction::toggled, this, &NeuroGLWidget::TogglePointMode);
  connect(m_mergeAction, &QAction::triggered, this, &NeuroGLWidget::MergeMultiPickedShapes);
  connect(m_deleteAction, &QAction::triggered, this, &NeuroGLWidget::DeleteMultiPickedShapes);
  connect(m_saveAction, &QAction::triggered, this, &NeuroGLWidget::SaveShapes);
  connect(m_hideShapesAction, &QAction::toggled, this, &NeuroGLWidget::HideShapes);
  connect(m_confirmAction, &QAction::triggered, this, &NeuroGLWidget::Shapeconfirm);
  connect(m_cancelAction, &QAction::triggered, this, &NeuroGLWidget::Shapecancel);
  connect(m_showAllPartAction, &QAction::triggered, this, &NeuroGLWidget::Shapeallshow);
  connect(m_tracingAction, &QAction::triggered, this, &NeuroGLWidget::GraphTracing);
}

// Builds a fresh menu on each call, so its entries follow the mode of that moment.
void NeuroGLWidget::ShowContextMenu() {
  // Takes off one override cursor, so that the menu is not used under it.
  QApplication::restoreOverrideCursor();
  auto* menu = new QMenu(this);
  menu->addAction(m_xyAction);
  menu->addAction(m_xzAction);
  menu->addAction(m_yzAction);
  menu->addAction(m_view2DAction);
  menu->addSeparator();
  // Point and Shape mode each offer their own checked entry again, as unchecking it is the menu's
  // way out of the mode. The remaining modes get the view entries alone.
  switch (static_cast<InteractMode>(m_interactMode)) {
    case InteractMode::Normal:
      menu->addAction(m_shapeModeAction);
      menu->addAction(m_pointModeAction);
      menu->addAction(m_showAllPartAction);
      menu->addAction(m_tracingAction);
      break;
    case InteractMode::Point:
      menu->addAction(m_pointModeAction);
      menu->addAction(m_confirmAction);
      menu->addAction(m_cancelAction);
      break;
    case InteractMode::Shape:
      menu->addAction(m_shapeModeAction);
      menu->addAction(m_mergeAction);
      menu->addAction(m_deleteAction);
      menu->addAction(m_hideShapesAction);
      menu->addAction(m_saveAction);
      break;
    default:
      break;
  }
  menu->addSeparator();
  // exec blocks until the menu closes, so a chosen action has already run its slot when the menu
  // is deleted.
  menu->exec(QCursor::pos());
  delete menu;
}

// The checked state of the entry, not m_interactMode, decides the direction. The setChecked call
// reaches SetInteractMode through the toggled signal, which already cleans up or arms picking.
// SetInteractMode returns early when the mode is unchanged, so the direct calls to leave and
// ArmShapePicking make sure that work is done in that case too; repeating either one does no harm.
void NeuroGLWidget::ToggleModeByKey(QAction* modeAction, void (NeuroGLWidget::*leave)()) {
  if (modeAction->isChecked()) {
    modeAction->setChecked(false);  // back to Normal through the entry's toggled signal
    (this->*leave)();
  } else {
    modeAction->setChecked(true);
    // Starts the pick list afresh, so a second call adds no actor twice.
    ArmShapePicking();
  }
}

void NeuroGLWidget::keyPressEvent(QKeyEvent* event) {
  // H, P, M, N and Y act only without Control, while S needs it. Merging, confirming and saving
  // check the mode themselves, so no test is needed here.
  const bool control = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_H:
      if (!control) ToggleModeByKey(m_shapeModeAction, &NeuroGLWidget::LeaveShapeMode);
      break;
    case Qt::Key_P:
      if (!control) ToggleModeByKey(m_pointModeAction, &NeuroGLWidget::ClearPickedPoints);
      break;
    case Qt::Key_M:
      if (!control) MergeMultiPickedShapes();
      break;
    case Qt::Key_N:
      if (control) break;
      // The same as "cancel", shown at once.
      Shapecancel();
      break;
    case Qt::Key_Y:
      if (!control) Shapeconfirm();
      break;
    case Qt::Key_S:
      if (control) SaveShapes();
      break;
    default:
      break;
  }
  // Handled keys are passed on as well, so the VTK widget sees every key press.
  QVTKOpenGLNativeWidget::keyPressEvent(event);
}
