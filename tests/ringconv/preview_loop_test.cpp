// The converter's preview loop without a window: a hand-driven clock, a host
// that records, and small doughnut movies written by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "converter/preview_loop.h"
#include "media/message.h"
#include "tests/converter/ring_movies.h"
#include "tests/converter/test_dirs.h"

namespace {

namespace fs = std::filesystem;
using namespace vq;
using namespace vq::testing;

// Time moves only through SleepMs, starting at 500 s; TickMs truncates it to milliseconds, so
// 500.0 gives 500,000.
class ManualClock final : public AviClock {
 public:
  double now = 500.0;
  double slept = 0.0;  // seconds asked for, summed
  double NowSeconds() override { return now; }
  std::uint32_t TickMs() override { return static_cast<std::uint32_t>(now * 1000.0); }
  // Fails the test for any request below 1 ms, so a pass that asks for no sleep is caught.
  void SleepMs(std::int32_t ms) override {
    EXPECT_GE(ms, 1) << "a pass must not spin";
    now += ms / 1000.0;
    slept += ms / 1000.0;
  }
};

// Counts each callback and keeps the movie last reported as opened.
class RecordingHost : public PreviewHost {
 public:
  void Opened(const PreviewMovie& m) override { movie = m; ++opened; }
  void PictureReady() override { ++pictures; }
  void Ended() override { ++ended; }
  PreviewMovie movie;
  int opened = 0, pictures = 0, ended = 0;
};

constexpr int kW = 160, kH = 120;

class PreviewLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = MakeTestDir("vq_preview");
    // The sink collects every message; the previous sink is kept so TearDown can put it back.
    m_previous = SetMessageSink([this](const Message& m) { messages.push_back(m); });
  }
  void TearDown() override {
    SetMessageSink(m_previous);
    fs::remove_all(m_dir);
  }
  // Each call rewrites the same ring.avi; rate / scale set the speed, e.g. 30000/1001 for 29.97.
  fs::path Movie(int frames, std::uint32_t rate = 25, std::uint32_t scale = 1) {
    const fs::path path = m_dir / "ring.avi";
    WriteRingMovie(path, kW, kH, frames, rate, scale);
    return path;
  }
  // With serial 0 it takes the current picture, and fails the test if the handoff has none.
  PreviewPicture Latest() {
    PreviewPicture p;
    std::uint64_t serial = 0;
    EXPECT_TRUE(handoff.TakeIfNewer(p, serial));
    return p;
  }
  // The picture shows movie frame `n`, top row first.
  static void ExpectShowsFrame(const PreviewPicture& p, int n) {
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    const auto px = RingFrame(kW, kH, n);
    for (int y : {0, kH / 2, kH - 1})
      for (int x : {0, 33, kW - 1})
        ASSERT_EQ(p.pixels[std::size_t(y) * kW + x] & 0xFFFFFF, px[std::size_t(kH - 1 - y) * kW + x] & 0xFFFFFF)
            << "frame " << n << " at " << x << "," << y;
  }

  fs::path m_dir;
  MessageSink m_previous;
  std::vector<Message> messages;
  // A fresh fixture per test, so runState, control flags and counters start anew.
  ConvertShared shared;
  PreviewControl control;
  PreviewHandoff handoff;
  RecordingHost host;
  ManualClock clock;
};

TEST_F(PreviewLoopTest, PlaysEveryFrameInRealTimeAndUnwrapsIt) {
  PreviewLoop loop(Movie(40, 30000, 1001), shared, control, handoff, host, clock);
  ASSERT_TRUE(loop.Start());
  EXPECT_EQ(shared.runState.load(), kRunning);
  EXPECT_EQ(host.movie.fileName, "ring.avi");
  EXPECT_EQ(host.movie.frames, 40);
  EXPECT_EQ(host.movie.fps, 30);  // 29.97 runs the clock at 30
  EXPECT_EQ(host.movie.width, kW);
  PreviewPicture first = Latest();
  EXPECT_EQ(first.frame, 1);
  ExpectShowsFrame(first, 1);

  // The panorama is the unwrap of the shown frame with the window's geometry.
  RingUnwrap expected;
  std::string why;
  // The expected panorama is built with the same default geometry the loop starts with.
  ASSERT_TRUE(PrepareRingUnwrap(DefaultRingGeometry(), kW, kH, expected, why)) << why;
  const auto frame1 = RingFrame(kW, kH, 1);
  UnwrapFrame(expected, frame1.data(), false);
  ASSERT_EQ(first.panoramaWidth, expected.geometry.outW);
  ASSERT_EQ(first.panoramaHeight, expected.geometry.outH);
  const std::uint32_t* bottomUp = expected.Panorama();
  for (int y = 0; y < first.panoramaHeight; ++y)
    for (int x = 0; x < first.panoramaWidth; ++x)
      ASSERT_EQ(first.panorama[std::size_t(y) * first.panoramaWidth + x] & 0xFFFFFF,
                bottomUp[std::size_t(first.panoramaHeight - 1 - y) * first.panoramaWidth + x] & 0xFFFFFF);

  // Each pass sleeps until the next frame is due and then shows it: frame
  // number n shows movie frame n + 2, none skipped, none twice.
  std::vector<int> shown;
  // Starts from the current serial, so the first picture taken above is not counted again.
  std::uint64_t serial = handoff.serial();
  for (int pass = 0; pass < 60 && shown.size() < 20; ++pass) {
    loop.Pass();
    PreviewPicture p;
    if (handoff.TakeIfNewer(p, serial)) shown.push_back(p.frame);
  }
  ASSERT_GE(shown.size(), 20u);
  for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], int(i)) << i;
  ExpectShowsFrame(Latest(), shown.back() + 2);
  // 19.5 frame times at 30 fps is 0.65 s of requested sleep, within 0.05 s.
  EXPECT_NEAR(clock.slept, 19.5 / 30.0, 0.05);  // real time, no faster
  // Cleanup reports Ended once and leaves the state Stopped.
  loop.Cleanup();
  EXPECT_EQ(host.ended, 1);
  EXPECT_EQ(shared.runState.load(), kStopped);
  EXPECT_TRUE(messages.empty());
}

TEST_F(PreviewLoopTest, StartsAgainBeforeTheLastElevenFrames) {
  PreviewLoop loop(Movie(30), shared, control, handoff, host, clock);
  ASSERT_TRUE(loop.Start());
  int highest = 0, restarts = 0, last = 0;
  std::uint64_t serial = handoff.serial();
  for (int pass = 0; pass < 200; ++pass) {
    loop.Pass();
    PreviewPicture p;
    if (!handoff.TakeIfNewer(p, serial)) continue;
    // A frame number lower than the last one marks a restart.
    if (p.frame < last) ++restarts;
    last = p.frame;
    highest = std::max(highest, p.frame);
  }
  // 30 − 11 = 19 is the highest frame shown.
  EXPECT_EQ(highest, 30 - 11);  // frame 19 triggers the restart; 20..29 never show
  EXPECT_GE(restarts, 2);
  loop.Cleanup();
}

TEST_F(PreviewLoopTest, ShortMovieKeepsRestartingWithoutSpinning) {
  PreviewLoop loop(Movie(5), shared, control, handoff, host, clock);
  ASSERT_TRUE(loop.Start());
  // Five frames are fewer than eleven, so each pass restarts; ManualClock still checks that each
  // pass sleeps.
  for (int pass = 0; pass < 50; ++pass) loop.Pass();  // SleepMs checks every pass sleeps
  // 50 passes must add up to more than half a second of sleep.
  EXPECT_GT(clock.slept, 0.5);
  EXPECT_LE(Latest().frame, 1);
  loop.Cleanup();
}

TEST_F(PreviewLoopTest, PauseHoldsTheFrameAndShowsGeometryChangesAtOnce) {
  PreviewLoop loop(Movie(60), shared, control, handoff, host, clock);
  ASSERT_TRUE(loop.Start());
  for (int pass = 0; pass < 12; ++pass) loop.Pass();
  const int at = Latest().frame;
  ASSERT_GT(at, 3);

  control.paused = 1;
  const std::uint64_t before = handoff.serial();
  // 100 passes of sleep at least, yet no new picture.
  for (int pass = 0; pass < 100; ++pass) loop.Pass();  // half a second goes by
  EXPECT_EQ(handoff.serial(), before) << "nothing new while paused";

  RingGeometry bigger = DefaultRingGeometry();
  for (int i = 0; i < 3; ++i) ApplyRingOperation(bigger, RingOperation::GrowOuter);
  // A geometry change while paused publishes a picture of the same frame, unwrapped with the new
  // geometry.
  control.SetGeometry(bigger);
  loop.Pass();
  PreviewPicture p = Latest();
  EXPECT_EQ(p.frame, at);
  RingUnwrap expected;
  std::string why;
  ASSERT_TRUE(PrepareRingUnwrap(bigger, kW, kH, expected, why));
  EXPECT_EQ(p.panoramaWidth, expected.geometry.outW);
  EXPECT_EQ(p.panoramaHeight, expected.geometry.outH);

  control.sharpen = 1;  // the sharpen box counts as a change too
  const std::uint64_t beforeSharpen = handoff.serial();
  loop.Pass();
  EXPECT_GT(handoff.serial(), beforeSharpen);

  // Resuming goes on from where it stood, not from the time that passed.
  control.paused = 0;
  std::uint64_t serial = handoff.serial();
  bool resumed = false;
  for (int pass = 0; pass < 3 && !resumed; ++pass) {
    loop.Pass();
    resumed = handoff.TakeIfNewer(p, serial);
  }
  ASSERT_TRUE(resumed);
  // Resumes at the next frame, not at the one the paused time would have reached.
  EXPECT_EQ(p.frame, at + 1);
  loop.Cleanup();
}

TEST_F(PreviewLoopTest, SeekShowsTheFrameAndPlayingResumesThere) {
  PreviewLoop loop(Movie(60), shared, control, handoff, host, clock);
  ASSERT_TRUE(loop.Start());
  for (int pass = 0; pass < 5; ++pass) loop.Pass();
  control.paused = 1;
  // 37 is shown on the next pass even though the preview is paused.
  control.seekFrame = 37;  // a drag: shown at once, even paused
  loop.Pass();
  PreviewPicture p = Latest();
  EXPECT_EQ(p.frame, 37);
  ExpectShowsFrame(p, 37);
  const std::uint64_t held = handoff.serial();
  for (int pass = 0; pass < 20; ++pass) loop.Pass();
  EXPECT_EQ(handoff.serial(), held) << "a paused preview stays on the dragged frame";

  control.seekFrame = 40;  // the end of the drag
  control.paused = 0;
  std::vector<int> shown;
  // Serial 0 takes the first picture made after the seek.
  std::uint64_t serial = 0;
  for (int pass = 0; pass < 4; ++pass) {
    loop.Pass();
    if (handoff.TakeIfNewer(p, serial)) shown.push_back(p.frame);
  }
  ASSERT_GE(shown.size(), 3u);
  // Play resumes at the sought frame 40, then 41 and 42, one per pass.
  EXPECT_EQ(shown[0], 40);
  EXPECT_EQ(shown[1], 41);
  EXPECT_EQ(shown[2], 42);

  control.paused = 1;
  control.seekFrame = 1000;  // past the end: the last frame
  loop.Pass();
  // 60 frames are numbered 0 to 59, so a seek past the end shows 59.
  EXPECT_EQ(Latest().frame, 59);
  loop.Cleanup();
}

TEST_F(PreviewLoopTest, FileErrorsAreShownAndTheLoopEnds) {
  struct Case {
    const char* what;
    std::string contents;
    std::string_view message;
  };
  // Garbage bytes and an empty file both give the one message kAviFileIncorrect.
  for (const Case& c : {Case{"not an AVI", "hello", kAviFileIncorrect},
                        Case{"empty file", "", kAviFileIncorrect}}) {
    const fs::path path = m_dir / "bad.avi";
    std::ofstream(path, std::ios::binary) << c.contents;
    messages.clear();
    PreviewLoop loop(path, shared, control, handoff, host, clock);
    EXPECT_FALSE(loop.Start()) << c.what;
    // Cleanup is called even after a failed Start.
    loop.Cleanup();
    ASSERT_EQ(messages.size(), 1u) << c.what;
    EXPECT_EQ(messages[0].text, c.message) << c.what;
    EXPECT_EQ(messages[0].title, "Error Monitoring") << c.what;
    EXPECT_EQ(shared.runState.load(), kStopped) << c.what;
  }
  // A file that does not exist gets the same message.
  PreviewLoop missing(m_dir / "none.avi", shared, control, handoff, host, clock);
  messages.clear();
  EXPECT_FALSE(missing.Start());
  missing.Cleanup();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, kAviFileIncorrect);
}

TEST_F(PreviewLoopTest, StopRequestEndsTheWorker) {
  const fs::path path = Movie(60);
  // Without a clock argument the loop uses real time, so the worker thread runs at the movie's
  // pace.
  PreviewLoop loop(path, shared, control, handoff, host);  // the real clock
  std::thread worker([&] { loop.Run(); });
  while (handoff.serial() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Run sees the request and returns; after join the state is Stopped and Ended has fired once.
  shared.runState = kStopRequested;
  worker.join();
  EXPECT_EQ(shared.runState.load(), kStopped);
  EXPECT_EQ(host.ended, 1);
}

}  // namespace
