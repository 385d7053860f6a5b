/*
 * Drives a whole ViewerApp (panel, video window and engine loop) through its public calls and
 * checks what the user would see. That covers the off state's clock and blinking prompt, the panel
 * after PowerOn, window sizes, the sharp or stretched full-size picture, the exit question and its
 * pause, the fade to black, the size buttons and a failed load. Results from the render loop are
 * awaited with WaitFor, which keeps the UI event loop running meanwhile. The fixture records click
 * sounds through a hook and answers message boxes automatically; NavigationTest adds an app
 * already powered on and showing frames.
 */
#include "viewer/viewer_app.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "viewer/click_sound.h"
#include "ui/message_box.h"
#include "wait.h"

namespace vq::viewer {
namespace {

using test::WaitFor;

// Each test gets a sound hook, automatic message answers and an empty message history. TearDown
// undoes the hook and the answers so no state carries into another test.
class ViewerAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sound names are kept in order, so a test can compare the whole list, such as exactly one
    // "owave" after a panorec power-on.
    SetClickSoundHook([this](std::string_view name) { sounds.emplace_back(name); });
    ui::messages::SetAutoAnswer(true);
    ui::messages::ClearHistory();
  }
  void TearDown() override {
    SetClickSoundHook({});
    ui::messages::SetAutoAnswer(false);
  }

  std::vector<std::string> sounds;
};

// Reads the panel label with the given control id; an empty string means the label is blank.
QString Text(ViewerApp& app, int id) { return app.panel()->labelText(id); }

TEST_F(ViewerAppTest, OffStateShowsTheClockAndBlinksThePrompt) {
  ViewerApp app(PanorecProgram());
  app.Start();
  // Timer 101 fills the clock within its first period.
  ASSERT_TRUE(WaitFor([&] { return !Text(app, kIdClock).isEmpty(); }));
  // Hours, minutes and seconds as two digits each, such as 09:05:30.
  const QRegularExpression clock("^\\d\\d:\\d\\d:\\d\\d$");
  EXPECT_TRUE(clock.match(Text(app, kIdClock)).hasMatch()) << Text(app, kIdClock).toStdString();
  // The prompt shows on every other tick, starting with the first.
  const bool shownNow = !Text(app, kIdPrompt).isEmpty();
  // One tick flips the prompt: if it was shown it is now blank, and the next tick brings back the
  // earlier state.
  app.OffTick();
  EXPECT_EQ(Text(app, kIdPrompt).isEmpty(), shownNow);
  app.OffTick();
  EXPECT_EQ(Text(app, kIdPrompt).isEmpty(), !shownNow);
  // Whichever tick it is, at most one more shows the prompt's own text.
  if (Text(app, kIdPrompt).isEmpty()) app.OffTick();
  EXPECT_EQ(Text(app, kIdPrompt), kPowerPrompt);
  EXPECT_FALSE(app.powered());
  // No video window exists before PowerOn.
  EXPECT_EQ(app.videoWindow(), nullptr);
}

TEST_F(ViewerAppTest, FirstTickShowsThePrompt) {
  ViewerApp app(PanorecProgram());
  // Without Start, the very first OffTick already shows the prompt, and the next one blanks it.
  app.OffTick();
  EXPECT_EQ(app.blink(), 15);
  EXPECT_EQ(Text(app, kIdPrompt), kPowerPrompt);
  app.OffTick();
  EXPECT_EQ(Text(app, kIdPrompt), "");
}

TEST_F(ViewerAppTest, PowerOnSwitchesThePanelOnAndTurnsTheSample) {
  ViewerApp app(PanorecProgram());
  app.Start();
  QElapsedTimer clock;
  clock.start();
  app.PowerOn();
  ControlPanel& panel = *app.panel();
  // PowerOn plays one sound and shows the power button pressed at once.
  EXPECT_EQ(sounds, std::vector<std::string>{"owave"});
  EXPECT_EQ(panel.controlBitmap(kIdPower), "power3");
  const std::pair<int, const char*> pictures[] = {
      {kIdLoad, "butt1"},     {kIdDraft, "qual13"}, {kIdMixed, "qual23"}, {kIdHigh, "qual32"},
      {kIdSharpen, "butt23"}, {kIdSoften, "soft3"}, {kIdSound, "butt33"}, {kIdLeft, "left"},
      {kIdMagnify, "lup"},    {kIdWiden, "rup"},    {kIdSoundUp, "rdown"}, {kIdFreeze, "butt24"},
      {kIdInverse, "nights1"}, {kIdSpeedIndicator, "speed1"}, {kIdModeIndicator, "mode2"},
      {kIdMovieIndicator, "frez3"}, {kIdEffectIndicator, "sharp5"}};
  // Every control's bitmap name after power-on; the id is printed on a mismatch.
  for (const auto& [id, name] : pictures) EXPECT_EQ(panel.controlBitmap(id), name) << id;
  EXPECT_TRUE(panel.control(kIdStillRecord)->isEnabled());
  EXPECT_TRUE(panel.control(kIdFps)->isEnabled());
  EXPECT_EQ(panel.control(kIdRecordIndicator)->palette().color(QPalette::Window), QColor(Qt::black));
  // The off state's clock and prompt labels are taken off the panel, not just emptied.
  EXPECT_FALSE(panel.hasControl(kIdClock));
  EXPECT_FALSE(panel.hasControl(kIdPrompt));
  EXPECT_EQ(Text(app, kIdNotice), "video");
  EXPECT_EQ(Text(app, kIdQualityText), "high");
  EXPECT_EQ(Text(app, kIdFileText), "internal");
  EXPECT_EQ(Text(app, kIdSourceType), "Jpeg");
  EXPECT_TRUE(app.powered());

  ASSERT_NE(app.videoWindow(), nullptr);
  EXPECT_TRUE(app.videoWindow()->isVisible());
  ASSERT_NE(app.engine(), nullptr);
  // Panorec starts at speed 5 and high quality; panoview uses speed 2.
  EXPECT_EQ(app.engine()->view.speed.load(), 5);
  EXPECT_EQ(app.engine()->view.quality.load(), kHigh);

  // The power button comes up 400 ms later.
  ASSERT_TRUE(WaitFor([&] { return panel.controlBitmap(kIdPower) == "power2"; }));
  // At least 380 ms of the 400 ms delay must have passed, which leaves room for timer jitter.
  EXPECT_GE(clock.elapsed(), 380);

  // The sample is prepared, shown and turning right.
  ASSERT_TRUE(WaitFor([&] { return app.framesShown() >= 3; }));
  EXPECT_EQ(app.loopState(), kRunning);
  EXPECT_TRUE(app.engine()->view.moving.load());
  const float pan = app.engine()->view.pan.load();
  // A changing pan angle shows the loop is turning the view, not just repainting it.
  ASSERT_TRUE(WaitFor([&] { return app.engine()->view.pan.load() != pan; }));
  const QSize picture = app.frames().Latest().size();
  EXPECT_EQ(picture, app.videoWindow()->pictureSize());
  // The window is 20 rows taller than the picture, which leaves room for the status bar.
  EXPECT_EQ(app.videoWindow()->height(), picture.height() + 20);
  // The suite's 800 × 400 sample: spherical, with colour everywhere.
  EXPECT_EQ(Text(app, kIdSizeText), "800x400");
  EXPECT_EQ(Text(app, kIdTypeText), "spherical");
  const QImage shot = app.videoWindow()->grab().toImage();
  // A non-black centre in the grabbed window shows the sample panorama was rendered into it.
  EXPECT_NE(shot.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::black));
}

TEST_F(ViewerAppTest, ResizeVideoWindowChangesThePresentedSize) {
  ViewerApp app(PanorecProgram());
  app.Start();
  app.PowerOn();
  ASSERT_TRUE(WaitFor([&] { return app.framesShown() >= 1; }));
  // The engine's picture width and the window height change within the call. The loop needs more
  // frames before the published picture reaches 640 × 480.
  app.ResizeVideoWindow(640, 480);
  EXPECT_EQ(app.engine()->picture.width.load(), 640);
  EXPECT_EQ(app.videoWindow()->height(), 500);
  ASSERT_TRUE(WaitFor([&] { return app.frames().Latest().size() == QSize(640, 480); }));
}

// Full size: the picture is the view rendered at the window's device pixels
// (the suite runs once more at QT_SCALE_FACTOR=2), the frame keeps its size;
// "Sharp picture" off shows the frame stretched, and the choice outlives the
// program.
TEST_F(ViewerAppTest, FullSizeIsSharpAndSharpPictureOffStretchesTheFrame) {
  for (const bool panorec : {true, false}) {
    SCOPED_TRACE(panorec ? "panorec" : "panoview");
    auto app = std::make_unique<ViewerApp>(panorec ? PanorecProgram() : PanoviewProgram());
    app->Start();
    app->PowerOn();
    ASSERT_TRUE(WaitFor([&] { return app->framesShown() >= 1; }));
    app->OnCommand(kIdStop);
    // Sharp picture must be on at the start; the end of each pass turns it back on for the next
    // program and later runs.
    ASSERT_TRUE(app->sharpPicture());
    // Panorec and panoview reach full size through different calls.
    panorec ? app->FullScreenSize() : app->SetFullSizeMode(true);
    const QSize picture = app->videoWindow()->pictureSize();
    const qreal ratio = app->videoWindow()->devicePixelRatioF();
    const QSize devicePixels = (QSizeF(picture) * ratio).toSize();
    // The device-pixel width must be over 400, the larger of the two frame widths checked below,
    // so the sharp picture's size cannot be the frame's.
    ASSERT_GT(devicePixels.width(), 400);
    Engine& engine = *app->engine();
    // Sharp mode renders at device pixels: the published image has that size, and the engine marks
    // its screen buffer as shown.
    ASSERT_TRUE(WaitFor([&] { return app->frames().Latest().size() == devicePixels && engine.screen.shown; }));
    EXPECT_EQ(app->frames().Latest().devicePixelRatio(), ratio);

    app->SetSharpPicture(false);
    // Turning sharp picture off clears screen.shown. Two more frames later, the published picture
    // comes from the stretched frame.
    ASSERT_TRUE(WaitFor([&] { return !engine.screen.shown; }));
    const std::uint64_t seen = app->framesShown();
    ASSERT_TRUE(WaitFor([&] { return app->framesShown() > seen + 1; }));
    app->StopSource();  // the frame stays as last shown
    const PresentOptions options{engine.profile.presentHiddenBottomRows, engine.profile.presentHalftone};
    EXPECT_TRUE(app->frames().Latest() ==
                StretchFrame(engine.frame.pixels(), engine.frame.width, engine.frame.height, picture, options));
    EXPECT_EQ(QSize(engine.frame.width, engine.frame.height), panorec ? QSize(400, 300) : QSize(320, 240));
    // The app is destroyed before the next one is built, so the new one reads the stored choice.
    app.reset();

    // The next start remembers it; the menu shows it.
    ViewerApp again(panorec ? PanorecProgram() : PanoviewProgram());
    EXPECT_FALSE(again.sharpPicture());
    // Turning it back on restores the stored choice that the next pass and later runs expect.
    again.SetSharpPicture(true);
  }
}

TEST_F(ViewerAppTest, ExitCancelChangesNothing) {
  ViewerApp app(PanorecProgram());
  app.Start();
  app.PowerOn();
  ASSERT_TRUE(WaitFor([&] { return app.panel()->controlBitmap(kIdPower) == "power2"; }));
  // The spy counts finished signals from this point on.
  QSignalSpy finished(&app, &ViewerApp::finished);
  ui::messages::SetNextAnswer(ui::messages::Answer::Cancel);
  // Cancel must leave power, window, loop and panel as they were; only the question is recorded.
  app.ConfirmExit();
  const auto shown = ui::messages::History();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Are you sure?");
  EXPECT_EQ(shown[0].title, "Exit VQ_VIDEO");
  EXPECT_EQ(finished.count(), 0);
  EXPECT_EQ(app.panel()->controlBitmap(kIdPower), "power2");
  EXPECT_NE(app.videoWindow(), nullptr);
  EXPECT_EQ(app.loopState(), kRunning);
  EXPECT_TRUE(app.panel()->isVisible());
  // The guard is cleared: the next request asks again.
  ui::messages::SetNextAnswer(ui::messages::Answer::Cancel);
  // After a Cancel, a second request asks again, which gives two history entries.
  app.ConfirmExit();
  EXPECT_EQ(ui::messages::History().size(), 2u);
}

TEST_F(ViewerAppTest, ExitOkStopsTheLoopAndEndsThePanelAfterThePause) {
  ViewerApp app(PanorecProgram());
  app.Start();
  app.PowerOn();
  ASSERT_TRUE(WaitFor([&] { return app.framesShown() >= 1; }));
  QSignalSpy finished(&app, &ViewerApp::finished);
  QElapsedTimer clock;
  clock.start();
  ui::messages::SetNextAnswer(ui::messages::Answer::Ok);
  app.ConfirmExit();
  // exitDelayMs is not lowered here, so with Ok the call returns only after the exit pause of 1600
  // ms or more.
  EXPECT_GE(clock.elapsed(), 1600);
  EXPECT_EQ(finished.count(), 1);
  // By the time the call returns, the video window and the engine are gone and the loop has
  // stopped.
  EXPECT_EQ(app.videoWindow(), nullptr);
  EXPECT_EQ(app.engine(), nullptr);
  EXPECT_EQ(app.loopState(), kStopped);
  EXPECT_EQ(app.panel()->controlBitmap(kIdPower), "power3");
  EXPECT_FALSE(app.panel()->isVisible());
  EXPECT_EQ(sounds, std::vector<std::string>{"owave"});  // panorec has no exit sound
}

TEST_F(ViewerAppTest, ExitWhileOffEndsWithoutVideoWindow) {
  ViewerApp app(PanoviewProgram());
  // With no pause before finishing, the exit completes within the call.
  app.exitDelayMs = 0;
  app.Start();
  QSignalSpy finished(&app, &ViewerApp::finished);
  app.ConfirmExit();
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(app.videoWindow(), nullptr);
  // Panoview's exit plays "EWAVE"; no power-on sound comes first because the app stayed off.
  EXPECT_EQ(sounds, std::vector<std::string>{"EWAVE"});
}

TEST_F(ViewerAppTest, PanoviewPanelCloseAsksToExit) {
  ViewerApp app(PanoviewProgram());
  app.Start();
  ui::messages::SetNextAnswer(ui::messages::Answer::Cancel);
  // Panoview's panel close asks the exit question; the answer is Cancel, so close() returns false.
  EXPECT_FALSE(app.panel()->close());
  EXPECT_EQ(ui::messages::History().size(), 1u);
  ViewerApp rec(PanorecProgram());
  rec.Start();
  // Panorec's panel close is also refused but asks nothing, so the history still holds one entry.
  EXPECT_FALSE(rec.panel()->close());
  EXPECT_EQ(ui::messages::History().size(), 1u);
}

TEST_F(ViewerAppTest, RightClickOnTheVideoBringsThePanelBack) {
  ViewerApp app(PanorecProgram());
  app.Start();
  app.PowerOn();
  app.panel()->showMinimized();
  ASSERT_TRUE(app.panel()->isMinimized());
  // A right-button press sent straight to the video window must restore the minimized panel.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QApplication::sendEvent(app.videoWindow(), &press);
  EXPECT_FALSE(app.panel()->isMinimized());
}

TEST_F(ViewerAppTest, FadeOutEndsBlackWithThePanoramaCleared) {
  ViewerApp app(PanorecProgram());
  app.Start();
  app.PowerOn();
  ASSERT_TRUE(WaitFor([&] { return app.framesShown() >= 2; }));
  app.FadeOut();
  // Nothing renders the old picture again until the next source starts.
  EXPECT_TRUE(app.engine()->view.renderSuppressed.load());
  const QImage shown = app.frames().Latest();
  ASSERT_FALSE(shown.isNull());
  // Every seventh pixel in both directions must be black once alpha is masked off.
  for (int y = 0; y < shown.height(); y += 7)
    for (int x = 0; x < shown.width(); x += 7) ASSERT_EQ(shown.pixel(x, y) & 0xffffff, 0u) << x << "," << y;
  // Look at the buffers once the loop no longer touches them.
  app.StopSource();
  // After StopSource the buffers are read directly: all framePixels words of the frame, 4 bytes
  // each, and all width × height panorama pixels must be zero.
  const Engine& engine = *app.engine();
  const auto* frame = reinterpret_cast<const std::uint8_t*>(engine.frame.pixels());
  EXPECT_TRUE(std::all_of(frame, frame + std::size_t(engine.frame.framePixels) * 4, [](std::uint8_t b) { return b == 0; }));
  const std::size_t panoramaPixels = std::size_t(engine.image.width) * std::size_t(engine.image.height);
  // A zero-sized panorama would let the all-zero check pass with nothing checked.
  ASSERT_GT(panoramaPixels, 0u);
  EXPECT_TRUE(std::all_of(engine.image.pixels, engine.image.pixels + panoramaPixels, [](std::uint32_t p) { return p == 0; }));
  // Starting the next source lifts the render suppression.
  app.StartSource();
  EXPECT_FALSE(app.engine()->view.renderSuppressed.load());
}

TEST_F(ViewerAppTest, PanoviewShowsItsVideoInsideThePanel) {
  ViewerApp app(PanoviewProgram());
  app.Start();
  app.PowerOn();
  ASSERT_NE(app.videoWindow(), nullptr);
  // Panoview puts its 320 × 240 video window inside the panel at a fixed place.
  EXPECT_EQ(app.videoWindow()->parentWidget(), app.panel());
  EXPECT_EQ(app.videoWindow()->geometry(), QRect(28, 46, 320, 240));
  EXPECT_EQ(app.engine()->view.speed.load(), 2);
  ASSERT_TRUE(WaitFor([&] { return app.framesShown() >= 1; }));
  EXPECT_EQ(app.frames().Latest().size(), QSize(320, 240));
}

}  // namespace
}  // namespace vq::viewer

namespace vq::viewer {
namespace {

// Builds a powered-on panorec app for each test and waits for its first frame; view() reaches the
// engine's view state.
class NavigationTest : public ViewerAppTest {
 protected:
  void SetUp() override {
    ViewerAppTest::SetUp();
    app = std::make_unique<ViewerApp>(PanorecProgram());
    app->Start();
    app->PowerOn();
    // The loop's own start (clear the inputs, then turn right) is over.
    ASSERT_TRUE(WaitFor([&] { return app->framesShown() >= 1; }));
  }
  void TearDown() override {
    // The app is destroyed before the base TearDown removes the sound hook, because the hook
    // writes into this fixture's vector.
    app.reset();
    ViewerAppTest::TearDown();
  }
  ViewState& view() { return app->engine()->view; }

  std::unique_ptr<ViewerApp> app;
};

}  // namespace
}  // namespace vq::viewer

namespace vq::viewer {
namespace {

TEST(FullSizeTest, HeightIsTwoThirdsOfTheScreenWidth) {
  // The expected heights sit at or just below two-thirds of the width. 1024 gives 682, but 1920
  // gives 1279 rather than 1280, and 1280 gives 852 rather than 853.
  EXPECT_EQ(FullSizeHeight(1024), 682);
  EXPECT_EQ(FullSizeHeight(1920), 1279);
  EXPECT_EQ(FullSizeHeight(1280), 852);
}

TEST_F(NavigationTest, SizeButtonsSetThePictureArea) {
  // Clicks a panel button by id through QAbstractButton, as a user would.
  auto click = [&](int id) { static_cast<QAbstractButton*>(app->panel()->control(id))->click(); };
  const std::pair<int, QSize> cases[] = {{kIdSmall, {400, 300}}, {kIdWide, {640, 480}}, {kIdStandard, {480, 360}}};
  for (const auto& [id, size] : cases) {
    // A minimized window comes back at the size asked for.
    app->videoWindow()->showMinimized();
    click(id);
    EXPECT_FALSE(app->videoWindow()->isMinimized()) << id;
    EXPECT_EQ(app->videoWindow()->pictureSize(), size) << id;
    // Each size button sets the picture size and makes the window 20 rows taller for the status
    // bar.
    EXPECT_EQ(app->videoWindow()->height(), size.height() + 20) << id;
  }
  const int screenWidth = app->videoWindow()->screen()->geometry().width();
  click(kIdFullRestore);
  // Full size uses the screen's width and its FullSizeHeight. Pressing the button again returns to
  // 400 × 300, not to the last size chosen, and the engine's picture width follows.
  EXPECT_EQ(app->videoWindow()->pictureSize(), QSize(screenWidth, FullSizeHeight(screenWidth)));
  click(kIdFullRestore);
  EXPECT_EQ(app->videoWindow()->pictureSize(), QSize(400, 300));
  EXPECT_EQ(app->engine()->picture.width.load(), 400);
}

}  // namespace
}  // namespace vq::viewer

namespace vq::viewer {
namespace {

TEST_F(NavigationTest, StillLoadWithoutFileNameReportsFileErrorAndStops) {
  // Only the first start shows the sample; later starts load the source path,
  // which is empty here.
  ui::messages::Install(app->panel());
  // Stopping and restarting makes the loop load the source path, which is empty here, so it stops
  // with an error.
  app->StopSource();
  app->StartSource();
  ASSERT_TRUE(WaitFor([&] { return app->loopState() == kStopped; }));
  const auto shown = ui::messages::History();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().text, "File Error");
  EXPECT_EQ(shown.back().title, "VQ Error Monitoring");
  // The error reaches the panel's message boxes with the error icon, and the video window remains.
  EXPECT_EQ(shown.back().icon, MessageIcon::Error);
  EXPECT_NE(app->videoWindow(), nullptr);
  // The message sink is cleared so later tests do not reach this panel.
  SetMessageSink({});
}

}  // namespace
}  // namespace vq::viewer
