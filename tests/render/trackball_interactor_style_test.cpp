/*
 * Drives the camera interactor style with synthetic mouse and key events and checks what reaches
 * the camera and the owning view. The fake view owns the window, renderers, interactor and style,
 * and answers the style's questions about mode and 2D state from plain fields that a test may
 * change between events. An event goes from the interactor to the style, which moves the camera or
 * calls back into the view's counters. Tests then compare those counters and the camera position
 * with values taken before the event.
 */
#include "render/trackball_interactor_style.h"

#include <gtest/gtest.h>

#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCommand.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "render/interact_mode.h"

namespace {

// A view stand-in: two renderers sharing one camera, no OpenGL (the window
// is never ready to render), counting picks and context menus.
class FakeView : public InteractorStyleOwner {
public:
  FakeView() {
    window->SetReadyForRendering(false);
    window->SetSize(300, 300);
    // The layer count has to exceed the highest layer in use, so it becomes 2 before a renderer is
    // put on layer 1.
    window->SetNumberOfLayers(2);
    actors->SetLayer(1);
    window->AddRenderer(actors);
    window->AddRenderer(volumes);
    camera->ParallelProjectionOn();
    camera->SetPosition(0, 0, 100);
    camera->SetParallelScale(50);
    actors->SetActiveCamera(camera);
    volumes->SetActiveCamera(camera);
    interactor->SetRenderWindow(window);
    style->SetOwner(this);
    interactor->SetInteractorStyle(style);
  }
  // The interactor holds its own reference to the style, so the style can outlive its vtkNew
  // member. The owner is cleared while this object is still whole.
  ~FakeView() override { style->SetOwner(nullptr); }

  int CurrentInteractMode() const override { return mode; }
  bool Is2DView() const override { return is2D; }
  vtkRenderer* ActorRenderer() const override { return actors; }
  vtkRenderer* VolumeRenderer() const override { return volumes; }
  void PickPoint() override { ++picks; }
  void ShowContextMenu() override { ++menus; }

  void event(unsigned long id, int x, int y, char key = 0) {
    // The position and key must be stored first, because the event itself carries no coordinates
    // and handlers read them from the interactor.
    interactor->SetEventInformation(x, y, 0, 0, key);
    interactor->InvokeEvent(id);
  }
  // Zero moves gives a press and release on the same pixel, a still click. Otherwise the pointer
  // goes right in steps of 10 pixels and is released where the last move ended.
  void click(int moves) {
    event(vtkCommand::LeftButtonPressEvent, 150, 150);
    for (int i = 1; i <= moves; ++i) event(vtkCommand::MouseMoveEvent, 150 + 10 * i, 150);
    event(vtkCommand::LeftButtonReleaseEvent, 150 + 10 * moves, 150);
  }
  std::array<double, 3> position() const {
    std::array<double, 3> p{};
    camera->GetPosition(p.data());
    return p;
  }

  int mode = static_cast<int>(InteractMode::Normal);
  bool is2D = false;
  int picks = 0;
  int menus = 0;
  vtkNew<vtkGenericOpenGLRenderWindow> window;
  vtkNew<vtkRenderer> actors;
  vtkNew<vtkRenderer> volumes;
  vtkNew<vtkCamera> camera;
  vtkNew<vtkRenderWindowInteractor> interactor;
  vtkNew<TrackballInteractorStyle> style;
};

// The Draw row expects a pick although the pointer moved twice, while Shape with the same two
// moves expects none.
TEST(TrackballInteractorStyle, OnlyAStillClickOutsideNormalModePicks) {
  const struct {
    InteractMode mode;
    int moves;
    int picks;
    bool rotates;
  } cases[] = {
      {InteractMode::Normal, 0, 0, false}, {InteractMode::Normal, 2, 0, true}, {InteractMode::Shape, 0, 1, false},
      {InteractMode::Shape, 2, 0, true},   {InteractMode::Point, 0, 1, false}, {InteractMode::Draw, 2, 1, true},
  };
  for (const auto& c : cases) {
    FakeView view;
    view.mode = static_cast<int>(c.mode);
    const auto before = view.position();
    view.click(c.moves);
    EXPECT_EQ(view.picks, c.picks) << static_cast<int>(c.mode) << " moves " << c.moves;
    EXPECT_EQ(view.position() != before, c.rotates) << static_cast<int>(c.mode) << " moves " << c.moves;
    EXPECT_EQ(view.style->m_clickPending, 0);
  }
}

TEST(TrackballInteractorStyle, RotationTurnsTheSharedCameraAboutTheViewUp) {
  FakeView view;
  view.click(2);  // 20 pixels right on a 300-pixel window: azimuth -20/300*20*10 degrees
  const auto p = view.position();
  // The camera starts on the +z axis looking at the origin, so atan2(x, z) is its azimuth. The two
  // 10-pixel moves add up to about -13.33 degrees.
  const double angle = std::atan2(p[0], p[2]) * 180.0 / M_PI;
  EXPECT_NEAR(angle, -20.0 / 300.0 * 20.0 * 10.0, 1e-6);
  EXPECT_EQ(view.volumes->GetActiveCamera(), view.actors->GetActiveCamera());
}

TEST(TrackballInteractorStyle, TwoDRefusesRotationAndWheelZoomButPans) {
  FakeView view;
  view.is2D = true;
  const auto before = view.position();
  view.click(2);
  view.event(vtkCommand::MouseWheelForwardEvent, 150, 150);
  EXPECT_EQ(view.position(), before);
  EXPECT_DOUBLE_EQ(view.camera->GetParallelScale(), 50.0);

  view.event(vtkCommand::MiddleButtonPressEvent, 150, 150);
  view.event(vtkCommand::MouseMoveEvent, 170, 150);
  view.event(vtkCommand::MiddleButtonReleaseEvent, 170, 150);
  EXPECT_NE(view.position(), before);

  // Switching the same view back to 3D shows that the flag is consulted at the event, not fixed at
  // set-up. In parallel projection zooming in shows up as a smaller scale.
  view.is2D = false;
  view.event(vtkCommand::MouseWheelForwardEvent, 150, 150);
  EXPECT_LT(view.camera->GetParallelScale(), 50.0);
}

TEST(TrackballInteractorStyle, RightReleaseOpensTheContextMenu) {
  FakeView view;
  view.event(vtkCommand::RightButtonPressEvent, 150, 150);
  EXPECT_EQ(view.menus, 0);
  view.event(vtkCommand::RightButtonReleaseEvent, 150, 150);
  EXPECT_EQ(view.menus, 1);
}

TEST(TrackballInteractorStyle, KeysThatWouldEndOrCallBackDoNothing) {
  FakeView view;
  int ended = 0;
  vtkNew<vtkCallbackCommand> counter;
  counter->SetClientData(&ended);
  counter->SetCallback([](vtkObject*, unsigned long, void* data, void*) { ++*static_cast<int*>(data); });
  // One counter serves both events, so a single zero proves that neither the exit keys nor the
  // user-event key got through.
  view.interactor->AddObserver(vtkCommand::ExitEvent, counter);
  view.interactor->AddObserver(vtkCommand::UserEvent, counter);
  const auto before = view.position();
  for (char key : {'e', 'q', 'u', 'j', 't'}) view.event(vtkCommand::CharEvent, 150, 150, key);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(view.position(), before);
}

} // namespace
