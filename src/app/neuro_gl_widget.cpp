/*
 * Feeds voxel volumes and their outlines into a layered VTK scene inside a Qt widget and steers
 * the camera that looks at them. An import wraps the current volume's voxels in a VTK source and
 * appends one entry with an empty prop to the volume list and one to the outline list;
 * RenderVolumeMIP then builds the props and stores them in those last entries. The two lists
 * therefore run in step, index by index, and code that removes from one must remove the same
 * position from the other. Brightness limits come from the shared parameter pack, and colour or
 * brightness changes rebuild the ramps of existing props instead of importing again.
 */
#include "app/neuro_gl_widget.h"

#include <algorithm>

#include <vtkCommand.h>
#include <vtkCubeSource.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkMath.h>
#include <vtkImageImport.h>
#include <vtkOutlineFilter.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkSmartVolumeMapper.h>
#include <vtkVolumeProperty.h>
#include <vtkAxesActor.h>
#include <vtkColorTransferFunction.h>
#include <vtkPiecewiseFunction.h>

#include "dialogs/user_messages.h"
#include "render/volume_ramps.h"

namespace {

// Moves the ROI cube with the box widget and tells the window.
class vtkWidgetsCallback : public vtkCommand {
public:
  // The object starts with one reference, which vtkSmartPointer::New takes over, so it must not be
  // deleted by hand.
  static vtkWidgetsCallback* New() { return new vtkWidgetsCallback; }

  void Execute(vtkObject* caller, unsigned long, void*) override {
    auto* widget = vtkBoxWidget::SafeDownCast(caller);
    if (!widget) return;
    // The transform is relative to the box as PlaceWidget left it, here the unit cube. If the box
    // is dragged to span 10 to 30 in x, it maps x to 20x + 10, which stretches the 0 to 1 cube to
    // the same span.
    widget->GetTransform(m_transform);
    if (vtkProp3D* prop = widget->GetProp3D()) prop->SetUserTransform(m_transform);
    if (m_owner) Q_EMIT m_owner->BoxWidgetChanged_Signal();
  }

  // Plain back pointer without ownership; while it is null the cube still moves but no signal goes
  // out.
  NeuroGLWidget* m_owner = nullptr;
  vtkSmartPointer<vtkTransform> m_transform = vtkSmartPointer<vtkTransform>::New();
};

} // namespace

NeuroGLWidget::NeuroGLWidget(QWidget* parent) : QVTKOpenGLNativeWidget(parent) {
  auto window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
  // Must come before the first use of interactor(), which belongs to this render window.
  setRenderWindow(window);

  if (objectName().isEmpty()) setObjectName("NeuroGLWidget");
  resize(400, 300);
  setWindowTitle("NeuroGLWidget");
  CreateActions();

  m_camera3D = vtkSmartPointer<vtkCamera>::New();
  m_camera3D->SetViewUp(0.0, 1.0, 0.0);
  m_camera2D = vtkSmartPointer<vtkCamera>::New();
  m_camera2D->ParallelProjectionOn();

  m_actorRenderer = vtkSmartPointer<vtkRenderer>::New();
  m_actorRenderer->SetLayer(1);
  m_volumeRenderer = vtkSmartPointer<vtkRenderer>::New();
  m_volumeRenderer->SetLayer(0);
  // A renderer's layer must be below this count, so layer 1 needs two layers.
  window->SetNumberOfLayers(2);
  window->AddRenderer(m_actorRenderer);
  window->AddRenderer(m_volumeRenderer);
  // Both renderers hold the same camera object, so moving it through either one keeps volumes and
  // actors aligned.
  m_volumeRenderer->SetActiveCamera(m_camera3D);
  m_camera3D->ParallelProjectionOn();
  m_actorRenderer->SetActiveCamera(m_camera3D);

  m_style = vtkSmartPointer<TrackballInteractorStyle>::New();
  m_style->SetOwner(this);
  m_style->AutoAdjustCameraClippingRangeOn();
  interactor()->SetInteractorStyle(m_style);

  m_cellPicker = vtkSmartPointer<vtkCellPicker>::New();
  // The tolerance is a fraction of the window's diagonal: at the initial 400 x 300 the diagonal is
  // 500 pixels, so 0.05 gives 25 pixels.
  m_cellPicker->SetTolerance(0.05);
  // Only props on the pick list can be hit. The list starts empty, so an actor that should be
  // pickable has to be added to it.
  m_cellPicker->PickFromListOn();

  auto axes = vtkSmartPointer<vtkAxesActor>::New();
  m_orientationMarker = vtkSmartPointer<vtkOrientationMarkerWidget>::New();
  m_orientationMarker->SetOrientationMarker(axes);
  m_orientationMarker->SetOutlineColor(1.0, 1.0, 1.0);
  // The marker needs its interactor before it can be enabled below.
  m_orientationMarker->SetInteractor(window->GetInteractor());
  m_orientationMarker->SetDefaultRenderer(m_actorRenderer);
  m_orientationMarker->SetViewport(0.0, 0.0, 0.1, 0.1);
  m_orientationMarker->SetEnabled(1);
  m_orientationMarker->InteractiveOn();

  auto cube = vtkSmartPointer<vtkCubeSource>::New();
  cube->SetBounds(0, 1, 0, 1, 0, 1);
  auto cubeMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  cubeMapper->SetInputConnection(cube->GetOutputPort());
  m_roiCube = vtkSmartPointer<vtkActor>::New();
  m_roiCube->SetMapper(cubeMapper);
  m_roiCube->GetProperty()->SetRepresentationToWireframe();
  m_roiCube->GetProperty()->SetColor(0.5, 0.5, 0.5);
  m_roiCube->GetProperty()->SetLineWidth(1.0);
  m_actorRenderer->AddActor(m_roiCube);

  m_boxWidget = vtkSmartPointer<vtkBoxWidget>::New();
  m_boxWidget->SetInteractor(interactor());
  // PlaceWidget applies this factor to the prop's bounds, so both the factor and the prop must be
  // set first. With 1.0 the box coincides with the cube.
  m_boxWidget->SetPlaceFactor(1.0);
  m_boxWidget->SetProp3D(m_roiCube);
  m_boxWidget->PlaceWidget();
  m_boxWidget->SetCurrentRenderer(m_actorRenderer);
  auto callback = vtkSmartPointer<vtkWidgetsCallback>::New();
  callback->m_owner = this;
  // The box widget keeps its own reference to the callback, so the local pointer may go out of
  // scope.
  m_boxWidget->AddObserver(vtkCommand::InteractionEvent, callback);
  // Without rotation the box stays parallel to the axes, and its transform only scales and shifts
  // the cube.
  m_boxWidget->RotationEnabledOff();
  m_boxWidget->Off();

  m_volumeRenderer->ResetCamera();
  m_actorRenderer->SetBackground(0.0, 0.0, 0.0);
  m_volumeRenderer->SetBackground(0.0, 0.0, 0.0);
}

NeuroGLWidget::~NeuroGLWidget() {
  // The widgets observe the interactor; let go of them while it still exists.
  if (m_boxWidget) m_boxWidget->SetInteractor(nullptr);
  if (m_orientationMarker) {
    // Disabling works through the interactor, so it has to happen before the interactor is taken
    // away.
    m_orientationMarker->SetEnabled(0);
    m_orientationMarker->SetInteractor(nullptr);
  }
  // The interactor also holds a reference to the style, which may outlive this object and must not
  // keep pointing at it.
  if (m_style) m_style->SetOwner(nullptr);
}

void NeuroGLWidget::Render() {
  // This only queues a Qt repaint; the window's own Render below is what draws the changed scene
  // into a new frame.
  update();
  if (vtkRenderWindow* window = renderWindow()) window->Render();
}

// Adds to the scene instead of replacing it: earlier volumes stay, and showing the same volume
// twice makes two entries. A rejected volume leaves the current one and the view as they were.
void NeuroGLWidget::ShowVolume(const std::shared_ptr<VolumeU16>& volume) {
  if (!volume || volume->IsEmpty()) {
    show_warning(this, "NULL Image", "this image is null");
    return;
  }
  // The import reads its input from this member, so it must be set first.
  m_currentVolume = volume;
  ImportVolume();
  m_actorRenderer->SetBackground(0.0, 0.0, 0.0);
  m_volumeRenderer->SetBackground(0.0, 0.0, 0.0);
  ResetView(false);
  Render();
}

void NeuroGLWidget::ShowVolumePart(const std::shared_ptr<VolumeU16>& volume, int bx, int by, int bz) {
  if (!volume || volume->IsEmpty()) {
    show_warning(this, "NULL Image", "this image is null");
    return;
  }
  m_currentVolume = volume;
  ImportVolumePart(bx, by, bz);
  m_actorRenderer->SetBackground(0.0, 0.0, 0.0);
  m_volumeRenderer->SetBackground(0.0, 0.0, 0.0);
  ResetView(false);
  Render();
}

namespace {

// The importer borrows the volume's voxels; the view's entry keeps the volume alive.
vtkSmartPointer<vtkImageImport> make_importer(VolumeU16& volume) {
  auto importer = vtkSmartPointer<vtkImageImport>::New();
  importer->SetNumberOfScalarComponents(1);
  // Extents include both ends: a size of 512 gives 0 to 511.
  importer->SetWholeExtent(0, volume.m_xSize - 1, 0, volume.m_ySize - 1, 0, volume.m_zSize - 1);
  importer->SetDataExtentToWholeExtent();
  // Has to match the element type of VolumeU16, since the importer receives an untyped pointer.
  importer->SetDataScalarTypeToUnsignedShort();
  // The 1 tells VTK not to free the array, which stays the property of the volume.
  importer->SetImportVoidPointer(volume.m_data, 1);
  return importer;
}

} // namespace

// Needs a non-null m_currentVolume. The volume lands at the default origin, with its own
// resolution as voxel spacing.
void NeuroGLWidget::ImportVolume() {
  VolumeU16& volume = *m_currentVolume;
  m_imageSize = {volume.m_xSize, volume.m_ySize, volume.m_zSize};
  auto importer = make_importer(volume);
  importer->SetDataSpacing(volume.m_xRes, volume.m_yRes, volume.m_zRes);
  importer->Update();
  // The prop is null until RenderVolumeMIP fills the last entry of both lists, so nothing may be
  // appended in between.
  m_volumes.push_back({nullptr, m_currentVolume, White});
  m_outlines.push_back({nullptr, m_currentVolume});
  RenderVolumeMIP(importer);
}

void NeuroGLWidget::ImportVolumePart(int bx, int by, int bz) {
  VolumeU16& volume = *m_currentVolume;
  m_imageSize = {volume.m_xSize, volume.m_ySize, volume.m_zSize};
  auto importer = make_importer(volume);
  // Block index times block size times voxel spacing, so equally sized blocks join up. With bx = 3
  // and 128 voxels in x the origin is 768, the last voxel sits at 768 + 2 * 127 = 1022, and block
  // 4 starts at 1024. The factors must stay equal to the spacing on the next line.
  importer->SetDataOrigin(2.0 * bx * volume.m_xSize, 2.0 * by * volume.m_ySize, 4.0 * bz * volume.m_zSize);
  importer->SetDataSpacing(2.0, 2.0, 4.0);
  importer->Update();
  m_volumes.push_back({nullptr, m_currentVolume, White});
  m_outlines.push_back({nullptr, m_currentVolume});
  RenderVolumeMIP(importer);
}

// Expects the caller to have just appended the matching entries to both lists. Every volume starts
// with the white ramp; another colour is applied afterwards.
void NeuroGLWidget::RenderVolumeMIP(vtkImageImport* importer) {
  // Without a parameter pack the ramps cover 0 to 1000.
  const int low = m_paramPack ? m_paramPack->m_displayLow : 0;
  const int high = m_paramPack ? m_paramPack->m_displayHigh : 1000;

  auto mapper = vtkSmartPointer<vtkSmartVolumeMapper>::New();
  mapper->SetBlendModeToMaximumIntensity();
  mapper->SetInputConnection(importer->GetOutputPort());

  auto property = vtkSmartPointer<vtkVolumeProperty>::New();
  property->SetColor(0, make_color_ramp(low, high, display_color_rgb(White)));
  property->SetScalarOpacity(0, make_opacity_ramp(low, high));
  property->SetScalarOpacityUnitDistance(0, 0.2);
  property->SetInterpolationTypeToLinear();

  // Created once and then shared by every volume and outline, so a change to it moves them all
  // together.
  if (!m_volumeTransform) {
    m_volumeTransform = vtkSmartPointer<vtkTransform>::New();
    m_volumeTransform->Identity();
    m_volumeTransform->Translate(0.0, 0.0, 0.0);
  }

  auto prop = vtkSmartPointer<vtkVolume>::New();
  prop->SetProperty(property);
  prop->SetMapper(mapper);
  prop->SetUserTransform(m_volumeTransform);
  m_volumeRenderer->AddVolume(prop);
  m_volumes.back().prop = prop;

  // Invisible, but it counts for camera resets and clipping ranges of the actor layer.
  auto outlineFilter = vtkSmartPointer<vtkOutlineFilter>::New();
  // The outline takes its box from the same importer output, so origin and spacing match those of
  // the volume.
  outlineFilter->SetInputConnection(importer->GetOutputPort());
  auto outlineMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  outlineMapper->SetInputConnection(outlineFilter->GetOutputPort());
  auto outline = vtkSmartPointer<vtkActor>::New();
  outline->SetMapper(outlineMapper);
  outline->GetProperty()->SetColor(0.0, 0.0, 0.0);
  outline->GetProperty()->SetOpacity(0.0);
  // Same transform as the volume, or the bounds used for camera fitting would drift away from what
  // is drawn.
  outline->SetUserTransform(m_volumeTransform);
  m_actorRenderer->AddActor(outline);
  m_outlines.back().actor = outline;
}

void NeuroGLWidget::ApplyVolumeColour(VolumeEntry& entry, int colour) {
  // Stored even when there is no prop yet, because later brightness changes rebuild the ramp from
  // this value.
  entry.colour = colour;
  if (!entry.prop) return;
  const int low = m_paramPack ? m_paramPack->m_displayLow : 0;
  const int high = m_paramPack ? m_paramPack->m_displayHigh : 1000;
  entry.prop->GetProperty()->SetColor(0, make_color_ramp(low, high, display_color_rgb(colour)));
  entry.prop->Modified();
}

void NeuroGLWidget::UpdateVolumeOpac_Slot() {
  if (!m_paramPack) return;
  const int low = m_paramPack->m_displayLow;
  const int high = m_paramPack->m_displayHigh;
  for (VolumeEntry& entry : m_volumes) {
    if (!entry.prop) continue;
    vtkVolumeProperty* property = entry.prop->GetProperty();
    // Both ramps depend on the limits, so opacity and colour are rebuilt together, the latter in
    // each entry's own colour.
    property->SetScalarOpacity(0, make_opacity_ramp(low, high));
    property->SetColor(0, make_color_ramp(low, high, display_color_rgb(entry.colour)));
  }
  Render();
}

void NeuroGLWidget::changeVolumeColor_slot(QString path, DisplayColor colour) {
  // Every drawing of the file takes the colour: the dock keeps one colour per file.
  const std::string key = path.toStdString();
  for (VolumeEntry& entry : m_volumes) {
    // The path must equal the stored file name character for character; the same file written in
    // another way does not match.
    if (entry.volume && entry.volume->m_fileName == key) ApplyVolumeColour(entry, colour);
  }
  // Shown at once: the Qt widget only repaints its last frame until VTK renders again.
  Render();
}

void NeuroGLWidget::UpdateVolumeScale(ImageRecord record) {
  if (!record.m_volume || record.m_volume->IsEmpty()) {
    show_warning(this, "NULL Image", "this image is null");
    return;
  }
  m_currentVolume = record.m_volume;
  // Compares the shared object itself, not the file name, so other volumes loaded from the same
  // file are left alone.
  const auto sameVolume = [&](const auto& entry) { return entry.volume == record.m_volume; };
  // Searching from the back finds the newest drawing. Both lists are searched the same way, so the
  // two hits belong together.
  const auto volumeIt = std::find_if(m_volumes.rbegin(), m_volumes.rend(), sameVolume);
  const auto outlineIt = std::find_if(m_outlines.rbegin(), m_outlines.rend(), sameVolume);
  if (volumeIt == m_volumes.rend() || outlineIt == m_outlines.rend()) return;

  m_volumeRenderer->RemoveVolume(volumeIt->prop);
  m_actorRenderer->RemoveActor(outlineIt->actor);
  // A reverse iterator's base() points one element past the one it refers to, hence the step
  // first. For a hit at index 2, volumeIt.base() is index 3 and std::next(volumeIt).base() is
  // index 2, the one to erase.
  m_volumes.erase(std::next(volumeIt).base());
  m_outlines.erase(std::next(outlineIt).base());
  ImportVolume();
  // The import appended a new white entry at the end of the list, so the record's colour has to be
  // put back on that one.
  ApplyVolumeColour(m_volumes.back(), record.m_color);
  m_actorRenderer->SetBackground(0.0, 0.0, 0.0);
  m_volumeRenderer->SetBackground(0.0, 0.0, 0.0);
  ResetView(false);
  Render();
}

void NeuroGLWidget::RemoveImage_slot(QString path) {
  // Every drawing of the file goes, so that later colour or scale changes
  // never reach an invisible entry.
  const std::string key = path.toStdString();
  // Counts down so that an erase shifts only entries already visited. With three entries i takes
  // 2, 1, 0; the test comes before the decrement takes effect, so the unsigned index is never used
  // after wrapping.
  for (size_t i = m_volumes.size(); i-- > 0;) {
    if (!m_volumes[i].volume || m_volumes[i].volume->m_fileName != key) continue;
    m_volumeRenderer->RemoveVolume(m_volumes[i].prop);
    // Uses the volume's index for the outline, which relies on both lists being in step.
    m_actorRenderer->RemoveActor(m_outlines[i].actor);
    m_volumes.erase(m_volumes.begin() + static_cast<std::ptrdiff_t>(i));
    m_outlines.erase(m_outlines.begin() + static_cast<std::ptrdiff_t>(i));
  }
  Render();
}

// Props are taken out of both renderers before the lists are emptied, since the lists are what
// tells which props to remove. VTK ignores the removal of a prop that a renderer does not hold.
void NeuroGLWidget::ClearSceneLists() {
  for (const ShapeEntry& entry : m_shapeActors) {
    m_actorRenderer->RemoveActor(entry.actor);
    m_volumeRenderer->RemoveActor(entry.actor);
  }
  for (const TreeEntry& entry : m_trees) {
    m_actorRenderer->RemoveActor(entry.actor);
    m_volumeRenderer->RemoveActor(entry.actor);
  }
  for (const OutlineEntry& entry : m_outlines) {
    m_actorRenderer->RemoveActor(entry.actor);
    m_volumeRenderer->RemoveActor(entry.actor);
  }
  for (const VolumeEntry& entry : m_volumes) {
    m_actorRenderer->RemoveVolume(entry.prop);
    m_volumeRenderer->RemoveVolume(entry.prop);
  }
  m_pickedShapes.clear();
  m_shapeActors.clear();
  m_linePoints.clear();
  m_trees.clear();
  m_volumes.clear();
  m_outlines.clear();
}

// Does not render, so the old picture stays until the next render. The cameras and m_currentVolume
// are left as they are.
void NeuroGLWidget::RemoveAll() {
  ClearSceneLists();
  if (m_activeVolume) {
    m_actorRenderer->RemoveVolume(m_activeVolume);
    m_volumeRenderer->RemoveVolume(m_activeVolume);
  }
  if (m_activeOutline) {
    m_actorRenderer->RemoveActor(m_activeOutline);
    m_volumeRenderer->RemoveActor(m_activeOutline);
  }
  m_shapeColors.clear();
  // A later save must not write what was cleared, nor regroup what was
  // shown as part shapes before.
  m_preservedShapes.clear();
  m_partShapesShown = false;
  if (m_pickMarker) m_actorRenderer->RemoveActor(m_pickMarker);
  if (m_segmentBox) m_actorRenderer->RemoveActor(m_segmentBox);
  m_pickedPoints.clear();
  // The picker's list holds its own references, so without this the removed actors would stay
  // alive and on the list.
  m_cellPicker->InitializePickList();
}

void NeuroGLWidget::ResetView(bool camerasOnly) {
  if (camerasOnly) {
    m_actorRenderer->ResetCamera();
    // Both renderers share a camera, so when both have visible props this second fit decides the
    // view.
    m_volumeRenderer->ResetCamera();
    return;
  }
  // An existing camera is reused, so its viewing direction survives the reset.
  if (!m_camera3D) m_camera3D = vtkSmartPointer<vtkCamera>::New();
  m_camera3D->ParallelProjectionOn();
  m_actorRenderer->SetActiveCamera(m_camera3D);
  m_volumeRenderer->SetActiveCamera(m_camera3D);
  // Fits to the actor layer, where the transparent outlines stand in for the volumes.
  m_actorRenderer->ResetCamera();

  if (m_paramPack && !m_paramPack->m_images.empty()) {
    int maxX = 0, maxY = 0, maxZ = 0;
    // Takes the largest size per axis over all loaded images, so the three values may come from
    // different images. They are voxel counts, not scaled by resolution.
    for (const ImageRecord& record : m_paramPack->m_images) {
      if (!record.m_volume) continue;
      maxX = std::max(maxX, record.m_volume->m_xSize);
      maxY = std::max(maxY, record.m_volume->m_ySize);
      maxZ = std::max(maxZ, record.m_volume->m_zSize);
    }
    const double centre[3] = {maxX / 2.0, maxY / 2.0, maxZ / 2.0};
    double focal[3], position[3];
    // Both old values are read before either is changed, because the shift below needs them.
    m_camera3D->GetFocalPoint(focal);
    m_camera3D->GetPosition(position);
    m_camera3D->SetFocalPoint(centre);
    // Shifts the position by the same vector as the focal point, which keeps direction and
    // distance. With focal point (10, 20, 30), position (10, 20, 130) and centre (256, 256, 100),
    // the camera moves to (256, 256, 200).
    m_camera3D->SetPosition(position[0] + centre[0] - focal[0], position[1] + centre[1] - focal[1],
                            position[2] + centre[2] - focal[2]);
    // The parallel scale is half the visible height. For maxY = 512 it is 286, so 572 units are
    // visible: the image plus 30 above and below.
    m_camera3D->SetParallelScale(maxY / 2.0 + 30.0);
    // The move may take props out of the range the reset chose.
    m_actorRenderer->ResetCameraClippingRange();
  }
  if (vtkRenderWindow* window = renderWindow()) window->Render();
}

void NeuroGLWidget::ResetCameraToShownProps() {
  double bounds[6], more[6];
  m_actorRenderer->ComputeVisiblePropBounds(bounds);
  m_volumeRenderer->ComputeVisiblePropBounds(more);
  // A renderer with nothing visible returns inverted bounds, minimum above maximum. Merging those
  // would distort the result, so they are replaced or skipped instead.
  if (!vtkMath::AreBoundsInitialized(bounds)) {
    std::copy(more, more + 6, bounds);
  } else if (vtkMath::AreBoundsInitialized(more)) {
    for (int axis = 0; axis < 3; ++axis) {
      // Bounds are stored as minimum and maximum per axis, so axis 1 uses slots 2 and 3. Spans of
      // 0 to 100 and 50 to 300 merge to 0 to 300.
      bounds[2 * axis] = std::min(bounds[2 * axis], more[2 * axis]);
      bounds[2 * axis + 1] = std::max(bounds[2 * axis + 1], more[2 * axis + 1]);
    }
  }
  if (!vtkMath::AreBoundsInitialized(bounds)) return;
  m_actorRenderer->ResetCamera(bounds);
}

// Plane 0 is XY, 1 is XZ and 2 is YZ. In 2D the plane makes no difference: the 2D camera keeps its
// direction and is only fitted again.
void NeuroGLWidget::ResetCameraAlong(int plane) {
  if (m_is2D) {
    m_actorRenderer->SetActiveCamera(m_camera2D);
    m_volumeRenderer->SetActiveCamera(m_camera2D);
    ResetCameraToShownProps();
  } else {
    // Starting from a new camera drops any earlier rotation, but it must then be handed to both
    // renderers again.
    m_camera3D = vtkSmartPointer<vtkCamera>::New();  // looks along -z with +y up
    m_camera3D->ParallelProjectionOn();
    if (plane == 1) {
      // Tilting 90 degrees at once would leave the view direction parallel to the up vector. Two
      // steps of 45, with the up vector corrected after each, end up looking along -y with -z up.
      m_camera3D->Elevation(45.0);
      m_camera3D->OrthogonalizeViewUp();
      m_camera3D->Elevation(45.0);
      m_camera3D->OrthogonalizeViewUp();
    } else if (plane == 2) {
      // Swings the camera round the up axis to the +x side, looking along -x with +y still up.
      m_camera3D->Azimuth(90.0);
    }
    m_actorRenderer->SetActiveCamera(m_camera3D);
    m_volumeRenderer->SetActiveCamera(m_camera3D);
    ResetCameraToShownProps();
  }
  Render();
}

void NeuroGLWidget::XYReset_Slot() { ResetCameraAlong(0); }
void NeuroGLWidget::XZReset_Slot() { ResetCameraAlong(1); }
void NeuroGLWidget::YZReset_Slot() { ResetCameraAlong(2); }

void NeuroGLWidget::Toggle2D3DView(bool on) {
  m_is2D = on;
  if (on) {
    if (m_activeOutline) m_actorRenderer->RemoveActor(m_activeOutline);
    m_actorRenderer->SetActiveCamera(m_camera2D);
    m_volumeRenderer->SetActiveCamera(m_camera2D);
    // The 2D camera is never reset elsewhere: left at its default it looks
    // at the origin, and what is on display may lie far from it.
    ResetCameraToShownProps();
  } else {
    if (m_activeOutline) m_actorRenderer->AddActor(m_activeOutline);
    // The 3D camera was not touched by switching to 2D, so the earlier 3D view comes back without
    // a reset.
    m_actorRenderer->SetActiveCamera(m_camera3D);
    m_volumeRenderer->SetActiveCamera(m_camera3D);
  }
  if (m_activeVolume) m_activeVolume->GetProperty()->SetInterpolationTypeToLinear();
  Q_EMIT Set2DView_Signal(on);
  if (vtkRenderWindow* window = renderWindow()) window->Render();
}

void NeuroGLWidget::SetWindowLayout(int layout) {
  if ((layout != 1 && layout != 2) || layout == m_windowLayout) return;
  m_windowLayout = layout;
  ApplyWindowLayout(layout);
}

void NeuroGLWidget::ApplyWindowLayout(int layout) {
  vtkRenderWindow* window = renderWindow();
  // The right pair is created on first use and kept afterwards; going back to one window only
  // detaches it.
  if (!m_rightActorRenderer) {
    // The right half shares the left half's camera and starts empty.
    m_rightVolumeRenderer = vtkSmartPointer<vtkRenderer>::New();
    m_rightVolumeRenderer->SetLayer(0);
    m_rightActorRenderer = vtkSmartPointer<vtkRenderer>::New();
    m_rightActorRenderer->SetLayer(1);
    m_rightVolumeRenderer->SetActiveCamera(m_volumeRenderer->GetActiveCamera());
    m_rightActorRenderer->SetActiveCamera(m_volumeRenderer->GetActiveCamera());
  }
  if (layout == 1) {
    m_actorRenderer->SetViewport(0.0, 0.0, 1.0, 1.0);
    m_volumeRenderer->SetViewport(0.0, 0.0, 1.0, 1.0);
    // Brings the right half's actors over to the matching left renderer, or they would vanish with
    // the renderers removed below.
    for (const auto& [from, to] : {std::pair{m_rightActorRenderer, m_actorRenderer},
                                   std::pair{m_rightVolumeRenderer, m_volumeRenderer}}) {
      vtkActorCollection* actors = from->GetActors();
      // Collected first, because removing actors while walking the renderer's collection would
      // disturb the traversal.
      std::vector<vtkActor*> moving;
      vtkCollectionSimpleIterator it;
      actors->InitTraversal(it);
      while (vtkActor* actor = actors->GetNextActor(it)) moving.push_back(actor);
      for (vtkActor* actor : moving) {
        // Added before it is removed, so the actor always has at least one owner; the vector holds
        // only raw pointers.
        to->AddActor(actor);
        from->RemoveActor(actor);
      }
    }
    window->RemoveRenderer(m_rightActorRenderer);
    window->RemoveRenderer(m_rightVolumeRenderer);
  } else {
    window->AddRenderer(m_rightActorRenderer);
    window->AddRenderer(m_rightVolumeRenderer);
    // Each renderer keeps its layer number, so actors are still drawn over volumes within each
    // half.
    m_actorRenderer->SetViewport(0.0, 0.0, 0.5, 1.0);
    m_volumeRenderer->SetViewport(0.0, 0.0, 0.5, 1.0);
    m_rightActorRenderer->SetViewport(0.5, 0.0, 1.0, 1.0);
    m_rightVolumeRenderer->SetViewport(0.5, 0.0, 1.0, 1.0);
  }
  Render();
}

void NeuroGLWidget::SetInteractEnable_Slot(bool on) {
  // VTK clears a widget's current renderer when it is disabled, so it is set again each time.
  // Otherwise enabling would take whichever renderer lies under the last mouse position.
  m_boxWidget->SetCurrentRenderer(m_actorRenderer);
  m_boxWidget->SetEnabled(on ? 1 : 0);
}

void NeuroGLWidget::UpdateBoxWidgetWithoutReset_Slot(double* bounds) {
  if (bounds) Render();
}
