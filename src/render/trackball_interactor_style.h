#pragma once
// Mouse and key handler of the 3D view: the trackball camera, plus picking on
// a plain left click outside the Normal mode, the context menu on the right
// button, no rotation or wheel zoom in 2D, and no keys that end the session,
// run user callbacks or pick.

#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "render/interactor_style_owner.h"

class TrackballInteractorStyle : public vtkInteractorStyleTrackballCamera {
public:
  static TrackballInteractorStyle* New();
  vtkTypeMacro(TrackballInteractorStyle, vtkInteractorStyleTrackballCamera);

  void SetOwner(InteractorStyleOwner* owner) { m_owner = owner; }
  InteractorStyleOwner* GetOwner() const { return m_owner; }

  void OnChar() override;
  void OnMouseMove() override;
  void OnLeftButtonDown() override;
  void OnLeftButtonUp() override;
  void OnMiddleButtonDown() override;
  void OnMiddleButtonUp() override;
  void OnRightButtonDown() override;
  void OnRightButtonUp() override;
  void OnMouseWheelForward() override;
  void OnMouseWheelBackward() override;
  // Turns the camera the view's two renderers share, whichever lies under the mouse.
  void Rotate() override;

  int m_drawClicks = 0;
  int m_clickPending = 0;

protected:
  TrackballInteractorStyle() = default;
  ~TrackballInteractorStyle() override = default;

private:
  TrackballInteractorStyle(const TrackballInteractorStyle&) = delete;
  void operator=(const TrackballInteractorStyle&) = delete;

  bool OutsideNormalMode() const;
  bool In2D() const;
  void SetRepresentationOfPokedRenderer(bool surface);

  InteractorStyleOwner* m_owner = nullptr;
  vtkSmartPointer<vtkRenderer> m_actorRenderer;
  vtkSmartPointer<vtkRenderer> m_volumeRenderer;
};
