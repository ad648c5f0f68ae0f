#pragma once
// What the interactor style needs of the view that owns it. The view lives in
// the application library; this interface keeps the style free of it.

class vtkRenderer;

class InteractorStyleOwner {
public:
  virtual ~InteractorStyleOwner() = default;

  virtual int CurrentInteractMode() const = 0;  // an InteractMode value
  virtual bool Is2DView() const = 0;
  virtual vtkRenderer* ActorRenderer() const = 0;
  virtual vtkRenderer* VolumeRenderer() const = 0;

  virtual void PickPoint() = 0;        // a left click outside the Normal mode
  virtual void ShowContextMenu() = 0;  // the right button was released
};
