// Saving the shapes on display as a shape SWC file. The file is written
// beside its target under a temporary name and takes the target's place only
// once it is complete, so a failed save never spoils a file the user has.
#include <filesystem>
#include <set>
#include <system_error>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "app/neuro_gl_widget.h"
#include "dataobjects/shapes_writer.h"
#include "dialogs/user_choices.h"
#include "dialogs/user_messages.h"
#include "render/interact_mode.h"

namespace {

// The shapes to write: kept part shapes first, then those on display, each
// shape once even when it is drawn twice.
std::vector<std::shared_ptr<Shape5D>> shapes_to_save(const std::vector<NeuroGLWidget::ShapeEntry>& preserved,
                                                     const std::vector<NeuroGLWidget::ShapeEntry>& shown) {
  std::vector<std::shared_ptr<Shape5D>> shapes;
  std::set<const Shape5D*> seen;
  for (const auto* list : {&preserved, &shown}) {
    for (const NeuroGLWidget::ShapeEntry& entry : *list) {
      if (!entry.shape || entry.shape->m_points.empty() || !seen.insert(entry.shape.get()).second) continue;
      shapes.push_back(entry.shape);
    }
  }
  return shapes;
}

// Part shapes of one source are written as one segment; the copies keep the
// shapes on display as they are.
std::shared_ptr<FiberShapeCluster> regrouped(const std::vector<std::shared_ptr<Shape5D>>& shapes) {
  auto cluster = std::make_shared<FiberShapeCluster>();
  cluster->m_tag = "FiberShapeCluster";
  for (const auto& shape : shapes) {
    std::shared_ptr<Shape5D> group;
    for (const auto& held : cluster->m_shapes) {
      if (held->m_groupId == shape->m_groupId) group = held;
    }
    if (group) {
      group->m_points.insert(group->m_points.end(), shape->m_points.begin(), shape->m_points.end());
    } else {
      auto copy = std::make_shared<Shape5D>();
      copy->m_points = shape->m_points;
      copy->m_tag = shape->m_tag;
      copy->m_groupId = shape->m_groupId;
      cluster->m_shapes.push_back(copy);
    }
  }
  return cluster;
}

} // namespace

void NeuroGLWidget::SaveShapes() {
  if (m_interactMode != static_cast<int>(InteractMode::Shape)) return;
  const std::vector<std::shared_ptr<Shape5D>> shapes = shapes_to_save(m_preservedShapes, m_shapeActors);
  if (shapes.empty()) {
    show_warning(this, "Message", "No shapes are on display: nothing was saved.");
    return;
  }
  std::shared_ptr<FiberShapeCluster> cluster;
  if (m_partShapesShown) {
    cluster = regrouped(shapes);
    if (m_paramPack) m_paramPack->m_fiberShapeCluster = cluster;
  } else {
    cluster = std::make_shared<FiberShapeCluster>();
    cluster->m_tag = "FiberShapeCluster";
    cluster->m_shapes = shapes;
  }

  QString name = choose_save_file_name(this, tr("save Tree"), "./", tr("swc (*.swc)"));
  if (name.isEmpty()) return;
  if (!name.endsWith(".swc")) {
    name += ".swc";
    // The dialog asked about the name it was given, not about this one.
    if (QFileInfo::exists(name) &&
        !ask_yes_no(this, tr("save Tree"), tr("%1 already exists. Replace it?").arg(name)))
      return;
  }

  const QFileInfo target(name);
  QTemporaryFile temporary(QDir(target.absolutePath()).filePath(target.fileName() + ".XXXXXX"));
  if (!temporary.open()) {
    show_warning(this, "Message", tr("Cannot write %1: cannot create the output file.").arg(name));
    return;
  }
  temporary.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
  temporary.close();

  // The writer writes the cluster of the pack it is given.
  auto pack = std::make_shared<ParamPack>();
  pack->m_fiberShapeCluster = cluster;
  ShapesWriter writer;
  writer.SetInput(cluster);
  writer.m_paramPack = pack;
  writer.SetOutputFileName(temporary.fileName().toStdString());
  const std::shared_ptr<ProcessStatus> status = writer.Update();
  if (!status || !status->m_success) {
    show_warning(this, "Message",
                 tr("Cannot write %1: %2").arg(name, QString::fromStdString(status ? status->m_message : "")));
    return;
  }
  std::error_code error;
  std::filesystem::rename(temporary.fileName().toStdString(), target.absoluteFilePath().toStdString(), error);
  if (error) {
    show_warning(this, "Message", tr("Cannot write %1: %2").arg(name, QString::fromStdString(error.message())));
    return;
  }
  temporary.setAutoRemove(false);
}
