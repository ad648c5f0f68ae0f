// Shapes (one-colour point clouds) and SWC trees (poly-lines) in the view.
#include <cstdlib>
#include <iostream>
#include <string>
#include <algorithm>

#include <vtkRenderWindow.h>

#include "app/neuro_gl_widget.h"
#include "render/data_actors.h"

// The colour comes from the point count alone, so the same shape drawn again asks for the same
// colour.
vtkSmartPointer<vtkActor> NeuroGLWidget::BuildShapeActor(const Shape5D& shape) const {
  return build_shape_actor(shape.m_points, random_shape_color(shape.m_points.size()));
}

// For callers that already hold a colour. The process-wide rand state is reseeded all the same.
vtkSmartPointer<vtkActor> NeuroGLWidget::BuildPartShapeActor(const Shape5D& shape, const Rgb8& colour) const {
  // Seeded as the size-seeded colour is, so later draws follow the same sequence.
  std::srand(static_cast<unsigned>(shape.m_points.size()));
  return build_shape_actor(shape.m_points, colour);
}

// The index into m_trees picks the colour, so a tree redrawn in its own slot keeps its colour.
vtkSmartPointer<vtkActor> NeuroGLWidget::BuildTreeActor(const NeuronTree& tree, std::size_t index) const {
  return build_tree_actor(tree.m_curves, tree_color(index));
}

// Adds to what is drawn already: earlier shape entries stay, and a second call with the same
// cluster draws it twice.
void NeuroGLWidget::ShowShapes(std::shared_ptr<FiberShapeCluster> cluster) {
  // Stored before the null check, so a null cluster replaces the remembered one while the shapes
  // already drawn remain.
  m_shownCluster = cluster;
  if (!cluster) {
    std::cout << "empty dendrites.\n";
    return;
  }
  if (cluster->m_shapes.empty()) return;
  for (const auto& shape : cluster->m_shapes) {
    if (!shape) continue;
    vtkSmartPointer<vtkActor> actor = BuildShapeActor(*shape);
    m_actorRenderer->AddActor(actor);
    // The pair lets the removal slots go from a shape's tag to the actor that draws it.
    m_shapeActors.push_back({actor, shape});
  }
  std::cout << "CHECK " << std::endl;
  m_actorRenderer->ResetCamera();
  m_volumeRenderer->ResetCamera();
  Render();
}

// Trees are matched by pointer, not by file name: a known object is redrawn in place, while a
// second object read from the same file gets its own entry.
void NeuroGLWidget::ShowTrees(const std::shared_ptr<NeuronTree>& tree) {
  if (!tree) {
    std::cout << "empty dendrites.\n";
    return;
  }
  bool redrawn = false;
  for (std::size_t i = 0; i < m_trees.size(); ++i) {
    if (m_trees[i].tree != tree) continue;
    vtkSmartPointer<vtkActor> actor = BuildTreeActor(*tree, i);
    m_actorRenderer->RemoveActor(m_trees[i].actor);
    m_actorRenderer->AddActor(actor);
    m_trees[i] = {actor, tree};
    redrawn = true;
    break;
  }
  if (!redrawn) {
    // The size before the push is the index the tree is about to get: with three trees held, the
    // new one takes colour 3 and lands in slot 3.
    vtkSmartPointer<vtkActor> actor = BuildTreeActor(*tree, m_trees.size());
    m_actorRenderer->AddActor(actor);
    m_trees.push_back({actor, tree});
  }
  ResetView(false);
  Render();
}

// The argument is ignored and every shown shape goes. Shapes set aside in m_preservedShapes stay
// there.
void NeuroGLWidget::RemoveShape_slot(QString) {
  for (const ShapeEntry& entry : m_shapeActors) {
    m_actorRenderer->RemoveActor(entry.actor);
    m_volumeRenderer->RemoveActor(entry.actor);
  }
  m_pickedShapes.clear();
  m_shapeActors.clear();
  Render();
}

void NeuroGLWidget::RemoveTree_slot(QString path) {
  // Every drawing of the file goes, not only the last one.
  const std::string key = path.toStdString();
  // Walks backwards because erasing slot i shifts only later slots, which were visited already.
  // The test comes before the decrement, so the unsigned index stops cleanly after 0.
  for (std::size_t i = m_trees.size(); i-- > 0;) {
    if (!m_trees[i].tree || m_trees[i].tree->m_fileName != key) continue;
    m_actorRenderer->RemoveActor(m_trees[i].actor);
    m_trees.erase(m_trees.begin() + static_cast<std::ptrdiff_t>(i));
  }
  Render();
}

void NeuroGLWidget::ToggleTreesVisible(bool on) {
  // Despite the name it acts on the shapes, as the window's "visible" action expects.
  if (m_shapeActors.empty()) return;
  // Entries stay in m_shapeActors while hidden, which is how a later call can bring them back. VTK
  // ignores adding an actor the renderer already holds.
  for (const ShapeEntry& entry : m_shapeActors) {
    entry.actor->SetVisibility(on ? 1 : 0);
    if (on) {
      m_actorRenderer->AddActor(entry.actor);
    } else {
      m_actorRenderer->RemoveActor(entry.actor);
    }
  }
  Render();
}

// Moves the part's shapes from the shown list to the preserved one, actors included, for
// ShowPreservedPartShapes to bring back. Part 3 matches the tag "3shape".
void NeuroGLWidget::Removepart_slot(int part) {
  RemoveImage_slot(QString::number(part));

  const std::string name = std::to_string(part) + "shape";
  std::vector<ShapeEntry> taken;
  for (const ShapeEntry& entry : m_shapeActors) {
    if (!entry.shape || entry.shape->m_tag != name) continue;
    taken.push_back(entry);
    m_actorRenderer->RemoveActor(entry.actor);
    m_volumeRenderer->RemoveActor(entry.actor);
  }
  m_pickedShapes.clear();
  m_preservedShapes.insert(m_preservedShapes.begin(), taken.begin(), taken.end());
  for (const ShapeEntry& entry : taken) {
    for (auto it = m_shapeActors.begin(); it != m_shapeActors.end(); ++it) {
      if (it->actor == entry.actor && it->shape == entry.shape) {
        m_shapeActors.erase(it);
        // The erase invalidates the iterator, so the inner loop has to stop here.
        break;
      }
    }
  }
  // Sent last, so listeners find both lists updated; it is sent even when no shape matched.
  Q_EMIT shape_preserved_signal(part);
}

void NeuroGLWidget::ShowPartShapes(std::shared_ptr<FiberShapeCluster> cluster, const std::vector<Rgb8>* colours) {
  m_shownCluster = cluster;
  if (!cluster) {
    std::cout << "empty .\n";
    return;
  }
  if (cluster->m_shapes.empty()) return;
  for (const auto& shape : cluster->m_shapes) {
    if (!shape) continue;
    const std::int64_t group = shape->m_groupId;
    // Without a usable table entry the shape falls back to its size-seeded colour. With four
    // colours, group 3 takes the last one, while groups 4 and -1 fall back.
    const bool inTable = colours && group >= 0 && static_cast<std::size_t>(group) < colours->size();
    vtkSmartPointer<vtkActor> actor =
        inTable ? BuildPartShapeActor(*shape, (*colours)[static_cast<std::size_t>(group)]) : BuildShapeActor(*shape);
    m_actorRenderer->AddActor(actor);
    m_shapeActors.push_back({actor, shape});
  }
  m_partShapesShown = true;
  ResetView(false);
  Render();
}

// Puts back the very actors that Removepart_slot took out, so nothing is rebuilt and their look is
// kept.
void NeuroGLWidget::ShowPreservedPartShapes(int part) {
  const std::string name = std::to_string(part) + "shape";
  for (const ShapeEntry& entry : m_preservedShapes) {
    if (!entry.shape || entry.shape->m_tag != name) continue;
    m_actorRenderer->AddActor(entry.actor);
    m_shapeActors.push_back(entry);
  }
  // Uses the same test as the loop above, so exactly the entries copied to the shown list leave
  // this one.
  m_preservedShapes.erase(std::remove_if(m_preservedShapes.begin(), m_preservedShapes.end(),
                                         [&](const ShapeEntry& entry) {
                                           return entry.shape && entry.shape->m_tag == name;
                                         }),
                          m_preservedShapes.end());
  Render();
}

void NeuroGLWidget::Shapeallshow() { Q_EMIT allshapeshow(); }
