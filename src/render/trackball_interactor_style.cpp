/*
 * Routes mouse and key events either to VTK's trackball camera or to the owning view. Outside the
 * Normal mode a left press arms a pending click, a mouse move disarms it, and the release asks the
 * owner to pick; Draw mode picks on release even after a move. Rotation fetches both renderers
 * from the owner and turns the volume renderer's camera. The key handler replaces the base class's
 * handler and keeps a chosen set of its keys.
 */
#include "render/trackball_interactor_style.h"

#include <vtkAbstractPropPicker.h>
#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkAssemblyPath.h>
#include <vtkCamera.h>
#include <vtkObjectFactory.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

#include "render/interact_mode.h"

vtkStandardNewMacro(TrackballInteractorStyle);

bool TrackballInteractorStyle::OutsideNormalMode() const {
  // Without an owner the style counts as being in Normal mode, so the callers may use m_owner
  // freely once this returns true.
  return m_owner && m_owner->CurrentInteractMode() != static_cast<int>(InteractMode::Normal);
}

bool TrackballInteractorStyle::In2D() const { return m_owner && m_owner->Is2DView(); }

void TrackballInteractorStyle::OnMouseMove() {
  if (OutsideNormalMode()) {
    // Moving between press and release makes the gesture a drag, so the coming release must not
    // pick.
    if (m_clickPending == 1) m_clickPending = 0;
    m_drawClicks = 0;
  }
  vtkInteractorStyleTrackballCamera::OnMouseMove();
}

void TrackballInteractorStyle::OnLeftButtonDown() {
  // The click is armed in 2D as well, so picking works there although the press does not reach the
  // camera code and no rotation starts.
  if (OutsideNormalMode()) m_clickPending = 1;
  if (!In2D()) vtkInteractorStyleTrackballCamera::OnLeftButtonDown();
}

void TrackballInteractorStyle::OnLeftButtonUp() {
  if (OutsideNormalMode()) {
    if (m_owner->CurrentInteractMode() == static_cast<int>(InteractMode::Draw)) {
      // The counter holds the Draw releases since the last mouse move. It is raised before
      // PickPoint, so code reading it during the pick finds the current click included.
      ++m_drawClicks;
      m_owner->PickPoint();
    } else if (m_clickPending == 1) {
      m_owner->PickPoint();
    }
    m_clickPending = 0;
  }
  // This also runs in 2D, where the press was held back; the base class then has no rotation to
  // end.
  vtkInteractorStyleTrackballCamera::OnLeftButtonUp();
}

void TrackballInteractorStyle::OnMiddleButtonDown() { vtkInteractorStyleTrackballCamera::OnMiddleButtonDown(); }
void TrackballInteractorStyle::OnMiddleButtonUp() { vtkInteractorStyleTrackballCamera::OnMiddleButtonUp(); }
void TrackballInteractorStyle::OnRightButtonDown() { vtkInteractorStyleTrackballCamera::OnRightButtonDown(); }

void TrackballInteractorStyle::OnRightButtonUp() {
  // The base class must end its right-button zoom before the menu opens, or the zoom would still
  // be active while the menu is shown.
  vtkInteractorStyleTrackballCamera::OnRightButtonUp();
  if (m_owner) m_owner->ShowContextMenu();
}

void TrackballInteractorStyle::OnMouseWheelForward() {
  if (!In2D()) vtkInteractorStyleTrackballCamera::OnMouseWheelForward();
}

void TrackballInteractorStyle::OnMouseWheelBackward() {
  if (!In2D()) vtkInteractorStyleTrackballCamera::OnMouseWheelBackward();
}

// Both renderers are fetched again on each call, so a change in the owner takes effect at the next
// movement.
void TrackballInteractorStyle::Rotate() {
  if (!m_owner) return;
  m_actorRenderer = m_owner->ActorRenderer();
  m_volumeRenderer = m_owner->VolumeRenderer();
  if (!m_actorRenderer || !m_volumeRenderer || !Interactor) return;

  vtkRenderWindowInteractor* rwi = Interactor;
  const int dx = rwi->GetEventPosition()[0] - rwi->GetLastEventPosition()[0];
  const int dy = rwi->GetEventPosition()[1] - rwi->GetLastEventPosition()[1];
  vtkRenderWindow* window = m_volumeRenderer->GetRenderWindow();
  if (!window) return;
  const int* size = window->GetSize();
  // The size is a divisor below, so a window with no area ends the rotation here.
  if (size[0] <= 0 || size[1] <= 0) return;
  const double factor = MotionFactor;

  vtkCamera* camera = m_volumeRenderer->GetActiveCamera();
  // The angle is relative to the window size: with a MotionFactor of 10, moving 40 pixels right in
  // a window 800 wide turns the camera by -20 / 800 * 40 * 10 = -10 degrees.
  camera->Azimuth(-20.0 / size[0] * dx * factor);
  camera->Elevation(-20.0 / size[1] * dy * factor);
  // Elevation tilts the view direction but leaves the view-up vector alone. Making them
  // perpendicular again keeps repeated tilts from bringing the two into line.
  camera->OrthogonalizeViewUp();

  // The actor layer holds the invisible volume outlines, so its range covers the volumes too.
  if (AutoAdjustCameraClippingRange) m_actorRenderer->ResetCameraClippingRange();
  if (rwi->GetLightFollowCamera()) m_volumeRenderer->UpdateLightsGeometryToFollowCamera();
  rwi->Render();
}

// Switches the actors of the renderer under the mouse to surface or wireframe. Walking the
// assembly paths reaches the parts inside an assembly, whose properties are separate from those of
// the assembly itself.
void TrackballInteractorStyle::SetRepresentationOfPokedRenderer(bool surface) {
  vtkRenderWindowInteractor* rwi = Interactor;
  FindPokedRenderer(rwi->GetEventPosition()[0], rwi->GetEventPosition()[1]);
  if (CurrentRenderer) {
    vtkActorCollection* actors = CurrentRenderer->GetActors();
    vtkCollectionSimpleIterator it;
    actors->InitTraversal(it);
    while (vtkActor* actor = actors->GetNextActor(it)) {
      actor->InitPathTraversal();
      while (vtkAssemblyPath* path = actor->GetNextPath()) {
        auto* part = vtkActor::SafeDownCast(path->GetLastNode()->GetViewProp());
        if (!part) continue;
        if (surface) {
          part->GetProperty()->SetRepresentationToSurface();
        } else {
          part->GetProperty()->SetRepresentationToWireframe();
        }
      }
    }
  } else {
    vtkWarningMacro(<< "no current renderer on the interactor style.");
  }
  rwi->Render();
}

void TrackballInteractorStyle::OnChar() {
  vtkRenderWindowInteractor* rwi = Interactor;
  if (!rwi) return;
  const int x = rwi->GetEventPosition()[0];
  const int y = rwi->GetEventPosition()[1];
  switch (rwi->GetKeyCode()) {
    case '3':
      if (vtkRenderWindow* window = rwi->GetRenderWindow()) {
        window->SetStereoRender(!window->GetStereoRender());
      }
      rwi->Render();
      break;
    case 'f':
    case 'F':
      // A renderer must already be current before the lookup under the mouse, here and for 'p';
      // 'r' does the lookup first and tests afterwards.
      if (CurrentRenderer) {
        AnimState = VTKIS_ANIM_ON;
        FindPokedRenderer(x, y);
        if (vtkAbstractPicker* picker = rwi->GetPicker()) {
          picker->Pick(x, y, 0.0, CurrentRenderer);
          auto* propPicker = vtkAbstractPropPicker::SafeDownCast(picker);
          // GetPath is null when the pick hit nothing, and the camera then stays where it is.
          if (propPicker && propPicker->GetPath()) rwi->FlyTo(CurrentRenderer, propPicker->GetPickPosition());
        }
        AnimState = VTKIS_ANIM_OFF;
      } else {
        vtkWarningMacro(<< "no current renderer on the interactor style.");
      }
      break;
    case 'm':
    case 'M':
      if (AnimState == VTKIS_ANIM_OFF) {
        StartAnimate();
      } else {
        StopAnimate();
      }
      break;
    case 'p':
    case 'P':
      if (CurrentRenderer) {
        // The pick callbacks run just while no other interaction, such as a rotation, is under
        // way.
        if (State == VTKIS_NONE) {
          FindPokedRenderer(x, y);
          rwi->StartPickCallback();
          rwi->EndPickCallback();
        }
      } else {
        vtkWarningMacro(<< "no current renderer on the interactor style.");
      }
      break;
    case 'r':
    case 'R':
      FindPokedRenderer(x, y);
      if (CurrentRenderer) {
        CurrentRenderer->ResetCamera();
      } else {
        vtkWarningMacro(<< "no current renderer on the interactor style.");
      }
      rwi->Render();
      break;
    case 's':
    case 'S':
      SetRepresentationOfPokedRenderer(true);
      break;
    case 'w':
    case 'W':
      SetRepresentationOfPokedRenderer(false);
      break;
    default:
      // 'e', 'q' (end the session), 'u' (user callback), 'j', 't' and the rest do nothing.
      break;
  }
}
