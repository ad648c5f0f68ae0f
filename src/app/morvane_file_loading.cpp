// Loading files into the data list and showing them in the view.
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/morvane.h"
#include "app/neuro_gl_widget.h"
#include "dataobjects/image_reader.h"
#include "dataobjects/neuron_tree.h"
#include "dataobjects/shapes_reader.h"
#include "dataobjects/tree_reader.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget.h"
#include "dialogs/path_list_files.h"
#include "dialogs/user_messages.h"


void Morvane::on_actionLoad_Image_triggered() {
  const QStringList paths = QFileDialog::getOpenFileNames(this, "Load Image", "./", "TIF(*.tif *.swc)");
  LoadFiles(paths);
}

void Morvane::dragEnterEvent(QDragEnterEvent* event) { accept_uri_list_drag(event); }

// LoadFiles reports an unsupported suffix on the console, but a drop filters such files out
// silently first: of a.tif and notes.txt only a.tif is handed on.
void Morvane::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty()) return;
  // Anything but local regular files abandons the whole drop.
  QStringList dropped;
  if (!local_files_of_drop(urls, dropped)) return;
  QStringList collected;
  for (const QString& path : dropped) {
    const QString suffix = suffix_of(file_name_of(path));
    if (suffix == "swc" || suffix == "tif") collected << path;
  }
  LoadFiles(collected);
}

// Names and paths travel in parallel vectors, so an entry must be pushed to both at the same
// position. Sorting into two pairs is what puts images first: b.swc, a.tif, c.swc reaches the dock
// as a.tif in one call, then b.swc and c.swc in a second.
bool Morvane::LoadFiles(const QStringList& paths) {
  std::vector<std::string> imageNames, imagePaths, swcNames, swcPaths;
  for (const QString& path : paths) {
    const QString name = file_name_of(path);
    const QString suffix = suffix_of(name);
    if (suffix == "tif") {
      imageNames.push_back(name.toStdString());
      imagePaths.push_back(path.toStdString());
    } else if (suffix == "swc") {
      swcNames.push_back(name.toStdString());
      swcPaths.push_back(path.toStdString());
    } else {
      std::cout << "file load failed" << std::endl;
      continue;
    }
    // This only reports: the path is already in its vectors, so a name that is no regular file
    // still goes to the dock.
    if (!QFileInfo(path).isFile()) std::cout << "file load failed" << std::endl;
  }
  m_dock->AddFileRows(imageNames, imagePaths);
  m_dock->AddFileRows(swcNames, swcPaths);
  return true;
}

// The reader yields a volume, the pack takes a record of it and the view draws it. The flag turns
// true only after the draw call, so an early return or an exception before that ends in
// DisplayRefused, as does an empty path.
void Morvane::DisplayImage_slot(QString path) {
  // The data list marks the row before asking; it takes the mark back unless
  // the volume is really on display.
  bool shown = false;
  if (!path.isEmpty()) run_guarded(this, [&] {
    std::cout << path.toStdString() << std::endl;
    auto reader = std::make_shared<ImageReader>();
    const bool accepted = reader->SetFileName(path.toStdString());
    reader->m_paramPack = m_paramPack;
    std::shared_ptr<Volume<unsigned short>> volume;
    if (accepted && reader->Update()) volume = reader->GetOutput();
    // An unreadable file must not enter the pack as an empty image.
    if (!volume || volume->IsEmpty()) {
      show_warning(this, "Message", "Cannot read the image file " + path);
      return;
    }
    ImageRecord record;
    record.m_volume = volume;
    // Appending leaves the positions of earlier images unchanged, which matters to
    // VolumeScaleChanged_Slot because it finds an image by its index.
    m_paramPack->m_images.push_back(record);
    m_view->ShowVolume(m_paramPack->m_images.back().m_volume);
    // Raised before the dock call, so trouble while filling in the volume information does not
    // take the mark off an image already drawn.
    shown = true;
    m_dock->set_volume_info(volume);
  });
  if (!shown) m_dock->DataList()->DisplayRefused();
}

void Morvane::DisplayShape_slot(QString path) {
  bool shown = false;  // as for images: the marker stays with what is drawn
  if (!path.isEmpty()) run_guarded(this, [&] {
    std::cout << path.toStdString() << std::endl;
    auto reader = std::make_shared<ShapesReader>();
    reader->SetFileList({path.toStdString()});
    reader->m_paramPack = m_paramPack;
    reader->Update();
    auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(reader->ReleaseOutput());
    if (!population || population->m_clusters.empty() || !population->m_clusters.front()) {
      show_warning(this, "Message", "No shapes could be read from " + path);
      return;
    }
    // Shapes replace what the pack held, where images and trees are added to it. The cluster field
    // must come from this same population, and its first cluster is also the one drawn.
    m_paramPack->m_shapePopulation = population;
    m_paramPack->m_fiberShapeCluster = population->m_clusters.front();
    m_view->ShowShapes(population->m_clusters.front());
    shown = true;
    std::cout << "ok" << std::endl;
  });
  if (!shown) m_dock->DataList()->DisplayRefused();
}

void Morvane::DisplayTree_slot(QString path) {
  bool shown = false;  // as for images: a tree that is not drawn leaves no mark
  if (!path.isEmpty()) run_guarded(this, [&] {
    std::cout << path.toStdString() << std::endl;
    auto reader = std::make_shared<TreeReader>();
    reader->SetFileList({path.toStdString()});
    reader->m_paramPack = m_paramPack;
    const std::shared_ptr<ProcessStatus> status = reader->Update();
    if (!status || !status->m_success) {
      const std::string source = std::filesystem::path(__FILE__).filename().string();
      std::printf(" %s %d:", source.c_str(), __LINE__);
      // The flush puts the file and line prefix out before the text that follows through cout,
      // even if the two streams are not synchronised.
      std::fflush(stdout);
      std::cout << "tree reader error" << std::endl;
      show_warning(this, status ? QString::fromStdString(status->m_processName) : QString("TreeReader"),
                   status ? QString::fromStdString(status->m_message) : QString());
      return;
    }
    auto read = std::dynamic_pointer_cast<NeuronPopulation>(reader->ReleaseOutput());
    if (!read || read->m_trees.empty()) {
      show_warning(this, "Message", "No tree could be read from " + path);
      return;
    }
    // A pack without a tree population, or with an object of another type in its place, gets a
    // fresh one.
    auto population = std::dynamic_pointer_cast<NeuronPopulation>(m_paramPack->m_neuronPopulation);
    if (!population) {
      population = std::make_shared<NeuronPopulation>();
      m_paramPack->m_neuronPopulation = population;
    }
    // Every tree read joins the pack, but only the first is drawn: three trees read into a pack of
    // two make five, and the view gets the third of them.
    for (const auto& tree : read->m_trees) population->m_trees.push_back(tree);
    m_view->ShowTrees(read->m_trees.front());
    shown = true;
  });
  if (!shown) m_dock->DataList()->DisplayRefused();
}

void Morvane::RemoveImage_slot(QString path) { Q_EMIT RemoveImage_signal(path); }
void Morvane::RemoveShape_slot(QString path) { Q_EMIT RemoveShape_signal(path); }
void Morvane::RemoveTree_slot(QString path) { Q_EMIT RemoveTree_signal(path); }

void Morvane::VolumeScaleChanged_Slot(int index, double x, double y, double z) {
  auto& images = m_paramPack->m_images;
  // The sign is tested before the cast because -1 as size_t would be a huge number. An index out
  // of range, or a record without a volume, is ignored.
  if (index < 0 || static_cast<size_t>(index) >= images.size() || !images[static_cast<size_t>(index)].m_volume) {
    return;
  }
  ImageRecord& record = images[static_cast<size_t>(index)];
  record.m_volume->m_xRes = x;
  record.m_volume->m_yRes = y;
  record.m_volume->m_zRes = z;
  run_guarded(this, [&] { m_view->UpdateVolumeScale(record); });
}

void Morvane::changeVolumeColor_slot(QString path, DisplayColor colour) {
  Q_EMIT changeVolumeColor_signal(path, colour);
}
