// A movie's sound as the viewer plays it, captured by SDL's disk driver: the
// samples come in stream order across a freeze and a resume, and after a
// position-bar seek they start again at the sample of the chosen frame.
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/media/sound/sound_capture_support.h"
#include "tests/media/sound/sound_movie_support.h"
#include "ui/message_box.h"
#include "viewer/click_sound.h"
#include "viewer/viewer_app.h"
#include "wait.h"

namespace vq::viewer {
namespace {

using test::WaitFor;

TEST(MovieSound, PlaysInOrderAcrossFreezeAndResumesAtTheSeekedFrame) {
  ASSERT_TRUE(testing::kDiskDriver);
  // 90 frames at 25 per second, 8000 samples per second: frame n starts at
  // sample 320 n. The samples count up, so the capture tells where each came from.
  const testing::TempMovie movie("viewer");
  ASSERT_EQ(testing::WriteCountingMovie(movie.path, 90, 1, 8000), "");
  SetClickSoundHook([](std::string_view) {});
  ui::messages::SetAutoAnswer(true);
  {
    ViewerApp app(PanorecProgram());
    app.exitDelayMs = 0;
    app.Start();
    app.PowerOn();
    ASSERT_TRUE(WaitFor([&] { return app.framesShown() >= 1; }));
    app.OpenFile(QString::fromStdString(movie.path.string()));
    ASSERT_TRUE(WaitFor([&] { return app.playback().shownFrame() >= 8; }));

    app.OnCommand(kIdFreeze);
    QThread::msleep(200);
    app.OnCommand(kIdFreeze);
    ASSERT_TRUE(WaitFor([&] { return app.playback().shownFrame() >= 20; }));

    emit app.panel()->positionScrolled(5, 60);
    emit app.panel()->positionScrolled(8, 60);
    ASSERT_TRUE(WaitFor([&] { return app.playback().shownFrame() >= 63; }, 5000));
    app.StopSource();
  }
  SetClickSoundHook({});
  ui::messages::SetAutoAnswer(false);

  const std::vector<testing::Span> spans = testing::CapturedSpans(1);
  ASSERT_GE(spans.size(), 2u);
  // One unbroken run from the first sample through the freeze...
  EXPECT_EQ(spans[0].first, 0);
  EXPECT_GE(spans[0].length, 20 * 320 - 2 * 800);
  // ...then the seek: half a buffer (400 samples) before frame 60's time.
  EXPECT_EQ(spans[1].first, 60 * 320 - 400);
  EXPECT_GE(spans[1].length, 800);
  std::filesystem::remove(testing::kCaptureFile);
}

}  // namespace
}  // namespace vq::viewer
