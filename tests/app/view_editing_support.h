#pragma once
// Fixture of the view-editing tests: the real view under Xvfb with a small
// tube volume, the Y tree and three shapes (two of group 4, one of a group
// of its own), and the means to click, drag, press keys, run the context
// menu and answer the save questions.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <vtkActorCollection.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>

#include "app/neuro_gl_widget.h"
#include "app_test_support.h"
#include "dialogs/user_choices.h"

// A line of points along x at height y.
inline std::vector<Point5D> x_line(double x0, int count, double y, double z = 16.0) {
  std::vector<Point5D> points;
  for (int i = 0; i < count; ++i) points.push_back({x0 + i, y, z, 0.0, 0.0});
  return points;
}

class ViewEditingTest : public ::testing::Test {
protected:
  ViewEditingTest() : pack(std::make_shared<ParamPack>()) {
    view.m_paramPack = pack;
    view.resize(300, 300);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    previousChooser = set_save_name_chooser([this](QWidget*, const QString& caption, const QString&, const QString&) {
      chooserCaptions << caption;
      return saveName;
    });
    previousQuestion = set_yes_no_question([this](QWidget*, const QString&, const QString& text) {
      questions << text;
      return answerYes;
    });
  }
  ~ViewEditingTest() override {
    set_save_name_chooser(previousChooser);
    set_yes_no_question(previousQuestion);
  }

  // Tube volume, then the shapes, then the tree (whose reset centres the camera on the image).
  void show_scene(bool withVolumeAndTree = true) {
    cluster = std::make_shared<FiberShapeCluster>();
    cluster->AddShape(x_line(10, 21, 50));  // A: x 10..30
    cluster->AddShape(x_line(42, 13, 50));  // B: x 42..54
    cluster->AddShape(x_line(10, 11, 80));  // C: x 10..20
    cluster->m_shapes[0]->m_groupId = 4;
    cluster->m_shapes[1]->m_groupId = 4;
    cluster->m_shapes[2]->m_groupId = -1;
    pack->m_fiberShapeCluster = cluster;
    if (withVolumeAndTree) {
      ImageRecord record;
      record.m_volume = tube_volume("/data/tube.tif");
      pack->m_images.push_back(record);
      view.ShowVolume(record.m_volume);
    }
    view.ShowShapes(cluster);
    if (withVolumeAndTree) {
      tree = std::make_shared<NeuronTree>();
      tree->m_fileName = "/data/y.swc";
      tree->m_curves = {{{10, 0, 16, 1, 0}, {30, 0, 16, 1, 0}},
                        {{30, 0, 16, 1, 0}, {50, 10, 16, 1, 0}},
                        {{30, 0, 16, 1, 0}, {50, -10, 16, 1, 0}}};
      view.ShowTrees(tree);
    }
  }

  vtkActor* actor_of(const std::shared_ptr<Shape5D>& shape) const {
    for (const auto& entry : view.ShapeActors()) {
      if (entry.shape == shape) return entry.actor;
    }
    return nullptr;
  }

  // Widget position of a world point, from the renderer after a render.
  QPoint to_widget(double x, double y, double z) {
    view.renderWindow()->Render();
    vtkRenderer* renderer = view.ActorRenderer();
    renderer->SetWorldPoint(x, y, z, 1.0);
    renderer->WorldToDisplay();
    double display[3];
    renderer->GetDisplayPoint(display);
    return QPoint(static_cast<int>(std::lround(display[0])),
                  view.height() - 1 - static_cast<int>(std::lround(display[1])));
  }

  // Centres the shared camera on (x, y) with the given parallel scale. The
  // picker's tolerance is a fraction of the window, so a close view makes
  // marks land where they are clicked.
  void zoom_on(double x, double y, double scale) {
    vtkCamera* camera = view.VolumeRenderer()->GetActiveCamera();
    double focal[3], position[3];
    camera->GetFocalPoint(focal);
    camera->GetPosition(position);
    camera->SetFocalPoint(x, y, focal[2]);
    camera->SetPosition(position[0] + x - focal[0], position[1] + y - focal[1], position[2]);
    camera->SetParallelScale(scale);
    view.ActorRenderer()->ResetCameraClippingRange();
  }

  void click(double x, double y, double z = 16.0) { QTest::mouseClick(&view, Qt::LeftButton, {}, to_widget(x, y, z)); }

  // Press, two moves with the left button held, release: a drag.
  void drag(QPoint from, QPoint to) {
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    for (QPoint at : {(from + to) / 2, to}) {
      QMouseEvent move(QEvent::MouseMove, at, view.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(&view, &move);
    }
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to);
  }

  void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(&view, k, modifiers); }

  // Opens the context menu by a right click; `act` sees the open menu and
  // may trigger an entry; the menu is closed afterwards. Returns the texts of
  // its entries (separators empty).
  QStringList context_menu(const QString& trigger = QString()) {
    QStringList texts;
    bool seen = false;
    QTimer::singleShot(50, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      seen = true;
      QAction* chosen = nullptr;
      for (QAction* action : menu->actions()) {
        texts << action->text();
        if (!trigger.isEmpty() && action->text() == trigger) chosen = action;
      }
      menu->close();
      if (chosen) chosen->trigger();
    });
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(5, 5));
    EXPECT_TRUE(seen);
    return texts;
  }

  static bool in_renderer(vtkRenderer* renderer, vtkActor* actor) {
    return renderer->GetActors()->IsItemPresent(actor) != 0;
  }
  static double point_size(vtkActor* actor) { return actor->GetProperty()->GetPointSize(); }

  // Pixels of the frame whose colour is near the given one.
  int pixels_of(const Rgb8& colour) {
    const QImage image = view.grabFramebuffer();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (std::abs(qRed(p) - colour[0]) < 12 && std::abs(qGreen(p) - colour[1]) < 12 &&
            std::abs(qBlue(p) - colour[2]) < 12)
          ++count;
      }
    }
    return count;
  }

  std::shared_ptr<ParamPack> pack;
  NeuroGLWidget view;
  CapturedWarnings warnings;
  std::shared_ptr<FiberShapeCluster> cluster;
  std::shared_ptr<NeuronTree> tree;

  QString saveName;  // the chooser's answer; empty: cancelled
  QStringList chooserCaptions;
  bool answerYes = false;
  QStringList questions;

private:
  SaveNameChooser previousChooser;
  YesNoQuestion previousQuestion;
};
