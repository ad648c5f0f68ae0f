// Picking in the view: marks on a shape in Point mode, whole shapes (with
// their group) in Shape mode.
#include <algorithm>
#include <iostream>

#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSphereSource.h>

#include "app/neuro_gl_widget.h"
#include "render/interact_mode.h"
#include "render/segment_prism.h"

namespace {

// The orange, half-transparent look of the marks.
void mark_look(vtkActor* actor) {
  actor->GetProperty()->SetColor(1.0, 0.7, 0.2);
  actor->GetProperty()->SetOpacity(0.5);
}

} // namespace

// Handles a click according to the mode: Normal ignores it, Point and Shape pick, and the others
// just record the position and redraw.
void NeuroGLWidget::PickPoint() {
  const auto mode = static_cast<InteractMode>(m_interactMode);
  if (mode == InteractMode::Normal) return;
  const int* position = interactor()->GetEventPosition();
  m_eventPosition = {position[0], position[1]};
  if (mode != InteractMode::Point && mode != InteractMode::Shape) {
    Render();
    return;
  }
  // The picker keeps its result after this call. PickInPointMode reads the position from it, and
  // Shapeconfirm later asks it for the actor, so the latest pick decides which shape is cut.
  m_cellPicker->Pick(m_eventPosition[0], m_eventPosition[1], 0.0, m_actorRenderer);
  vtkActor* hit = m_cellPicker->GetActor();
  double picked[3];
  m_cellPicker->GetPickPosition(picked);
  std::cout << m_cellPicker->GetCellId() << " " << m_cellPicker->GetPointId() << std::endl;
  std::cout << picked[0] << " " << picked[1] << " " << picked[2] << std::endl;
  // A click on empty space leaves marks and picked shapes as they were.
  if (!hit) return;
  if (mode == InteractMode::Point) {
    PickInPointMode(hit);
  } else {
    PickInShapeMode(hit, m_cellPicker->GetCellId());
  }
}

// Collects at most two marks. The first shows a sphere, the second replaces it with a prism, and
// further clicks change nothing until the points are cleared.
void NeuroGLWidget::PickInPointMode(vtkActor*) {
  double picked[3];
  m_cellPicker->GetPickPosition(picked);
  const std::array<double, 3> point = {picked[0], picked[1], picked[2]};
  if (m_pickedPoints.empty()) {
    m_pickedPoints.push_back(point);
    auto sphere = vtkSmartPointer<vtkSphereSource>::New();
    sphere->SetCenter(picked);
    sphere->SetRadius(2.0);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(sphere->GetOutputPort());
    m_pickMarker = vtkSmartPointer<vtkActor>::New();
    m_pickMarker->SetMapper(mapper);
    mark_look(m_pickMarker);
    m_actorRenderer->AddActor(m_pickMarker);
  } else if (m_pickedPoints.size() == 1) {
    // A second mark on the first spans no prism.
    if (point != m_pickedPoints[0]) {
      // Must come before BuildSegmentBox, which reads both points from the list.
      m_pickedPoints.push_back(point);
      BuildSegmentBox();
    }
  }
  Render();
}

// Toggles the clicked shape. Picking brings in its group, but unpicking drops only the shape that
// was hit: with three shapes in group 5, one click picks all three and a second click on one
// leaves the other two picked.
void NeuroGLWidget::PickInShapeMode(vtkActor* hit, vtkIdType cellId) {
  if (cellId < 0) {
    Render();
    return;
  }
  if (m_shapeActors.empty()) {
    std::cout << "MouseClick2 point mode error.\n";
    return;
  }
  const auto hitEntry = std::find_if(m_shapeActors.begin(), m_shapeActors.end(),
                                     [&](const ShapeEntry& entry) { return entry.actor == hit; });
  // An actor that is not a displayed shape is ignored.
  if (hitEntry == m_shapeActors.end()) return;

  const auto pickedHit = std::find_if(m_pickedShapes.begin(), m_pickedShapes.end(),
                                      [&](const ShapeEntry& entry) { return entry.actor == hit; });
  if (pickedHit != m_pickedShapes.end()) {
    m_pickedShapes.erase(pickedHit);
    hit->GetProperty()->SetPointSize(3.0);
  } else {
    // A shape comes with its whole group: every shape of the same non-negative group.
    const std::int64_t group = hitEntry->shape ? hitEntry->shape->m_groupId : -1;
    // Entries join in display order, not click order. This matters to MergeMultiPickedShapes,
    // which keeps the first picked entry: a group's earliest displayed shape can come before the
    // one clicked.
    for (const ShapeEntry& entry : m_shapeActors) {
      const bool picked = std::any_of(m_pickedShapes.begin(), m_pickedShapes.end(), [&](const ShapeEntry& p) {
        return p.actor == entry.actor && p.shape == entry.shape;
      });
      // Skipping picked entries keeps each one in the list once, even if part of the group was
      // picked before.
      if (picked) continue;
      // A negative group means no group, so two shapes with -1 are not picked together.
      const bool sameGroup = group >= 0 && entry.shape && entry.shape->m_groupId == group;
      if (entry.actor == hit || sameGroup) m_pickedShapes.push_back(entry);
    }
    hit->GetProperty()->SetPointSize(10.0);
    // Runs over the whole list, so group members that were not hit are enlarged too.
    for (const ShapeEntry& entry : m_pickedShapes) entry.actor->GetProperty()->SetPointSize(10.0);
  }
  Render();
}

// Needs two different points in m_pickedPoints; PickInPointMode calls it only then.
void NeuroGLWidget::BuildSegmentBox() {
  if (m_pickMarker) m_actorRenderer->RemoveActor(m_pickMarker);
  const SegmentPrism prism = segment_prism(m_pickedPoints[0], m_pickedPoints[1]);
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  // The insertion order gives each corner its point id, so the corner numbers in
  // kSegmentPrismFaces can serve directly as ids below.
  for (const Vec3& c : prism.corners) points->InsertNextPoint(c[0], c[1], c[2]);
  auto faces = vtkSmartPointer<vtkCellArray>::New();
  for (const auto& face : kSegmentPrismFaces) {
    const vtkIdType ids[4] = {face[0], face[1], face[2], face[3]};
    faces->InsertNextCell(4, ids);
  }
  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(points);
  poly->SetPolys(faces);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(poly);
  // The new actor replaces the pointer to an earlier box, which must already be out of the
  // renderer: Shapecancel, Shapeconfirm and RemovePointMarks can reach only the current one.
  m_segmentBox = vtkSmartPointer<vtkActor>::New();
  m_segmentBox->SetMapper(mapper);
  mark_look(m_segmentBox);
  m_actorRenderer->AddActor(m_segmentBox);
  Render();
}
