// Interaction modes of the view: what a left click does, and what each mode
// leaves behind when the user switches to another.
#include <iostream>

#include <vtkCellData.h>
#include <vtkMapper.h>
#include <vtkPolyData.h>
#include <vtkProperty.h>
#include <vtkUnsignedCharArray.h>

#include "app/neuro_gl_widget.h"
#include "render/interact_mode.h"

namespace {

constexpr int mode_value(InteractMode mode) { return static_cast<int>(mode); }

} // namespace

// Unchecking goes to mode 1, the Normal mode, whichever mode is current at that time, not just the
// one the entry stands for.
void NeuroGLWidget::ToggleShapeMode(bool on) { SetInteractMode(on ? mode_value(InteractMode::Shape) : 1); }
void NeuroGLWidget::TogglePointMode(bool on) { SetInteractMode(on ? mode_value(InteractMode::Point) : 1); }
void NeuroGLWidget::ToggleLineMode(bool on) { SetInteractMode(on ? mode_value(InteractMode::Line) : 1); }
void NeuroGLWidget::ToggleSomaMode(bool on) { SetInteractMode(on ? mode_value(InteractMode::Soma) : 1); }
void NeuroGLWidget::ToggleTreeMode(bool on) { SetInteractMode(on ? mode_value(InteractMode::Tree) : 1); }
void NeuroGLWidget::Toggle2DDraw(bool on) { SetInteractMode(on ? mode_value(InteractMode::Draw) : 1); }
// This switch and the next only store a flag; the interaction mode and its picks stay as they are.
void NeuroGLWidget::ToggleBoundCheck(bool on) { m_boundCheck = on; }
void NeuroGLWidget::ToggleSmartSemiTracer(bool on) { m_smartSemiTracer = on; }
void NeuroGLWidget::GraphTracing() {}

// Cleans up after the old mode, then arms the new one, then stores it. The helpers called on the
// way therefore still see the old value in m_interactMode. Asking for the current mode does
// nothing: picks are kept and the pick list is not rebuilt.
void NeuroGLWidget::SetInteractMode(int mode) {
  const int old = m_interactMode;
  if (mode == old) return;
  switch (static_cast<InteractMode>(old)) {
    case InteractMode::Point:
      // ClearPickedPoints does nothing when no shapes are displayed, so RemovePointMarks clears
      // the points again unconditionally, along with both mark actors.
      ClearPickedPoints();
      RemovePointMarks();
      break;
    case InteractMode::Shape:
      LeaveShapeMode();
      break;
    case InteractMode::Line:
      if (!m_trees.empty()) m_cellPicker->InitializePickList();
      // Restoring takes saved colours from the front, so the points must be walked in the order
      // they were highlighted.
      for (vtkIdType id : m_linePoints) HighlightPickedPoint(id, false);
      m_linePoints.clear();
      break;
    case InteractMode::Tree:
      std::cout << "Exit Tree Mode!\n";
      // The widths are reset before the list is cleared, as the list is what tells which actors to
      // reset.
      for (vtkActor* actor : m_treeModeSelection) actor->GetProperty()->SetLineWidth(2.0);
      m_treeModeSelection.clear();
      m_cellPicker->InitializePickList();
      Render();
      break;
    case InteractMode::Draw:
      std::cout << "exit Draw mode.\n";
      break;
    default:
      break;
  }
  // Has to follow the cleanup: leaving Point mode empties the pick list, and going from Point to
  // Shape would otherwise end with nothing in it.
  if (mode == mode_value(InteractMode::Point) || mode == mode_value(InteractMode::Shape)) ArmShapePicking();
  m_interactMode = mode;
  Render();
}

void NeuroGLWidget::ArmShapePicking() {
  // Only shapes can be hit: trees and volumes never join the pick list.
  if (m_shapeActors.empty()) return;
  // Emptying first drops actors that are no longer displayed.
  m_cellPicker->InitializePickList();
  for (const ShapeEntry& entry : m_shapeActors) m_cellPicker->AddPickList(entry.actor);
}

// Empties the pick list too, so ArmShapePicking must run before shapes are listed again.
void NeuroGLWidget::ClearPickedPoints() {
  if (m_shapeActors.empty()) return;
  m_cellPicker->InitializePickList();
  m_pickedPoints.clear();
}

void NeuroGLWidget::RemovePointMarks() {
  if (m_pickMarker) m_actorRenderer->RemoveActor(m_pickMarker);
  if (m_segmentBox) m_actorRenderer->RemoveActor(m_segmentBox);
  m_pickedPoints.clear();
}

void NeuroGLWidget::LeaveShapeMode() {
  if (m_shapeActors.empty()) return;
  // Undoes the size of 10 given by PickInShapeMode; drawing is left to the caller.
  for (const ShapeEntry& entry : m_pickedShapes) entry.actor->GetProperty()->SetPointSize(3.0);
  m_pickedShapes.clear();
}

// Recolours one cell of the selected tree. Switching on saves the old colour at the back of
// m_savedColors, switching off takes one from the front: after cells 5 and 9 are highlighted, the
// first restore must be for 5.
void NeuroGLWidget::HighlightPickedPoint(vtkIdType id, bool on) {
  if (!m_paramPack || !m_paramPack->m_selectedObject) return;
  const TreeEntry* selected = nullptr;
  for (const TreeEntry& entry : m_trees) {
    if (entry.tree == m_paramPack->m_selectedObject) selected = &entry;
  }
  if (!selected) return;
  auto* poly = vtkPolyData::SafeDownCast(selected->actor->GetMapper()->GetInput());
  if (!poly) return;
  auto* colours = vtkUnsignedCharArray::SafeDownCast(poly->GetCellData()->GetScalars());
  // Checked before m_savedColors is touched, so a bad id neither adds nor uses up a saved colour.
  if (!colours || id < 0 || id >= colours->GetNumberOfTuples()) return;
  Rgb8 colour{};
  if (on) {
    colours->GetTypedTuple(id, colour.data());
    m_savedColors.push_back(colour);
    colour = {255, 0, 0};
  } else if (!m_savedColors.empty()) {
    colour = m_savedColors.front();
    m_savedColors.pop_front();
  } else {
    std::cout << "debug old color";
    colour = {0, 255, 0};
  }
  colours->SetTypedTuple(id, colour.data());
  // Writing a tuple does not mark the array as changed; without these calls the old colours could
  // stay on screen.
  colours->Modified();
  poly->Modified();
}
