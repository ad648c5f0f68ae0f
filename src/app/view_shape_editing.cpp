// Editing picked shapes (Shape mode): merging, deleting and hiding.
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>

#include "app/neuro_gl_widget.h"
#include "render/data_actors.h"
#include "render/interact_mode.h"

// Removes an entry from the picker, the renderer and both lists, but leaves the shape's points and
// the cluster alone. The entry must not refer into either list, since erasing moves the elements
// under it; callers pass copies.
void NeuroGLWidget::TakeOffDisplay(const ShapeEntry& entry) {
  m_cellPicker->DeletePickList(entry.actor);
  m_actorRenderer->RemoveActor(entry.actor);
  const auto same = [&](const ShapeEntry& e) { return e.actor == entry.actor && e.shape == entry.shape; };
  m_shapeActors.erase(std::remove_if(m_shapeActors.begin(), m_shapeActors.end(), same), m_shapeActors.end());
  m_pickedShapes.erase(std::remove_if(m_pickedShapes.begin(), m_pickedShapes.end(), same), m_pickedShapes.end());
}

void NeuroGLWidget::TakeEmptyShapesOffDisplay() {
  // A shape emptied by an edit may be drawn a second time (its file shown twice).
  const std::vector<ShapeEntry> shown = m_shapeActors;
  // Walks the copy because TakeOffDisplay shrinks m_shapeActors during the loop.
  for (const ShapeEntry& entry : shown) {
    if (entry.shape && entry.shape->m_points.empty()) TakeOffDisplay(entry);
  }
}

void NeuroGLWidget::DropEmptyShapesFromCluster() {
  if (!m_shownCluster) return;
  auto& shapes = m_shownCluster->m_shapes;
  // Null shapes go as well as empty ones.
  shapes.erase(std::remove_if(shapes.begin(), shapes.end(),
                              [](const std::shared_ptr<Shape5D>& shape) { return !shape || shape->m_points.empty(); }),
               shapes.end());
}

// Needs a non-null shape. A group that is a valid slot gives the stored colour: with 10 slots,
// group 9 uses slot 9, while 10 or -1 gets a random one.
void NeuroGLWidget::RebuildShapeActor(ShapeEntry& entry) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Rgb8 colour = next_random_color();
  const std::int64_t group = entry.shape->m_groupId;
  if (group >= 0 && static_cast<std::size_t>(group) < m_shapeColors.size()) {
    colour = m_shapeColors[static_cast<std::size_t>(group)];
  }
  vtkSmartPointer<vtkActor> built = build_shape_actor(entry.shape->m_points, colour);
  // Only the mapper is swapped; the actor stays the same, so the renderer and the lists that hold
  // it need no update.
  entry.actor->SetMapper(built->GetMapper());
  entry.actor->GetProperty()->SetPointSize(3.0);
}

// Moves all points into the first picked shape: shapes of 100, 40 and 60 points leave one of 200.
// The others are emptied, and being empty is what marks them for removal from display and cluster.
void NeuroGLWidget::MergeMultiPickedShapes() {
  if (m_interactMode != static_cast<int>(InteractMode::Shape)) return;
  if (m_pickedShapes.size() < 2) {
    std::cout << "please choose two tree to merge.\n";
    return;
  }
  // TakeOffDisplay erases from m_pickedShapes, so the loop needs its own copy.
  const std::vector<ShapeEntry> picked = m_pickedShapes;
  const std::shared_ptr<Shape5D> kept = picked.front().shape;
  for (std::size_t i = 1; i < picked.size(); ++i) {
    const ShapeEntry& other = picked[i];
    // The same shape drawn twice must not swallow itself.
    if (other.shape && other.shape != kept) {
      kept->m_points.insert(kept->m_points.end(), other.shape->m_points.begin(), other.shape->m_points.end());
      other.shape->m_points.clear();
    }
    TakeOffDisplay(other);
  }
  TakeEmptyShapesOffDisplay();
  DropEmptyShapesFromCluster();
  for (ShapeEntry& entry : m_shapeActors) {
    if (entry.shape == kept) {
      // The old mapper still draws the points from before the merge.
      RebuildShapeActor(entry);
      break;
    }
  }
  m_pickedShapes.clear();
  Render();
}

void NeuroGLWidget::DeleteMultiPickedShapes() {
  if (m_interactMode != static_cast<int>(InteractMode::Shape) || m_pickedShapes.empty()) return;
  const std::vector<ShapeEntry> picked = m_pickedShapes;
  for (const ShapeEntry& entry : picked) {
    // The points are shared with the cluster and other entries, so clearing them here lets the two
    // cleanup calls below find every use.
    if (entry.shape) entry.shape->m_points.clear();
  }
  for (const ShapeEntry& entry : picked) TakeOffDisplay(entry);
  TakeEmptyShapesOffDisplay();
  DropEmptyShapesFromCluster();
  m_pickedShapes.clear();
  Render();
}

void NeuroGLWidget::HideShapes(bool hide) {
  // Hidden shapes stay in m_shapeActors, so SaveShapes still writes them.
  for (const ShapeEntry& entry : m_shapeActors) entry.actor->SetVisibility(hide ? 0 : 1);
  Render();
}
