// The output projections in both viewers: the video window's right-click
// menu with its tick, the keys 1 to 4, the zoom out of the flat view into the
// little planet and back, and the double-click flight to the flat view.
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

#include <memory>

#include "ui/message_box.h"
#include "viewer/viewer_app.h"
#include "wait.h"

namespace vq::viewer {
namespace {

using test::WaitFor;

class ProjectionMenu : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ui::messages::SetAutoAnswer(true);
    app = std::make_unique<ViewerApp>(GetParam() ? PanorecProgram() : PanoviewProgram());
    app->exitDelayMs = 0;
    ui::messages::Install(app->panel());
    app->Start();
    app->PowerOn();
    ASSERT_TRUE(WaitFor([&] { return app->framesShown() >= 1; }));
    app->OnCommand(kIdStop);
  }
  void TearDown() override {
    app.reset();
    ui::messages::SetAutoAnswer(false);
  }
  void Mouse(QEvent::Type type, Qt::MouseButton button) {
    const QPointF at(50, 40);
    QMouseEvent e(type, at, app->videoWindow()->mapToGlobal(at), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(app->videoWindow(), &e);
  }
  void Key(Qt::Key key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(app->videoWindow(), &e);
  }
  // The view the loop shows settles on `projection`.
  bool Shows(Projection projection) {
    return WaitFor([&] { return app->engine()->view.projection == projection; });
  }
  std::unique_ptr<ViewerApp> app;
};

TEST_P(ProjectionMenu, TheMenuAndTheKeysChooseAndTickTheProjection) {
  Mouse(QEvent::MouseButtonPress, Qt::RightButton);
  QMenu* menu = app->videoWindow()->projectionMenu();
  ASSERT_NE(menu, nullptr);
  const QList<QAction*> actions = menu->actions();
  // The projections, a separator and "Sharp picture".
  ASSERT_EQ(actions.size(), 6);
  const char* texts[] = {"Flat\t1", "Little planet\t2", "Fisheye\t3", "Pannini\t4"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->text(), texts[i]);
  EXPECT_TRUE(actions[4]->isSeparator());
  EXPECT_EQ(actions[5], app->videoWindow()->sharpAction());
  EXPECT_TRUE(actions[0]->isChecked());
  actions[1]->trigger();
  menu->hide();
  ASSERT_TRUE(Shows(kStereographic));
  EXPECT_TRUE(WaitFor([&] { return app->engine()->view.tilt == kLittlePlanetTilt; }));
  Mouse(QEvent::MouseButtonPress, Qt::RightButton);
  EXPECT_TRUE(actions[1]->isChecked());
  EXPECT_FALSE(actions[0]->isChecked());
  menu->hide();

  const std::pair<Qt::Key, Projection> keys[] = {
      {Qt::Key_3, kFisheye}, {Qt::Key_4, kPannini}, {Qt::Key_1, kFlat}, {Qt::Key_2, kStereographic}};
  for (const auto& [key, projection] : keys) {
    Key(key);
    EXPECT_TRUE(Shows(projection)) << ProjectionName(projection);
  }
  const std::uint64_t shown = app->framesShown();
  EXPECT_TRUE(WaitFor([&] { return app->framesShown() > shown; }));
}

TEST_P(ProjectionMenu, WideningRunsIntoTheLittlePlanetAndADoubleClickFliesBack) {
  app->OnCommand(kIdWiden);  // widens until told otherwise
  ASSERT_TRUE(Shows(kStereographic));
  EXPECT_TRUE(WaitFor([&] { return app->engine()->view.perspective == 1.0f; }));
  app->OnCommand(kIdStop);
  // The wheel comes back the same way.
  for (int i = 0; i < 20 && app->engine()->view.projection != kFlat; ++i) {
    app->playback().WheelZoom(1);
    (void)WaitFor([] { return false; }, 50);  // events for 50 ms, the loop applies the notch
  }
  ASSERT_TRUE(Shows(kFlat));

  Key(Qt::Key_2);
  ASSERT_TRUE(Shows(kStereographic));
  Mouse(QEvent::MouseButtonDblClick, Qt::LeftButton);
  Mouse(QEvent::MouseButtonRelease, Qt::LeftButton);
  ASSERT_TRUE(Shows(kFlat));
  const ViewState& v = app->engine()->view;
  EXPECT_EQ(v.tilt, 0.0f);
  EXPECT_EQ(v.fov, v.fovMax.load());
}

INSTANTIATE_TEST_SUITE_P(Viewers, ProjectionMenu, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "panorec" : "panoview"; });

// panorec's right-click still brings a minimized panel back, and shows the menu.
TEST(ProjectionMenuPanorec, RightClickAlsoRestoresThePanel) {
  ui::messages::SetAutoAnswer(true);
  auto app = std::make_unique<ViewerApp>(PanorecProgram());
  app->exitDelayMs = 0;
  ui::messages::Install(app->panel());
  app->Start();
  app->PowerOn();
  ASSERT_TRUE(WaitFor([&] { return app->framesShown() >= 1; }));
  app->panel()->showMinimized();
  const QPointF at(50, 40);
  QMouseEvent e(QEvent::MouseButtonPress, at, app->videoWindow()->mapToGlobal(at), Qt::RightButton,
                Qt::RightButton, Qt::NoModifier);
  QCoreApplication::sendEvent(app->videoWindow(), &e);
  EXPECT_FALSE(app->panel()->isMinimized());
  ASSERT_NE(app->videoWindow()->projectionMenu(), nullptr);
  app->videoWindow()->projectionMenu()->hide();
  app.reset();
  ui::messages::SetAutoAnswer(false);
}

}  // namespace
}  // namespace vq::viewer
