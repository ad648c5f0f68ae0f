// Cutting a shape at one or two marks (Point mode): the near piece and the
// connected pieces of the rest replace the shape, each with its own colour slot.
#include <algorithm>
#include <iostream>

#include "app/neuro_gl_widget.h"
#include "dialogs/user_messages.h"
#include "render/data_actors.h"
#include "render/interact_mode.h"
#include "render/shape_cut.h"

// One point means the sphere is showing, two mean the prism. The mode and the pick list stay, so
// new marks can be set straight away.
void NeuroGLWidget::Shapecancel() {
  if (m_pickedPoints.size() == 1) {
    if (m_pickMarker) m_actorRenderer->RemoveActor(m_pickMarker);
  } else if (m_segmentBox) {
    m_actorRenderer->RemoveActor(m_segmentBox);
  }
  m_pickedPoints.clear();
  Render();
}

// Stores the colour as well as using it, so RebuildShapeActor can find it later. The slot must
// exist already; Shapeconfirm enlarges m_shapeColors first.
vtkSmartPointer<vtkActor> NeuroGLWidget::BuildPieceActor(const std::vector<Point5D>& points, std::size_t slot) {
  const Rgb8 colour = random_shape_color(points.size());
  m_shapeColors[slot] = colour;
  return build_shape_actor(points, colour);
}

void NeuroGLWidget::Shapeconfirm() {
  if (m_pickedPoints.size() == 1) {
    if (m_pickMarker) m_actorRenderer->RemoveActor(m_pickMarker);
  } else if (m_segmentBox) {
    m_actorRenderer->RemoveActor(m_segmentBox);
  }
  if (m_interactMode != static_cast<int>(InteractMode::Point)) {
    Render();
    return;
  }
  // The shape to cut is the one hit by the last pick, as the marks themselves hold only positions.
  vtkActor* hit = m_cellPicker->GetActor();
  const auto found = std::find_if(m_shapeActors.begin(), m_shapeActors.end(),
                                  [&](const ShapeEntry& entry) { return hit && entry.actor == hit; });
  if (found == m_shapeActors.end() || m_pickedPoints.empty() || !found->shape || found->shape->m_points.empty())
    return;
  // A copy is needed because TakeOffDisplay erases the entry that found points to; the copy also
  // keeps the shape alive for its tag.
  const ShapeEntry cut = *found;

  const ShapeCutResult result = cut_shape(cut.shape->m_points, m_pickedPoints);
  if (result.unusablePoints > 0) {
    std::cout << result.unusablePoints << " points of the shape have unusable coordinates and are left out.\n";
  }
  if (result.outcome == ShapeCutResult::Outcome::TooLarge) {
    show_warning(this, "Message", "The shape spans too large a region to cut.");
    return;
  }
  if (result.outcome != ShapeCutResult::Outcome::Cut) return;

  // Nothing is removed until the cut has succeeded, so the returns above leave the shape in place.
  TakeOffDisplay(cut);
  if (m_shownCluster) {
    auto& shapes = m_shownCluster->m_shapes;
    shapes.erase(std::remove(shapes.begin(), shapes.end(), cut.shape), shapes.end());
  }
  DropEmptyShapesFromCluster();

  // New slots go after the existing ones: with 7 colours and 3 pieces, the pieces get slots 7, 8
  // and 9.
  const std::size_t first = m_shapeColors.size();
  m_shapeColors.resize(first + result.pieces.size());
  for (std::size_t g = 0; g < result.pieces.size(); ++g) {
    std::shared_ptr<Shape5D> piece;
    if (m_shownCluster) {
      m_shownCluster->AddShape(result.pieces[g]);
      // Relies on AddShape putting the new shape last.
      piece = m_shownCluster->m_shapes.back();
    } else {
      piece = std::make_shared<Shape5D>();
      piece->m_points = result.pieces[g];
    }
    vtkSmartPointer<vtkActor> actor = BuildPieceActor(result.pieces[g], first + g);
    m_actorRenderer->AddActor(actor);
    piece->m_tag = cut.shape->m_tag;
    // The slot number doubles as the group, which leads back to the colour and keeps the pieces of
    // one cut in separate groups.
    piece->m_groupId = static_cast<std::int64_t>(first + g);
    m_shapeActors.push_back({actor, piece});
  }
  m_pickedPoints.clear();
  Render();
}
