#pragma once
// The panel beside the 3D view: the data list, the display settings of the
// loaded images (brightness range, region boxes, voxel scale, colour) and the
// place of the part buttons. It relays every request of the data list to the
// main window under a signal of the same stem, and shares the window's
// ParamPack, where it writes the brightness range and the images' colours.

#include <memory>
#include <string>
#include <vector>

#include <QDockWidget>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include "dataobjects/param_pack.h"
#include "dataobjects/volume.h"

// Carried by the colour signals of the dock, the window and the view.
Q_DECLARE_METATYPE(DisplayColor)

class BtnstateWidget;
class DataTreeWidget;
class MainDockWidgetForm;
class QTreeWidgetItem;

class MainDockWidget : public QDockWidget {
  Q_OBJECT

public:
  MainDockWidget(QWidget* parent, std::shared_ptr<ParamPack> paramPack);
  ~MainDockWidget() override;

  // Rows for loaded files: names and full paths of equal length.
  void AddFileRows(const std::vector<std::string>& names, const std::vector<std::string>& paths);
  void clear_image_tree();
  // Shows the region and scale of a volume just put on display; null changes nothing.
  void set_volume_info(const std::shared_ptr<Volume<unsigned short>>& volume);
  // Maps a colour box index to its colour.
  static DisplayColor colour_index(int index);

  DataTreeWidget* DataList() const;
  BtnstateWidget* PartButtons() const;
  MainDockWidgetForm* Form() const { return m_form; }

  std::shared_ptr<ParamPack> m_paramPack;

public Q_SLOTS:
  void DisplayImage_slot(QString path);
  void DisplayTree_slot(QString path);
  void DisplayShape_slot(QString path);
  void RemoveImage_slot(QString path);
  void RemoveShape_slot(QString path);
  void RemoveTree_slot(QString path);
  void SegmentImage_slot(QString path);
  void ReconstructImage_slot(QString path);
  void OpacValueChanged_slot();
  void changeVolumeInfoWidget_slot(QString path);
  void trace_slot();
  // Traces the cluster-point files into saveFolder for an x * y * z image on
  // a worker thread behind a busy dialog, and tells the user how the batch
  // ended (ShowStatus_signal, then the closing box). Refused while a batch runs.
  void synsperate_slot(QStringList files, QString saveFolder, int x, int y, int z);

  // Relays of the part buttons (the column is the form's widget_2).
  void seperate_slot();
  void deletebutton_slot();
  void displaypartforbtn_slot(QString path, int n);
  void buttonchecked_slot(int n);
  void btnremoveforbtn_slot(int n);
  void synshowforbtn_slot(int n, QStringList a, QStringList b);
  // "show all part": every part not on display is requested again.
  void allshapeshow_slot(QStringList a, QStringList b);

  // Connected by name when the form is built.
  void on_comfirmScaleBtn_clicked();
  void on_resetScaleBtn_clicked();
  void on_DispColorcomboBox_currentIndexChanged(int index);
  void on_imagetreeWidget_itemClicked(QTreeWidgetItem* item, int column);

Q_SIGNALS:
  void DisplayImage_signal(QString path);
  void DisplayTree_signal(QString path);
  void DisplayShape_signal(QString path);
  void RemoveImage_signal(QString path);
  void RemoveShape_signal(QString path);
  void RemoveTree_signal(QString path);
  void SegmentImage_signal(QString path);
  void ReconstructImage_signal(QString path);
  void DisplayNewOpac_Signal();
  void changeVolumeColor_signal(QString path, DisplayColor colour);
  void VolumeScaleChanged_Signal(int index, double x, double y, double z);
  void seperatetobtn_signal();
  void deleteforbtn_signal();
  void displaypart_signal(QString path, int n);
  void btnchecktobtn_signal(int n);
  void removepart_signal(int n);
  void synshow_signal(int n, QStringList a, QStringList b);
  void synsperateforbtn_signal(QStringList a, QStringList b);
  void allshapetobtn_signal(int n, QStringList a, QStringList b);
  void btnpush_signal(int n);
  // The status-bar text at the end of a local-tracing batch.
  void ShowStatus_signal(QString text);

private:
  // Index of the first image record whose volume was read from path, or -1.
  int FirstRecordOf(const QString& path) const;
  void SetRegionBoxes(const Volume<unsigned short>& volume);
  void SetScaleBoxes(double x, double y, double z);

  MainDockWidgetForm* m_form = nullptr;
  // False only while the dock fills the boxes itself, so that the colour box's
  // change notification is not taken as the user's choice.
  bool m_boxesUpdating = true;
  bool m_batchRunning = false;  // a local-tracing batch is on its worker thread
};
