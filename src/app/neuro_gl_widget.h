#pragma once
// The 3D view of the main window. Volumes are drawn as maximum-intensity
// projections in layer 0; outlines, shapes, trees and the cube in layer 1,
// drawn over them. Both layers share one camera with parallel projection.
// Every displayed object is kept as a pair of its VTK prop and a shared
// pointer to the data object it shows, so the data outlives its drawing.

#include <array>
#include <memory>
#include <vector>

#include <QString>
#include <QVTKOpenGLNativeWidget.h>
#include <deque>
#include <vtkActor.h>
#include <vtkBoxWidget.h>
#include <vtkCamera.h>
#include <vtkCellPicker.h>
#include <vtkOrientationMarkerWidget.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>
#include <vtkVolume.h>

#include "dataobjects/neuron_tree.h"
#include "dataobjects/param_pack.h"
#include "dataobjects/shape_objects.h"
#include "dataobjects/volume.h"
#include "render/interactor_style_owner.h"
#include "render/trackball_interactor_style.h"
#include "render/view_colors.h"

class QAction;
class QKeyEvent;
class vtkImageImport;

using VolumeU16 = Volume<unsigned short>;

class NeuroGLWidget : public QVTKOpenGLNativeWidget, public InteractorStyleOwner {
  Q_OBJECT

public:
  struct VolumeEntry {
    vtkSmartPointer<vtkVolume> prop;
    std::shared_ptr<VolumeU16> volume;
    int colour = White;  // the ramp is rebuilt from it at every brightness change
  };
  struct OutlineEntry {
    vtkSmartPointer<vtkActor> actor;
    std::shared_ptr<VolumeU16> volume;
  };
  struct TreeEntry {
    vtkSmartPointer<vtkActor> actor;
    std::shared_ptr<NeuronTree> tree;
  };
  struct ShapeEntry {
    vtkSmartPointer<vtkActor> actor;
    std::shared_ptr<Shape5D> shape;
  };

  explicit NeuroGLWidget(QWidget* parent = nullptr);
  ~NeuroGLWidget() override;

  // Whole image; a null or voxel-less volume gets the "NULL Image" warning.
  void ShowVolume(const std::shared_ptr<VolumeU16>& volume);
  // Part (bx, by, bz) of an image, placed at its block of the whole image.
  void ShowVolumePart(const std::shared_ptr<VolumeU16>& volume, int bx, int by, int bz);
  // Re-imports the record's volume after its resolution changed; keeps its colour.
  void UpdateVolumeScale(ImageRecord record);
  virtual void ShowShapes(std::shared_ptr<FiberShapeCluster> cluster);
  void ShowTrees(const std::shared_ptr<NeuronTree>& tree);
  // Part shapes take the colour of their group from the caller's table; a
  // missing table, or a group outside it, gives the size-seeded colour.
  void ShowPartShapes(std::shared_ptr<FiberShapeCluster> cluster, const std::vector<Rgb8>* colours);
  // Puts the kept shapes of part n back, with the actors they had.
  void ShowPreservedPartShapes(int part);
  virtual void RemoveAll();
  // 1: one window, 2: two windows; other values and the current one do nothing.
  void SetWindowLayout(int layout);
  // r true: both renderers reset their cameras. r false: fresh shared camera,
  // fitted to the props, then centred on the largest loaded image.
  void ResetView(bool camerasOnly);

  // InteractorStyleOwner
  int CurrentInteractMode() const override { return m_interactMode; }
  bool Is2DView() const override { return m_is2D; }
  vtkRenderer* ActorRenderer() const override { return m_actorRenderer; }
  vtkRenderer* VolumeRenderer() const override { return m_volumeRenderer; }
  void PickPoint() override;
  void ShowContextMenu() override;

  void SetInteractMode(int mode);

  const std::vector<VolumeEntry>& Volumes() const { return m_volumes; }
  const std::vector<OutlineEntry>& Outlines() const { return m_outlines; }
  const std::vector<TreeEntry>& Trees() const { return m_trees; }
  const std::vector<ShapeEntry>& ShapeActors() const { return m_shapeActors; }
  const std::vector<ShapeEntry>& PickedShapes() const { return m_pickedShapes; }
  const std::vector<ShapeEntry>& PreservedShapes() const { return m_preservedShapes; }
  const std::vector<std::array<double, 3>>& PickedPoints() const { return m_pickedPoints; }
  const std::vector<Rgb8>& ShapeColors() const { return m_shapeColors; }
  std::shared_ptr<FiberShapeCluster> ShownCluster() const { return m_shownCluster; }
  vtkCellPicker* CellPicker() const { return m_cellPicker; }
  vtkActor* PickMarker() const { return m_pickMarker; }
  vtkActor* SegmentBox() const { return m_segmentBox; }
  QAction* ShapeModeAction() const { return m_shapeModeAction; }
  QAction* PointModeAction() const { return m_pointModeAction; }
  QAction* HideShapesAction() const { return m_hideShapesAction; }
  vtkCamera* Camera3D() const { return m_camera3D; }
  TrackballInteractorStyle* Style() const { return m_style; }

  int m_interactMode = 1;
  int m_windowLayout = 1;
  bool m_partShapesShown = false;
  bool m_is2D = false;
  std::array<int, 2> m_eventPosition{{0, 0}};
  std::array<int, 3> m_imageSize{{0, 0, 0}};
  std::shared_ptr<VolumeU16> m_currentVolume;
  std::shared_ptr<ParamPack> m_paramPack;

public Q_SLOTS:
  void MergeMultiPickedShapes();
  void DeleteMultiPickedShapes();
  void SaveShapes();
  void HideShapes(bool hide);
  void Shapeconfirm();
  void Shapecancel();
  void Shapeallshow();
  void GraphTracing();
  void SetInteractEnable_Slot(bool on);
  void Toggle2D3DView(bool on);
  void Toggle2DDraw(bool on);
  void ToggleLineMode(bool on);
  void ToggleShapeMode(bool on);
  void TogglePointMode(bool on);
  void ToggleSomaMode(bool on);
  void ToggleTreeMode(bool on);
  void ToggleTreesVisible(bool on);
  void UpdateBoxWidgetWithoutReset_Slot(double* bounds);
  void UpdateVolumeOpac_Slot();
  void XYReset_Slot();
  void XZReset_Slot();
  void YZReset_Slot();
  void RemoveImage_slot(QString path);
  void RemoveShape_slot(QString path);
  void RemoveTree_slot(QString path);
  void changeVolumeColor_slot(QString path, DisplayColor colour);
  void ToggleBoundCheck(bool on);
  void ToggleSmartSemiTracer(bool on);
  void Removepart_slot(int part);

Q_SIGNALS:
  void BoxWidgetChanged_Signal();
  void ChangeMoveCursor_Signal(bool on);
  void clippingDistanceChanged_Signal(int distance);
  void InteractModeChanged_Signal(bool on);
  void Set2DProject_Signal(int projection);
  void Set2DView_Signal(bool on);
  void SetDraw_Signal(bool on);
  void SetTraversePos_Signal(int a, int b);
  void NeedUpdateTreeWidget();
  void NeedUpdateCheckWidget();
  void NextTraverse_Signal();
  void synsource_update_signal(std::vector<int> sources);
  void shape_preserved_signal(int part);
  void allshapeshow();

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  void ImportVolume();
  void ImportVolumePart(int bx, int by, int bz);
  void RenderVolumeMIP(vtkImageImport* importer);
  void ApplyVolumeColour(VolumeEntry& entry, int colour);
  void ApplyWindowLayout(int layout);
  void ClearSceneLists();
  void ResetCameraAlong(int plane);
  // Fits the active camera (shared by both renderers) to the bounds of every
  // visible prop of both: volumes, outlines, shapes, trees. A reset of one
  // renderer alone can miss what only the other shows (shapes without a
  // volume), and the view would stay black. Nothing on display: no change.
  void ResetCameraToShownProps();
  void Render();
  vtkSmartPointer<vtkActor> BuildShapeActor(const Shape5D& shape) const;
  vtkSmartPointer<vtkActor> BuildTreeActor(const NeuronTree& tree, std::size_t index) const;
  vtkSmartPointer<vtkActor> BuildPartShapeActor(const Shape5D& shape, const Rgb8& colour) const;

  // modes, menu and picking
  void CreateActions();
  // H and P: a checked mode entry is unchecked and its mode's state cleared; otherwise it is checked.
  void ToggleModeByKey(QAction* modeAction, void (NeuroGLWidget::*leave)());
  void ArmShapePicking();
  void ClearPickedPoints();
  void LeaveShapeMode();
  void RemovePointMarks();
  void BuildSegmentBox();
  void HighlightPickedPoint(vtkIdType id, bool on);
  void PickInPointMode(vtkActor* hit);
  void PickInShapeMode(vtkActor* hit, vtkIdType cellId);

  // shape editing
  vtkSmartPointer<vtkActor> BuildPieceActor(const std::vector<Point5D>& points, std::size_t slot);
  void RebuildShapeActor(ShapeEntry& entry);
  // Takes the entry's actor out of the scene and the picker's list and drops
  // the entry from every list of shapes on display.
  void TakeOffDisplay(const ShapeEntry& entry);
  void TakeEmptyShapesOffDisplay();
  void DropEmptyShapesFromCluster();

  vtkSmartPointer<vtkCamera> m_camera2D;
  vtkSmartPointer<vtkCamera> m_camera3D;
  vtkSmartPointer<vtkRenderer> m_actorRenderer;
  vtkSmartPointer<vtkRenderer> m_volumeRenderer;
  vtkSmartPointer<vtkRenderer> m_rightActorRenderer;
  vtkSmartPointer<vtkRenderer> m_rightVolumeRenderer;
  vtkSmartPointer<vtkOrientationMarkerWidget> m_orientationMarker;
  vtkSmartPointer<TrackballInteractorStyle> m_style;
  vtkSmartPointer<vtkBoxWidget> m_boxWidget;
  vtkSmartPointer<vtkActor> m_roiCube;
  std::vector<vtkIdType> m_linePoints;
  std::vector<TreeEntry> m_trees;
  vtkSmartPointer<vtkCellPicker> m_cellPicker;
  vtkSmartPointer<vtkVolume> m_activeVolume;
  std::vector<VolumeEntry> m_volumes;
  std::vector<OutlineEntry> m_outlines;
  vtkSmartPointer<vtkActor> m_activeOutline;
  vtkSmartPointer<vtkTransform> m_volumeTransform;
  std::shared_ptr<FiberShapeCluster> m_shownCluster;
  std::vector<ShapeEntry> m_shapeActors;
  std::vector<ShapeEntry> m_pickedShapes;
  std::vector<ShapeEntry> m_preservedShapes;
  std::vector<std::array<double, 3>> m_pickedPoints;
  std::vector<Rgb8> m_shapeColors;

  vtkSmartPointer<vtkActor> m_pickMarker;
  vtkSmartPointer<vtkActor> m_segmentBox;
  std::vector<vtkSmartPointer<vtkActor>> m_treeModeSelection;  // nothing fills it
  std::deque<Rgb8> m_savedColors;
  bool m_boundCheck = false;
  bool m_smartSemiTracer = false;

  QAction* m_xyAction = nullptr;
  QAction* m_xzAction = nullptr;
  QAction* m_yzAction = nullptr;
  QAction* m_view2DAction = nullptr;
  QAction* m_shapeModeAction = nullptr;
  QAction* m_pointModeAction = nullptr;
  QAction* m_mergeAction = nullptr;
  QAction* m_deleteAction = nullptr;
  QAction* m_saveAction = nullptr;
  QAction* m_hideShapesAction = nullptr;
  QAction* m_confirmAction = nullptr;
  QAction* m_cancelAction = nullptr;
  QAction* m_showAllPartAction = nullptr;
  QAction* m_tracingAction = nullptr;
};
