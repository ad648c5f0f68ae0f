#pragma once
// The main window: tool bar, status bar, the dock on the left and the 3D view
// in the central area, all sharing one ParamPack. Requests of the data list
// reach the window through the dock under signals of the same stem; the
// window reads files into the pack and hands the results to the view.

#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include "dataobjects/param_pack.h"
#include "dataobjects/shape_objects.h"
#include "dataobjects/volume.h"

class MainDockWidget;
struct RunReport;
class MorvaneClass;
class NeuroGLWidget;
class WeakSegment;
class QAction;
class QActionGroup;
class QDialog;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;

class Morvane : public QMainWindow {
  Q_OBJECT

public:
  explicit Morvane(QWidget* parent = nullptr);
  ~Morvane() override;

  // Sorts paths into TIFF images and SWC files (exact, case-sensitive suffix)
  // and lists them in the data list, images first. Always true.
  bool LoadFiles(const QStringList& paths);
  // Empties the data list, the trees of the pack, the view and the part state.
  void ClearAll();

  MorvaneClass* Form() const { return ui; }
  MainDockWidget* Dock() const { return m_dock; }
  NeuroGLWidget* View() const { return m_view; }
  const std::shared_ptr<ParamPack>& Pack() const { return m_paramPack; }
  const std::vector<bool>& PreservedParts() const { return m_preservedParts; }
  // The part view's state: the whole image of the latest image part, the
  // shapes read for shape parts (cluster 0 the file's, cluster 1 the latest
  // cut) and one colour per shape of the file.
  const std::shared_ptr<Volume<unsigned short>>& PartImage() const { return m_partImage; }
  std::shared_ptr<NeuronShapePopulation> PartShapes() const;
  const std::vector<std::array<unsigned char, 3>>* PartColourTable() const { return m_partColourTable.get(); }

  // Part n of m_partImage (a volume named n).
  std::shared_ptr<Volume<unsigned short>> CutPartVolume(int n) const;
  // Appends part n's cut of the file's shapes as the population's second cluster.
  std::shared_ptr<FiberShapeCluster> CutPartShapes(int n, int qx, int qy, int qz);

  // The real CUDA devices in device order: name and total memory in MB.
  static std::vector<std::pair<std::string, int>> ListGpuDevices();

  // Seams of the stage slots for tests and scripted runs: how a stage dialog
  // is run (its exec() when unset), how segmentation's save folder is chosen
  // (a folder dialog when unset) and a hook on each new segmenter.
  std::function<int(QDialog&)> m_runStageDialog;
  std::function<QString()> m_chooseSaveFolder;
  std::function<void(WeakSegment&)> m_prepareSegmenter;
  // The long-range run of the Tracing action (run_long_range when unset):
  // input folder, output folder, patch file names, start-point file, report.
  // It runs on a worker thread and must touch no widget.
  std::function<void(const std::string&, const std::string&, const std::vector<std::string>&, const std::string&,
                     RunReport&)>
      m_runLongRange;
  // True while a stage runs on its worker thread: the stage actions refuse
  // to start another and the window ignores close requests.
  bool StageRunning() const { return m_stageRunning; }

Q_SIGNALS:
  void gaussCluster_signal();
  void merge_signal();
  void send_gpuInfo_signal(QStringList names, QStringList memoryMB);
  void RemoveImage_signal(QString path);
  void RemoveShape_signal(QString path);
  void RemoveTree_signal(QString path);
  void VolumeScaleChanged_Signal(double x, double y, double z);
  void changeVolumeColor_signal(QString path, DisplayColor colour);
  void seperate_signal();
  void buttonchecked_signal(int part);
  void synsperate_signal(QStringList files, QString folder, int x, int y, int z);
  void deletebutton_signal();
  void allshapetoDock_signal(QStringList a, QStringList b);

public Q_SLOTS:
  void EditActionGroup_triggered(QAction* action);
  void on_actionSingle_Window_toggled(bool on);
  void on_actionTwo_Windows_toggled(bool on);
  void on_actionLoad_Image_triggered();
  void on_actionBatch_Segmentaion_triggered();
  void on_actionFine_tune_Module_triggered();
  void on_actionNeuron_Reconstruction_triggered();
  void on_actionTracing_triggered();
  void gaussCluster_slot();
  void on_actionLoad_signal_image_triggered();
  void DisplayImage_slot(QString path);
  void DisplayTree_slot(QString path);
  void DisplayShape_slot(QString path);
  void RemoveImage_slot(QString path);
  void RemoveShape_slot(QString path);
  void RemoveTree_slot(QString path);
  void dialog_need_gpuInfo_slot();
  void on_actionManual_Trace_triggered();
  void on_actionClear_triggered();
  void on_actionSeperate_triggered();
  void on_actionvisible_triggered(bool on);
  void on_actionSynchron_triggered();
  void VolumeScaleChanged_Slot(int index, double x, double y, double z);
  void SegmentImage_slot(QString path);
  void ReconstructImage_slot(QString path);
  void changeVolumeColor_slot(QString path, DisplayColor colour);
  void SetROIByBoxWidget_Slot();
  // The part view: cut part n of an image (".tif") or of a shape file (".swc")
  // and show it; buttonchecked_signal(n) tells that it is on display.
  void Displaypart_slot(QString path, int n);
  void Synshow_slot(int n, QStringList a, QStringList b);
  void allshape_slot();
  void shape_preserved_slot(int n);
  void synsource_update_slot(std::vector<int> indices);

protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  void ConnectSignals();
  // Runs `work` (which touches no widget) on a worker thread behind the busy
  // dialog, with StageRunning() true meanwhile; what it threw comes back.
  std::exception_ptr RunStageWork(const QString& title, const QString& text, std::function<void()> work);
  // Cuts the population back to the file's shapes; null without shapes.
  std::shared_ptr<FiberShapeCluster> PartShapeSource();

  // Per-shape colours of the part view; null until it makes one.
  std::shared_ptr<std::vector<std::array<unsigned char, 3>>> m_partColourTable;
  MorvaneClass* ui = nullptr;
  MainDockWidget* m_dock = nullptr;
  std::shared_ptr<ParamPack> m_paramPack;
  NeuroGLWidget* m_view = nullptr;
  QActionGroup* m_layoutGroup = nullptr;
  QStringList m_partList1;
  QStringList m_partList2;
  std::shared_ptr<Volume<unsigned short>> m_partImage;
  std::shared_ptr<INeuronDataObject> m_partShapes;
  QString m_partShapesPath;  // the file m_partShapes was read from
  QStringList m_localTraceFiles;
  QString m_localTraceFolder;
  std::vector<bool> m_preservedParts;
  bool m_stageRunning = false;
};
