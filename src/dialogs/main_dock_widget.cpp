/*
 * Connects the data list, the part buttons and the display boxes with the window, mostly by
 * passing one signal on as another. Display settings take a longer path: the brightness range and
 * image colours are written into the shared ParamPack and then announced, while a new voxel scale
 * is only requested by signal. Images are found by comparing a row's path with the file name
 * stored in each record's volume. Filling the colour box from a record would look like a user's
 * choice, so m_boxesUpdating shuts its slot off meanwhile.
 */
#include "dialogs/main_dock_widget.h"

#include <cmath>
#include <iostream>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QTreeWidgetItem>

#include "dialogs/btnstate_widget.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/local_tracing_batch.h"
#include "dialogs/main_dock_widget_form.h"
#include "dialogs/stage_messages.h"
#include "dialogs/user_messages.h"

MainDockWidget::MainDockWidget(QWidget* parent, std::shared_ptr<ParamPack> paramPack)
    : QDockWidget(parent), m_paramPack(std::move(paramPack)), m_form(new MainDockWidgetForm) {
  // Registration lets the type travel through queued connections as well as direct ones.
  qRegisterMetaType<DisplayColor>("DisplayColor");
  m_form->setupUi(this);
  // Finds the on_... slots by the object names of the form's widgets, so the form must be set up
  // first.
  QMetaObject::connectSlotsByName(this);
  // A null pack is replaced by a private one before its first use below, so the other methods read
  // m_paramPack without a test.
  if (!m_paramPack) m_paramPack = std::make_shared<ParamPack>();

  DataTreeWidget* list = m_form->imagetreeWidget;
  list->setColumnCount(1);
  list->setHeaderLabels({tr("File")});

  // Set before valueChanged is connected: otherwise filling the first box would run
  // OpacValueChanged_slot and store the second box's unset value in the pack.
  m_form->highOpacspinBox->setValue(m_paramPack->m_displayHigh);
  m_form->lowOpacspinBox->setValue(m_paramPack->m_displayLow);
  m_form->highOpacspinBox->setMinimum(0);
  m_form->lowOpacspinBox->setMinimum(0);

  connect(list, &DataTreeWidget::DisplayImage_signal, this, &MainDockWidget::DisplayImage_slot);
  connect(list, &DataTreeWidget::DisplayTree_signal, this, &MainDockWidget::DisplayTree_slot);
  connect(list, &DataTreeWidget::DisplayShape_signal, this, &MainDockWidget::DisplayShape_slot);
  connect(m_form->lowOpacspinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &MainDockWidget::OpacValueChanged_slot);
  connect(m_form->highOpacspinBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &MainDockWidget::OpacValueChanged_slot);
  connect(list, &DataTreeWidget::RemoveImage_signal, this, &MainDockWidget::RemoveImage_slot);
  connect(list, &DataTreeWidget::RemoveShape_signal, this, &MainDockWidget::RemoveShape_slot);
  connect(list, &DataTreeWidget::RemoveTree_signal, this, &MainDockWidget::RemoveTree_slot);
  connect(list, &DataTreeWidget::SegmentImage_signal, this, &MainDockWidget::SegmentImage_slot);
  connect(list, &DataTreeWidget::ReconstructImage_signal, this, &MainDockWidget::ReconstructImage_slot);
  connect(list, &DataTreeWidget::changeVolumeInfoWidget_signal, this, &MainDockWidget::changeVolumeInfoWidget_slot);

  // The part road: data list and buttons talk through the dock.
  BtnstateWidget* buttons = m_form->widget_2;
  connect(buttons, &BtnstateWidget::btn_Checkimagestate_signal, list, &DataTreeWidget::Checkimagestate_slot);
  connect(list, &DataTreeWidget::NDisplaypart_signal, buttons, &BtnstateWidget::btn_displaypart_slot);
  connect(this, &MainDockWidget::seperatetobtn_signal, buttons, &BtnstateWidget::btn_seperate_slot);
  connect(buttons, &BtnstateWidget::btn_displaypart_signal, this, &MainDockWidget::displaypartforbtn_slot);
  connect(this, &MainDockWidget::btnchecktobtn_signal, buttons, &BtnstateWidget::btn_buttonchecked_slot);
  connect(buttons, &BtnstateWidget::btn_removepart_signal, this, &MainDockWidget::btnremoveforbtn_slot);
  connect(this, &MainDockWidget::synsperateforbtn_signal, buttons, &BtnstateWidget::btn_synsperate_slot);
  connect(buttons, &BtnstateWidget::btn_synshow_signal, this, &MainDockWidget::synshowforbtn_slot);
  connect(this, &MainDockWidget::deleteforbtn_signal, buttons, &BtnstateWidget::btn_deletebutton_slot);
  connect(this, &MainDockWidget::allshapetobtn_signal, buttons, &BtnstateWidget::btn_syndisplay_slot);
  connect(this, &MainDockWidget::btnpush_signal, buttons, &BtnstateWidget::btn_synpush_slot);
}

// The dock owns the form, so a pointer obtained from Form() must not outlive the dock.
MainDockWidget::~MainDockWidget() { delete m_form; }

DataTreeWidget* MainDockWidget::DataList() const { return m_form->imagetreeWidget; }

BtnstateWidget* MainDockWidget::PartButtons() const { return m_form->widget_2; }

// These relays work in two directions: the separate, delete and checked requests go down to the
// button column, while display, remove and synshow requests come up from it to the dock's
// listeners.
void MainDockWidget::seperate_slot() { Q_EMIT seperatetobtn_signal(); }
void MainDockWidget::deletebutton_slot() { Q_EMIT deleteforbtn_signal(); }
void MainDockWidget::displaypartforbtn_slot(QString path, int n) { Q_EMIT displaypart_signal(path, n); }
void MainDockWidget::buttonchecked_slot(int n) { Q_EMIT btnchecktobtn_signal(n); }
void MainDockWidget::btnremoveforbtn_slot(int n) { Q_EMIT removepart_signal(n); }
void MainDockWidget::synshowforbtn_slot(int n, QStringList a, QStringList b) { Q_EMIT synshow_signal(n, a, b); }

void MainDockWidget::allshapeshow_slot(QStringList a, QStringList b) {
  for (int n = 0; n < BtnstateWidget::kParts; ++n) {
    // A part gets its file lists before the push that follows for the same n, and both are sent
    // before the next part's turn.
    Q_EMIT allshapetobtn_signal(n, a, b);
    Q_EMIT btnpush_signal(n);
  }
}

void MainDockWidget::AddFileRows(const std::vector<std::string>& names, const std::vector<std::string>& paths) {
  m_form->imagetreeWidget->AddTopLevelRows(names, paths);
}

void MainDockWidget::clear_image_tree() { m_form->imagetreeWidget->ClearRows(); }

DisplayColor MainDockWidget::colour_index(int index) {
  switch (index) {
    case 1: return Blue;
    case 2: return Green;
    case 3: return Brown;
    case 4: return Red;
    // Index 0 and values outside 1 to 4 give white.
    default: return White;
  }
}

// The maxima are the last voxel indices, not the sizes: a volume 512 wide shows 0 to 511.
void MainDockWidget::SetRegionBoxes(const Volume<unsigned short>& volume) {
  m_form->xMinspinBox->setValue(0);
  m_form->xMaxspinBox->setValue(volume.m_xSize - 1);
  m_form->yMinspinBox->setValue(0);
  m_form->yMaxspinBox->setValue(volume.m_ySize - 1);
  m_form->zMinspinBox->setValue(0);
  m_form->zMaxspinBox->setValue(volume.m_zSize - 1);
}

void MainDockWidget::SetScaleBoxes(double x, double y, double z) {
  m_form->resXSpinBox->setValue(x);
  m_form->resYSpinBox->setValue(y);
  m_form->resZSpinBox->setValue(z);
}

void MainDockWidget::set_volume_info(const std::shared_ptr<Volume<unsigned short>>& volume) {
  if (!volume) return;
  SetRegionBoxes(*volume);
  for (QSpinBox* box : {m_form->xMinspinBox, m_form->xMaxspinBox, m_form->yMinspinBox, m_form->yMaxspinBox,
                        m_form->zMinspinBox, m_form->zMaxspinBox}) {
    // The region is shown for information; nothing in the dock enables these boxes again.
    box->setEnabled(false);
  }
  SetScaleBoxes(volume->m_xRes, volume->m_yRes, volume->m_zRes);
}

void MainDockWidget::DisplayImage_slot(QString path) { Q_EMIT DisplayImage_signal(path); }
void MainDockWidget::DisplayTree_slot(QString path) { Q_EMIT DisplayTree_signal(path); }
void MainDockWidget::DisplayShape_slot(QString path) { Q_EMIT DisplayShape_signal(path); }
void MainDockWidget::RemoveImage_slot(QString path) { Q_EMIT RemoveImage_signal(path); }
void MainDockWidget::RemoveShape_slot(QString path) { Q_EMIT RemoveShape_signal(path); }
void MainDockWidget::RemoveTree_slot(QString path) { Q_EMIT RemoveTree_signal(path); }
void MainDockWidget::SegmentImage_slot(QString path) { Q_EMIT SegmentImage_signal(path); }
void MainDockWidget::ReconstructImage_slot(QString path) { Q_EMIT ReconstructImage_signal(path); }
void MainDockWidget::trace_slot() {}

void MainDockWidget::synsperate_slot(QStringList files, QString saveFolder, int x, int y, int z) {
  // The batch uses the one LocalTracingParams block: a second may not start beside it.
  if (m_batchRunning) return;
  const bool ended = run_guarded(this, [&] {
    LocalTracingOutcome outcome;
    {
      // Set and cleared around the tracing alone. Clear resets the flag at the end of the inner
      // block even when trace_local_batch throws, so a failed batch cannot block later ones. It is
      // already down when the closing box appears.
      m_batchRunning = true;
      struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
      } clear{m_batchRunning};
      outcome = trace_local_batch(window(), files, saveFolder, x, y, z);
    }
    // The outcome is declared outside that block so that it can still be read here.
    Q_EMIT ShowStatus_signal(local_tracing_status(outcome));
    show_information(nullptr, "Message", local_tracing_report(outcome));
  });
  // Files that failed singly do not lead here: they are in the outcome's counts. This text is for
  // a batch that run_guarded reports as not ended.
  if (!ended) Q_EMIT ShowStatus_signal("Local tracing failed.");
}

void MainDockWidget::OpacValueChanged_slot() {
  const int low = m_form->lowOpacspinBox->value();
  int high = m_form->highOpacspinBox->value();
  // Keeps low <= high by moving the high box. With low 300 and high 200, setValue(300) runs a
  // nested call that stores 300 and 300 and emits; this call then stores the same pair and emits
  // again.
  if (high < low) {
    // Raising the high box runs this slot once more through its own notification.
    m_form->highOpacspinBox->setValue(low);
    // Read back instead of assumed, because the box clips a value to its own maximum.
    high = m_form->highOpacspinBox->value();
  }
  m_paramPack->m_displayLow = low;
  m_paramPack->m_displayHigh = high;
  Q_EMIT DisplayNewOpac_Signal();
}

void MainDockWidget::on_imagetreeWidget_itemClicked(QTreeWidgetItem* item, int) {
  if (!item) return;
  // A click on a child row counts as a click on its parent, since the path is kept on the top row.
  QTreeWidgetItem* row = item->parent() ? item->parent() : item;
  // Rows of other kinds have no region or scale to show.
  if (!m_form->imagetreeWidget->VolumeRows().contains(row)) return;
  // The tooltip holds the path that is compared with the volumes' file names.
  const QString path = row->toolTip(0);
  std::cout << path.toStdString() << std::endl;
  changeVolumeInfoWidget_slot(path);
}

void MainDockWidget::changeVolumeInfoWidget_slot(QString path) {
  // Down while the boxes are filled: setCurrentIndex below notifies
  // on_DispColorcomboBox_currentIndexChanged, which returns at once. A return added before the
  // flag is raised again would leave the colour box without effect.
  m_boxesUpdating = false;
  const std::string key = path.toStdString();
  for (const ImageRecord& record : m_paramPack->m_images) {
    if (!record.m_volume || record.m_volume->m_fileName != key) continue;
    SetRegionBoxes(*record.m_volume);
    SetScaleBoxes(record.m_volume->m_xRes, record.m_volume->m_yRes, record.m_volume->m_zRes);
    // A colour outside 0 to 4 leaves the box on its former entry.
    if (record.m_color >= 0 && record.m_color <= 4) m_form->DispColorcomboBox->setCurrentIndex(record.m_color);
    std::cout << m_form->DispColorcomboBox->currentIndex() << std::endl;
  }
  m_boxesUpdating = true;
}

void MainDockWidget::on_DispColorcomboBox_currentIndexChanged(int index) {
  if (!m_boxesUpdating || index < 0 || index > 4) return;
  const QString path = m_form->imagetreeWidget->CurrentRowPath();
  const int dot = path.lastIndexOf('.');
  // Compares the text after the last dot, with case: "/d/a.tif" passes and "/d/a.TIF" does not. A
  // path without a dot is compared whole.
  if ((dot < 0 ? path : path.mid(dot + 1)) != "tif") return;
  const std::string key = path.toStdString();
  for (ImageRecord& record : m_paramPack->m_images) {
    if (!record.m_volume || record.m_volume->m_fileName != key) continue;
    // The colour is already stored, so no change is announced.
    if (record.m_color == index) break;
    record.m_color = index;
    // The record keeps the box index while the signal carries the mapped colour: index 2 is stored
    // as 2 and sent as Green.
    Q_EMIT changeVolumeColor_signal(path, colour_index(index));
  }
}

int MainDockWidget::FirstRecordOf(const QString& path) const {
  if (path.isEmpty()) return -1;
  const std::string key = path.toStdString();
  const auto& images = m_paramPack->m_images;
  for (size_t i = 0; i < images.size(); ++i) {
    // Records without a volume are skipped, which is why the two scale slots may dereference
    // m_volume of the returned index.
    if (images[i].m_volume && images[i].m_volume->m_fileName == key) return static_cast<int>(i);
  }
  return -1;
}

void MainDockWidget::on_comfirmScaleBtn_clicked() {
  const int index = FirstRecordOf(m_form->imagetreeWidget->CurrentRowPath());
  if (index < 0) return;
  const Volume<unsigned short>& volume = *m_paramPack->m_images[static_cast<size_t>(index)].m_volume;
  const double x = m_form->resXSpinBox->value();
  const double y = m_form->resYSpinBox->value();
  const double z = m_form->resZSpinBox->value();
  // A difference up to 0.001 counts as unchanged: 1.0005 against 1.0 sends nothing, 1.01 does. One
  // axis is enough, and all three values are then sent.
  if (std::fabs(x - volume.m_xRes) > 0.001 || std::fabs(y - volume.m_yRes) > 0.001 ||
      std::fabs(z - volume.m_zRes) > 0.001) {
    // The volume is not written here; the receiver gets the record's index and the wanted scale.
    Q_EMIT VolumeScaleChanged_Signal(index, x, y, z);
  }
}

void MainDockWidget::on_resetScaleBtn_clicked() {
  const int index = FirstRecordOf(m_form->imagetreeWidget->CurrentRowPath());
  if (index < 0) return;
  const Volume<unsigned short>& volume = *m_paramPack->m_images[static_cast<size_t>(index)].m_volume;
  // Looks at the volume's scale, not at the boxes: if the volume is already at 1.0 on each axis,
  // nothing is sent and values typed but not confirmed stay in the boxes.
  if (std::fabs(volume.m_xRes - 1.0) > 0.001 || std::fabs(volume.m_yRes - 1.0) > 0.001 ||
      std::fabs(volume.m_zRes - 1.0) > 0.001) {
    // The boxes change before the signal, so a receiver that reads them finds the new scale.
    SetScaleBoxes(1.0, 1.0, 1.0);
    Q_EMIT VolumeScaleChanged_Signal(index, 1.0, 1.0, 1.0);
  }
}
