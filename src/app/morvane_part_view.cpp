// The main window's part view: part n of an image or of a shape file is cut
// out and handed to the 3D view. A request the window cannot serve leaves its
// button checked and red (no buttonchecked_signal) and says why on the
// console; the part view shows no boxes.
#include "app/morvane.h"

#include <iostream>

#include "app/neuro_gl_widget.h"
#include "app/part_cutting.h"
#include "dataobjects/image_reader.h"
#include "dataobjects/shapes_reader.h"
#include "dialogs/main_dock_widget.h"
#include "render/view_colors.h"

namespace {

bool valid_part(int n) { return n >= 0 && n < kPartCount; }

std::string part_tag(int n) { return std::to_string(n) + "shape"; }

} // namespace

std::shared_ptr<NeuronShapePopulation> Morvane::PartShapes() const {
  return std::dynamic_pointer_cast<NeuronShapePopulation>(m_partShapes);
}

std::shared_ptr<Volume<unsigned short>> Morvane::CutPartVolume(int n) const {
  return m_partImage ? cut_part_volume(*m_partImage, n) : nullptr;
}

// Each call appends a cluster, so the slots below run PartShapeSource first to drop the former
// cut. With part 3 on display the clusters are the file's and cut 3; trimming leaves the file's,
// and the cut of part 4 then lands second again.
std::shared_ptr<FiberShapeCluster> Morvane::CutPartShapes(int n, int qx, int qy, int qz) {
  const std::shared_ptr<NeuronShapePopulation> population = PartShapes();
  if (!population || population->m_clusters.empty() || !population->m_clusters.front()) return nullptr;
  std::shared_ptr<FiberShapeCluster> cut = cut_part_shapes(*population->m_clusters.front(), n, qx, qy, qz);
  population->m_clusters.push_back(cut);
  return cut;
}

std::shared_ptr<FiberShapeCluster> Morvane::PartShapeSource() {
  const std::shared_ptr<NeuronShapePopulation> population = PartShapes();
  if (!population || population->m_clusters.empty() || !population->m_clusters.front()) return nullptr;
  population->m_clusters.resize(1);
  return population->m_clusters.front();
}

// An image part has to come first: shapes are cut with the part size of the image held in
// m_partImage. Each refusal returns before the signal at the end.
void Morvane::Displaypart_slot(QString path, int n) {
  if (path.isEmpty() || !valid_part(n)) return;
  // The last dot counts, so scan.v2.tif gives tif. Without a dot lastIndexOf is -1 and the whole
  // path becomes the key.
  const QString key = path.mid(path.lastIndexOf('.') + 1);
  const std::string where = "part " + std::to_string(n) + " of " + path.toStdString();
  if (key == "tif") {
    // Dropped before reading, so after a failure a later shape request is refused rather than cut
    // to the size of a former image.
    m_partImage.reset();
    ImageReader reader;
    reader.SetParamPack(m_paramPack);
    std::shared_ptr<Volume<unsigned short>> image;
    if (reader.SetFileName(path.toStdString()) && reader.Update()) image = reader.GetOutput();
    if (!image || image->IsEmpty()) {
      std::cout << "Cannot show " << where << ": the image cannot be read." << std::endl;
      return;
    }
    const auto [qx, qy, qz] = part_size(*image);
    if (qx == 0 || qy == 0 || qz == 0) {
      std::cout << "Cannot show " << where << ": the image has fewer than 4 voxels on an axis." << std::endl;
      return;
    }
    // Held only once the checks have passed, so a non-null m_partImage means an image that was
    // read and whose part size is not zero on any axis.
    m_partImage = image;
    const auto part = CutPartVolume(n);
    const auto [bx, by, bz] = part_block(n);
    m_view->ShowVolumePart(part, bx, by, bz);
    m_dock->set_volume_info(part);
  } else if (key == "swc") {
    // Shapes of another file than the ones held must not be cut in their place.
    if (!m_partShapes || path != m_partShapesPath) {
      // Held shapes are reused while the path stays the same, which also keeps the merges made by
      // synsource_update_slot.
      ShapesReader reader;
      reader.SetFileList({path.toStdString()});
      reader.SetParamPack(m_paramPack);
      reader.Update();
      m_partShapes = reader.ReleaseOutput();
      m_partShapesPath = path;
      m_partColourTable = std::make_shared<std::vector<std::array<unsigned char, 3>>>();
      if (const auto source = PartShapeSource()) {
        // A null shape still gets a colour, so that entry i of the table belongs to shape i of the
        // file.
        for (const auto& shape : source->m_shapes) m_partColourTable->push_back(random_shape_color(shape ? shape->m_points.size() : 0));
      }
    }
    const std::shared_ptr<FiberShapeCluster> source = PartShapeSource();
    if (!m_partImage || !source) {
      std::cout << "Cannot show " << where << (m_partImage ? ": the file holds no shapes." : ": no image part was shown yet.")
                << std::endl;
      return;
    }
    const auto [qx, qy, qz] = part_size(*m_partImage);
    const std::shared_ptr<FiberShapeCluster> cut = CutPartShapes(n, qx, qy, qz);
    // Tagged as the part's shapes, so that unchecking the part takes them away.
    for (const auto& shape : cut->m_shapes) shape->m_tag = part_tag(n);
    // Pack and window share one population, so a later trim or cut shows through the pack as well.
    m_paramPack->m_shapePopulation = m_partShapes;
    m_paramPack->m_fiberShapeCluster = cut;
    m_view->ShowShapes(cut);
  } else {
    std::cout << "Cannot show " << where << ": only .tif images and .swc shapes are divided into parts." << std::endl;
    return;
  }
  Q_EMIT buttonchecked_signal(n);
}

void Morvane::Synshow_slot(int n, QStringList a, QStringList b) {
  // Unlike Displaypart_slot this reads no file: the lists are only tested for being empty, and the
  // image and shapes already held are cut. A request it cannot serve ends silently.
  if (a.isEmpty() || b.isEmpty() || !valid_part(n)) return;
  if (!m_partImage || !PartShapes()) return;
  const auto part = CutPartVolume(n);
  const auto [bx, by, bz] = part_block(n);
  m_view->ShowVolumePart(part, bx, by, bz);
  m_dock->set_volume_info(part);
  // Called for its effect alone: the former cut goes whether or not a new one is appended below.
  PartShapeSource();
  if (m_preservedParts[static_cast<std::size_t>(n)]) {
    m_view->ShowPreservedPartShapes(n);
  } else {
    const auto [qx, qy, qz] = part_size(*m_partImage);
    const std::shared_ptr<FiberShapeCluster> cut = CutPartShapes(n, qx, qy, qz);
    if (cut) {
      m_paramPack->m_shapePopulation = m_partShapes;
      for (const auto& shape : cut->m_shapes) shape->m_tag = part_tag(n);
      m_view->ShowPartShapes(cut, m_partColourTable.get());
    }
  }
  Q_EMIT buttonchecked_signal(n);
}

void Morvane::allshape_slot() { Q_EMIT allshapetoDock_signal(m_partList1, m_partList2); }

void Morvane::shape_preserved_slot(int n) {
  if (valid_part(n)) m_preservedParts[static_cast<std::size_t>(n)] = true;
}

// The first index names the shape that receives the points; the points of each further valid one
// are appended to it and that shape leaves the list.
void Morvane::synsource_update_slot(std::vector<int> indices) {
  const std::shared_ptr<NeuronShapePopulation> population = PartShapes();
  if (indices.empty() || !population || population->m_clusters.empty() || !population->m_clusters.front()) return;
  auto& shapes = population->m_clusters.front()->m_shapes;
  // An index at or past the end is taken one lower; below zero means nothing.
  const auto clamp = [&](int i) { return i >= static_cast<int>(shapes.size()) ? i - 1 : i; };
  // With 5 shapes, index 5 becomes 4, while 6 becomes 5 and fails the range test.
  const int target = clamp(indices.front());
  if (target < 0 || target >= static_cast<int>(shapes.size()) || !shapes[static_cast<std::size_t>(target)]) return;
  // Held by pointer, not by position, because erasing an earlier shape moves the target within the
  // list.
  std::shared_ptr<Shape5D> into = shapes[static_cast<std::size_t>(target)];
  for (std::size_t k = 1; k < indices.size(); ++k) {
    const int i = clamp(indices[k]);
    if (i < 0 || i >= static_cast<int>(shapes.size())) continue;
    const std::shared_ptr<Shape5D> from = shapes[static_cast<std::size_t>(i)];
    // A shape merged into itself would insert a vector's own range into that vector, which is
    // undefined, and would then be erased.
    if (!from || from == into) continue;
    into->m_points.insert(into->m_points.end(), from->m_points.begin(), from->m_points.end());
    shapes.erase(shapes.begin() + i);
  }
}
