// AviSource and the movie loop's body, driven by a hand-set clock and a host
// that records what the loop asks of the viewer.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "media/movie/movie_loop.h"
#include "media/message.h"
#include "tests/media/movie/avi_test_movies.h"

namespace vq {
namespace {

using avi::testing::MovieSpec;
using avi::testing::PcmSound;
using avi::testing::TempMovie;
using avi::testing::TestFrame;
using avi::testing::WriteMovie;

struct Movie {
  std::filesystem::path path;
  explicit Movie(const std::string& name, MovieSpec spec) : path(TempMovie(name)) {
    const std::string error = WriteMovie(path, spec);
    // An empty string from WriteMovie means the file was written. A failure is only recorded
    // against the movie's name, so construction goes on and the test's later Open calls are what
    // fail.
    EXPECT_EQ(error, "") << name;
  }
  ~Movie() { std::filesystem::remove(path); }
};

// Uncompressed frames are stored, and so read back, opaque.
std::vector<std::uint32_t> Opaque(std::vector<std::uint32_t> pixels) {
  // OR-ing with 0xFF000000 sets only the top byte and leaves the 24 colour bits from TestFrame as
  // they are, so whole-pixel comparisons with installed pixels can match.
  for (std::uint32_t& p : pixels) p |= 0xFF000000u;
  return pixels;
}

// Each spec is an 8 by 4 movie whose rate divided by scale gives frames per second: 30000 / 1001
// gives the 29.97003 the first test expects, and 25 / 2 gives 12.5. The tests use a frame count of
// -1 for a movie with no video stream and 0 for an empty one.
MovieSpec Frames(int frames, std::uint32_t rate = 25, std::uint32_t scale = 1) {
  MovieSpec m;
  m.width = 8;
  m.height = 4;
  m.frames = frames;
  m.rate = rate;
  m.scale = scale;
  return m;
}

// Time moves only when a test advances it, when the loop sleeps or when the host's render step
// adds its cost, so every run sees the same times.
class ManualClock final : public AviClock {
 public:
  double now = 1000.0;  // seconds; not 0, so that nothing depends on a zero start
  double NowSeconds() override { return now; }
  // The millisecond tick is rounded to the nearest millisecond, so the starting 1000.0 s reads as
  // 1000000.
  std::uint32_t TickMs() override { return static_cast<std::uint32_t>(now * 1000.0 + 0.5); }
  // Sleeping adds the requested time instead of blocking: SleepMs(15) moves the clock on by 0.015
  // s.
  void SleepMs(std::int32_t ms) override { now += ms / 1000.0; }
  void Advance(double seconds) { now += seconds; }
};

// Records each callback by name or counter. Tests set the flags before Start to choose whether a
// sound device exists, whether recording is armed and starts, and how renders spend time.
class RecordingHost : public AviLoopHost {
 public:
  explicit RecordingHost(ManualClock& clock) : clock(clock) {}
  ManualClock& clock;
  double renderSeconds = 0.010;  // time a render step takes
  bool pacedRenders = false;      // renders at most every 25 ms, as the viewers' are
  double lastRender = -1.0;
  bool hasSoundDevice = false;
  std::int64_t soundMs = 0;
  bool armed = false;
  bool recordingStarts = true;

  std::vector<std::string> calls;
  std::int32_t installedWidth = 0, installedHeight = 0;
  std::vector<std::uint32_t> installedPixels;
  std::string audioText;
  std::int32_t rangeFirst = 0, rangeLast = 0;
  // This counter is atomic because the threaded test reads it on the main thread while Run calls
  // RenderStep on another.
  std::atomic<int> renders{0};
  int restarts = 0, soundRestarts = 0, counterResets = 0;
  std::vector<std::pair<double, std::int32_t>> handOvers;  // time, frame

  void ShowPlayPictures() override { calls.push_back("play pictures"); }
  void SetPositionRange(std::int32_t first, std::int32_t last) override {
    rangeFirst = first;
    rangeLast = last;
  }
  void ResetSeekPosition() override { ++restarts; }
  void ShowAudioText(std::string_view text) override { audioText = text; }
  void StartTurning() override { calls.push_back("turn"); }
  void InstallPanorama(const std::uint32_t* pixels, std::int32_t w, std::int32_t h, PanoramaRows* rows) override {
    // When the loop passes a rows object, rows 0 to h-1 are all requested, so the whole panorama
    // is asked for.
    if (rows) rows->Need(0, h - 1);
    installedWidth = w;
    installedHeight = h;
    // Copies w * h pixels, so the loop must hand over at least that many.
    installedPixels.assign(pixels, pixels + w * h);
  }
  void TurnTo(float pan, float tilt) override { turnedTo.emplace_back(pan, tilt); }
  std::vector<std::pair<float, float>> turnedTo;
  void RenderStep() override {
    ++renders;
    // With pacing, a render never begins less than 25 ms after the previous one began. If the last
    // render was at 1000.000 and the clock reads 1000.010, the clock jumps to 1000.025.
    if (pacedRenders && lastRender >= 0.0) clock.now = std::max(clock.now, lastRender + 0.025);
    lastRender = clock.now;
    // The render itself then costs renderSeconds, 10 ms unless a test changes it.
    clock.Advance(renderSeconds);
  }
  bool PrepareSound(AviSource&) override {
    calls.push_back("prepare sound");
    // Returning false stands for a missing sound device. Tests then expect no "start sound" and a
    // movie timed by elapsed time.
    return hasSoundDevice;
  }
  void StartSound() override { calls.push_back("start sound"); }
  std::int64_t SoundPositionMs() override { return soundMs; }
  void RestartSound() override { ++soundRestarts; }
  void CloseSound() override { calls.push_back("close sound"); }
  bool RecordingArmed() override { return armed; }
  bool StartRecording(AviSource&) override {
    calls.push_back("start recording");
    return recordingStarts;
  }
  // Stamps each hand-over with the current clock, so tests can check both the spacing in time and
  // the frame numbering.
  void HandOverFrame(std::int32_t frame) override { handOvers.emplace_back(clock.now, frame); }
  void ResetRecordCounter() override { ++counterResets; }
  void StopRecording() override { calls.push_back("stop recording"); }

  // True if any recorded call matches, however often it occurred and in whatever order.
  bool Called(const std::string& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }
};

struct Messages {
  std::vector<Message> seen;
  MessageSink previous;
  // Every message goes to this object for its lifetime, and the destructor puts the previous sink
  // back. Declaring one per case means each case counts only its own messages.
  Messages() : previous(SetMessageSink([this](const Message& m) { seen.push_back(m); })) {}
  ~Messages() { SetMessageSink(previous); }
};

// The host keeps a reference to the clock, so the clock must stay declared before the host to be
// built first.
struct Fixture {
  ManualClock clock;
  RecordingHost host{clock};
  ViewState view;
  AviLoopControl control;
};

// Compares only the low 24 bits of each pixel with TestFrame n, ignoring the opaque byte the
// source adds.
bool ShowsFrame(const AviSource& s, int n) {
  const auto expected = TestFrame(s.frameWidth, s.frameHeight, n);
  for (std::size_t i = 0; i < expected.size(); ++i)
    if ((s.Pixels()[i] & 0xFFFFFF) != expected[i]) return false;
  return true;
}

// --- AviSource -------------------------------------------------------------------

TEST(AviSource, ReadsTheVideoHeaderAndDescribesTheSound) {
  // 30000 / 1001 frames per second, the 29.97003 fps case.
  MovieSpec stereo = Frames(3, 30000, 1001);
  stereo.sound = PcmSound(2, 16, 44100, 500);
  MovieSpec mono = Frames(3, 25, 2);
  mono.sound = PcmSound(1, 8, 22050, 500);
  Movie a("src_stereo", stereo), b("src_mono", mono), c("src_silent", Frames(3));
  struct Case {
    const Movie* movie;
    float fps;
    const char* audio;
    std::int32_t soundEnd;
  } cases[] = {{&a, 29.97003f, "stereo 44100khz", 500}, {&b, 12.5f, "mono 22050khz", 500}, {&c, 25.0f, "off", 0}};
  for (const Case& k : cases) {
    AviSource s;
    ASSERT_TRUE(s.Open(k.movie->path));
    EXPECT_EQ(s.frameCount, 3);
    EXPECT_FLOAT_EQ(s.framesPerSecond, k.fps);
    EXPECT_EQ(s.frameWidth, 8);
    EXPECT_EQ(s.frameHeight, 4);
    EXPECT_EQ(SoundDescription(s), k.audio);
    EXPECT_EQ(s.SoundEnd(), k.soundEnd);
    ASSERT_TRUE(s.OpenDecoder());
    const avi::BitmapInfoHeader* first = s.FetchFrame(1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ShowsFrame(s, 1));
    // Both fetches return the same header pointer, and the pixels change to frame 2, so each fetch
    // overwrites one buffer.
    EXPECT_EQ(s.FetchFrame(2), first);  // the same buffer, refreshed in place
    EXPECT_TRUE(ShowsFrame(s, 2));
  }
}

TEST(AviSource, EachOpeningErrorShowsItsMessage) {
  Movie video("err_video", Frames(3));
  // A frame count of -1 writes sound with no video stream, which, like the empty movie, should
  // give kVideoStreamError.
  MovieSpec soundOnly = Frames(-1);
  soundOnly.sound = PcmSound(1, 16, 8000, 100);
  Movie sound("err_sound", soundOnly), empty("err_empty", Frames(0));
  MovieSpec mjpeg = Frames(3);
  mjpeg.encoder = "mjpeg";
  Movie unknown("err_codec", mjpeg);
  // Renaming the codec tag to one no decoder knows makes OpenDecoder fail with kNoDecompressor.
  avi::testing::ReplaceInFile(unknown.path, "MJPG", "QZ9X");
  Movie huge("err_huge", Frames(3));
  {  // a frame size no buffer can be made for: patch the stream's bitmap header
    std::fstream io(huge.path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes{std::istreambuf_iterator<char>(io), {}};
    const auto strf = bytes.find("strf");
    ASSERT_NE(strf, std::string::npos);
    const std::int32_t side = 60000;
    // Past the 4-byte chunk tag and 4-byte size comes the bitmap header, whose 4-byte size field
    // is followed by width and height. Offset 12 therefore lands on the width, and the two writes
    // set width and height to 60000.
    io.seekp(static_cast<std::streamoff>(strf + 12));
    io.write(reinterpret_cast<const char*>(&side), 4).write(reinterpret_cast<const char*>(&side), 4);
  }
  const std::filesystem::path text = TempMovie("err_text");
  // An existing file that is not a movie, as opposed to the missing path in the first case.
  std::ofstream(text) << "not a movie";

  struct Case {
    std::filesystem::path path;
    std::string_view message;
  } cases[] = {{TempMovie("err_missing"), kAviFileIncorrect},
               {text, kAviFileIncorrect},
               {sound.path, kVideoStreamError},
               {empty.path, kVideoStreamError},
               {unknown.path, kNoDecompressor},
               {huge.path, kNoDecompressor}};
  for (const Case& c : cases) {
    Messages messages;
    AviSource s;
    // Short-circuiting means OpenDecoder runs only after Open succeeds, so each case produces
    // exactly one message, from whichever step failed.
    const bool ok = s.Open(c.path, "Error Monitoring") && s.OpenDecoder("Error Monitoring");
    EXPECT_FALSE(ok) << c.path;
    ASSERT_EQ(messages.seen.size(), 1u) << c.path;
    EXPECT_EQ(messages.seen[0].text, c.message);
    EXPECT_EQ(messages.seen[0].title, "Error Monitoring");
    EXPECT_EQ(messages.seen[0].icon, MessageIcon::Error);
    // After a failed open, fetching a frame gives no data.
    EXPECT_EQ(s.FetchFrame(1), nullptr);
  }
  std::filesystem::remove(text);
}

// --- AviLoop -----------------------------------------------------------------------

TEST(AviLoop, StartShowsFrameOneAndSetsThePanelUp) {
  Movie movie("loop_start", Frames(100));
  Fixture f;
  // Both flags start true here, so the checks below prove that Start clears them.
  f.view.frozen = true;
  f.view.moving = true;
  // The starter's state stands: a stop asked for before the start is kept.
  f.control.state = kStopRequested;
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  EXPECT_EQ(f.control.state.load(), kStopRequested);
  EXPECT_FALSE(f.view.frozen.load());
  EXPECT_FALSE(f.view.moving.load());
  EXPECT_EQ(f.view.frameNumber.load(), 1);
  EXPECT_EQ(f.host.installedWidth, 8);
  EXPECT_EQ(f.host.installedHeight, 4);
  EXPECT_EQ(f.host.installedPixels, Opaque(TestFrame(8, 4, 1)));
  EXPECT_EQ(f.host.rangeFirst, 1);
  EXPECT_EQ(f.host.rangeLast, 100);
  EXPECT_EQ(f.host.audioText, "off");
  EXPECT_FALSE(f.host.Called("prepare sound"));
  EXPECT_EQ(f.host.calls.front(), "play pictures");
  // Picture mode is shown before anything else, and turning is started last.
  EXPECT_EQ(f.host.calls.back(), "turn");
  loop.Cleanup();
  // Cleanup leaves the state stopped. No sound was prepared, so none is closed.
  EXPECT_EQ(f.control.state.load(), kStopped);
  EXPECT_FALSE(f.host.Called("close sound"));
}

// The pass that restarts the movie begins on frame 89, 89 / 25 = 3.56 s after the start.
TEST(AviLoop, HundredFramesAtTwentyFiveRestartAtFrameEightyNine) {
  Movie movie("loop_100", Frames(100));
  Fixture f;
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  const double t0 = f.clock.now;
  std::int32_t before = 0;
  double restartAt = 0;
  // The cap of 1000 passes, about 10 s of 10 ms renders, keeps the test finite if no restart ever
  // comes.
  for (int pass = 0; pass < 1000; ++pass) {
    before = f.view.frameNumber.load();
    // Taking the time before the pass makes restartAt the moment the restarting pass began.
    const double at = f.clock.now;
    loop.Pass();
    if (f.host.restarts) {
      restartAt = at - t0;
      break;
    }
    // Frame 1 was shown at the start; the clock then counts from 0 upward.
    if (pass > 0) {
      EXPECT_GE(f.view.frameNumber.load(), before);
    }
  }
  ASSERT_EQ(f.host.restarts, 1);
  EXPECT_EQ(before, 89);
  EXPECT_NEAR(restartAt, 3.56, 0.03);
  // The clock starts again from the restart.
  EXPECT_LE(f.view.frameNumber.load(), 1);
  EXPECT_EQ(f.host.soundRestarts, 0);
}

TEST(AviLoop, FetchesEveryFrameTwoAheadAtMostEveryTwentyFiveMillisecondsInPanorec) {
  // Render steps paced at 25 ms, as the viewers' are, once beat against the
  // fetch interval and fetched only every other pass: a fifth of a 25 fps
  // movie never showed.
  struct Case {
    std::uint32_t rate;
    double renderSeconds;
    bool paced;
  };
  // Covers 25 and 30 fps with renders between 4 and 20 ms, paced and unpaced, including the paced
  // 25 ms renders described above.
  for (const Case c : {Case{25, 0.004, false}, Case{25, 0.004, true}, Case{25, 0.012, true}, Case{30, 0.004, true},
                       Case{30, 0.020, true}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " fps, " << c.renderSeconds << " s renders, paced " << c.paced);
    Movie movie("loop_fetch", Frames(100, c.rate));
    Fixture f;
    f.host.armed = true;
    f.host.renderSeconds = c.renderSeconds;
    f.host.pacedRenders = c.paced;
    AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
    ASSERT_TRUE(loop.Start());
    EXPECT_TRUE(f.host.Called("start recording"));
    while (f.clock.now < 1002.0) loop.Pass();
    // Two seconds should yield at least 48 hand-overs at 25 fps and 58 at 30 fps, allowing two
    // fewer than the full count.
    ASSERT_GE(f.host.handOvers.size(), 2u * c.rate - 2);
    for (std::size_t i = 1; i < f.host.handOvers.size(); ++i) {
      // Hand-overs come more than 25 ms apart, and frame numbers rise by exactly one each time, so
      // no frame is skipped or repeated.
      EXPECT_GT(f.host.handOvers[i].first - f.host.handOvers[i - 1].first, 0.025);
      EXPECT_EQ(f.host.handOvers[i].second, f.host.handOvers[i - 1].second + 1) << "hand-over " << i;
    }
    // After the last hand-over, the source already holds the frame two ahead of it.
    EXPECT_TRUE(ShowsFrame(loop.source(), f.host.handOvers.back().second + 2));
    // Between frames the loop sleeps instead of rendering the same picture
    // over and over.
    EXPECT_LE(f.host.renders.load(), 2 * static_cast<int>(f.host.handOvers.size()) + 2);
    loop.Cleanup();
    EXPECT_TRUE(f.host.Called("stop recording"));
  }
}

TEST(AviLoop, PanoviewFetchesEveryPassWithTheRoundedRate) {
  Movie movie("loop_view", Frames(200, 30000, 1001));
  Fixture f;
  f.host.armed = true;  // panoview has no recorder
  AviLoop loop(movie.path, PanoviewAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  // 29.97 frames per second is rounded to 30 here.
  EXPECT_FLOAT_EQ(loop.framesPerSecond(), 30.0f);
  for (int i = 0; i < 150; ++i) {
    loop.Pass();
    // After every pass the source holds the frame two past the one being shown, so panoview
    // fetches on every pass.
    EXPECT_TRUE(ShowsFrame(loop.source(), f.view.frameNumber.load() + 2)) << "pass " << i;
  }
  EXPECT_EQ(f.view.frameNumber.load(), 45);  // 150 passes of 10 ms at 30 frames per second
  EXPECT_TRUE(f.host.handOvers.empty());
  EXPECT_FALSE(f.host.Called("start recording"));
}

TEST(AviLoop, ShortMoviesRestartOnEveryPass) {
  for (bool sound : {false, true}) {
    MovieSpec spec = Frames(11);
    if (sound) spec.sound = PcmSound(1, 16, 8000, 8000);
    Movie movie(sound ? "loop_short_snd" : "loop_short", spec);
    Fixture f;
    f.host.hasSoundDevice = true;
    AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
    ASSERT_TRUE(loop.Start());
    EXPECT_EQ(f.host.Called("start sound"), sound);
    for (int i = 0; i < 5; ++i) loop.Pass();
    // With only 11 frames, each of the 5 passes restarts the movie, and with sound each pass also
    // restarts the sound.
    EXPECT_EQ(f.host.restarts, 5);
    EXPECT_EQ(f.host.soundRestarts, sound ? 5 : 0);
  }
}

TEST(AviLoop, FreezingWithoutSoundHoldsThePosition) {
  Movie movie("loop_freeze", Frames(1000));
  Fixture f;
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  while (f.view.frameNumber.load() < 40) loop.Pass();
  const std::int32_t held = f.view.frameNumber.load();
  f.view.frozen = true;
  const int rendersBefore = f.host.renders;
  // The clock still moves 1 ms per pass while frozen, so holding the frame means frozen time is
  // not counted.
  for (int i = 0; i < 10000; ++i) {  // 10 s of idle passes
    f.clock.Advance(0.001);
    loop.Pass();
  }
  EXPECT_EQ(f.view.frameNumber.load(), held);
  EXPECT_EQ(f.host.renders - rendersBefore, 100);  // the idle redraw, every 100th pass
  f.view.moving = true;  // turning while frozen renders on every pass
  for (int i = 0; i < 10; ++i) loop.Pass();
  EXPECT_EQ(f.host.renders - rendersBefore, 110);
  f.view.moving = false;
  f.view.frozen = false;
  loop.Pass();
  // After unfreezing, the movie resumes within one frame of where it stopped, not 10 s later.
  EXPECT_NEAR(f.view.frameNumber.load(), held, 1);
}

TEST(AviLoop, SeeksWithAndWithoutSound) {
  Movie silent("loop_seek", Frames(1000));
  Fixture f;
  AviLoop loop(silent.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  loop.Pass();
  f.view.frozen = true;
  loop.Seek(500);
  f.clock.Advance(3.0);
  // Three seconds of frozen time pass, yet the seek target is kept.
  loop.Pass();  // frozen passes keep the new position
  f.view.frozen = false;
  loop.Pass();
  EXPECT_EQ(f.view.frameNumber.load(), 500);

  MovieSpec spec = Frames(1000);
  spec.sound = PcmSound(2, 16, 8000, 8000);
  Movie withSound("loop_seek_snd", spec);
  Fixture g;
  g.host.hasSoundDevice = true;
  AviLoop sounding(withSound.path, PanorecAviLoop(), g.host, g.view, g.control, g.clock);
  ASSERT_TRUE(sounding.Start());
  EXPECT_TRUE(sounding.soundClock());
  EXPECT_EQ(g.host.audioText, "stereo 8000khz");
  g.host.soundMs = 2000;
  sounding.Pass();
  // The device reports 2000 ms, which is frame 50 at 25 fps.
  EXPECT_EQ(g.view.frameNumber.load(), 50);
  sounding.Seek(300);  // the device clock starts again from 0 at the seek
  g.host.soundMs = 400;
  sounding.Pass();
  // After the seek to 300, 400 ms on the device adds 10 frames: 300 + 10 = 310.
  EXPECT_EQ(g.view.frameNumber.load(), 310);
  sounding.Cleanup();
  EXPECT_TRUE(g.host.Called("close sound"));
}

TEST(AviLoop, WithoutASoundDeviceTheMovieRunsOnElapsedTime) {
  MovieSpec spec = Frames(100);
  spec.sound = PcmSound(1, 16, 8000, 8000);
  Movie movie("loop_nodevice", spec);
  Fixture f;  // hasSoundDevice false: PrepareSound fails
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  EXPECT_TRUE(f.host.Called("prepare sound"));
  EXPECT_FALSE(f.host.Called("start sound"));
  // The movie has sound but the device could not be prepared, so the audio text still describes
  // the track while the loop times by elapsed clock.
  EXPECT_FALSE(loop.soundClock());
  EXPECT_EQ(f.host.audioText, "mono 8000khz");
  const double t0 = f.clock.now;
  while (f.clock.now < t0 + 1.0) loop.Pass();
  // One second of elapsed time at 25 fps reaches about frame 25.
  EXPECT_NEAR(f.view.frameNumber.load(), 25, 1);
  loop.Cleanup();
  EXPECT_FALSE(f.host.Called("close sound"));
}

TEST(AviLoop, OpeningErrorsEndTheRunWithoutAPass) {
  MovieSpec soundOnly = Frames(-1);
  soundOnly.sound = PcmSound(1, 16, 8000, 100);
  Movie sound("loop_err_sound", soundOnly);
  // A missing file and a movie without video: Run must stop before any render and report one
  // error.
  for (const auto& path : {TempMovie("loop_err_missing"), sound.path}) {
    Messages messages;
    Fixture f;
    AviLoop loop(path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
    loop.Run();
    EXPECT_EQ(f.control.state.load(), kStopped);
    EXPECT_EQ(f.host.renders, 0);
    ASSERT_EQ(messages.seen.size(), 1u);
    EXPECT_EQ(messages.seen[0].title, kViewerErrorTitle);
  }
}

// A 360 movie's pose turns the usual start (heading −90, the horizon); a
// movie without one, or our own panoramas (a pose of 0), start as usual.
TEST(AviLoop, APoseTurnsTheStartingView) {
  const std::filesystem::path path = TempMovie("loop_pose").replace_extension(".mkv");
  // Writes a 16 by 8 spherical movie with every pixel the same value and the given pose.
  const auto write = [&](double yaw, double pitch) {
    avi::SphericalLayout layout = avi::PanoramaLayout(16, 8);
    layout.yaw = yaw;
    layout.pitch = pitch;
    ASSERT_EQ(avi::testing::WriteSpherical(path, 16, 8, layout, [](int, int) { return 0x808080u; }), "");
  };
  struct Case {
    double yaw, pitch;
    std::vector<std::pair<float, float>> turned;
  } cases[] = {{30, 10, {{-60.0f, -10.0f}}}, {0, 0, {}}};
  for (const Case& c : cases) {
    write(c.yaw, c.pitch);
    Fixture f;
    AviLoop loop(path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
    ASSERT_TRUE(loop.Start());
    EXPECT_EQ(f.host.turnedTo, c.turned) << c.yaw;
  }
  std::filesystem::remove(path);
}

TEST(AviLoop, OneFrameMovieShowsItsOnlyFrame) {
  Movie movie("loop_one", Frames(1));
  Fixture f;
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  // A one-frame movie holds TestFrame's pattern 0.
  EXPECT_EQ(f.host.installedPixels, Opaque(TestFrame(8, 4, 0)));
  // Every pass starts the movie over, and the fetches ahead, all past its
  // end, leave its only frame in place.
  for (int pass = 1; pass <= 5; ++pass) {
    loop.Pass();
    EXPECT_EQ(f.host.restarts, pass);
    // Exactly one render per pass.
    EXPECT_EQ(f.host.renders.load(), pass);
    EXPECT_TRUE(ShowsFrame(loop.source(), 0)) << "pass " << pass;
  }
  loop.Cleanup();
}

TEST(AviLoop, RecordingThatCannotStartLeavesTheMoviePlaying) {
  Movie movie("loop_rec_fail", Frames(50));
  Fixture f;
  f.host.armed = true;
  // Recording is armed but fails to start, so the loop must play on without handing frames over.
  f.host.recordingStarts = false;
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  ASSERT_TRUE(loop.Start());
  f.clock.Advance(0.2);
  loop.Pass();
  EXPECT_EQ(f.host.renders, 1);
  EXPECT_TRUE(f.host.handOvers.empty());
  loop.Cleanup();
  // Recording never started, so Cleanup does not stop it.
  EXPECT_FALSE(f.host.Called("stop recording"));
  EXPECT_EQ(f.control.state.load(), kStopped);
}

TEST(AviLoop, StopRequestFromAnotherThreadEndsTheLoop) {
  MovieSpec spec = Frames(100);
  spec.sound = PcmSound(1, 16, 8000, 8000);
  Movie movie("loop_thread", spec);
  Fixture f;
  f.host.hasSoundDevice = true;
  f.host.armed = true;
  AviLoop loop(movie.path, PanorecAviLoop(), f.host, f.view, f.control, f.clock);
  // Run goes on its own thread. The main thread waits on the real steady clock for 20 renders,
  // giving up after 20 s. The loop's manual clock advances only through its own sleeps and
  // renders, so it never blocks.
  std::thread t([&] { loop.Run(); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (f.host.renders.load() < 20 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GE(f.host.renders.load(), 20) << "the loop did not render 20 times within 20 s";
  // Setting the state to stop-requested makes Run leave its loop and clean up. After the join, the
  // closed sound and stopped recording show that cleanup ran.
  f.control.state = kStopRequested;
  t.join();
  EXPECT_EQ(f.control.state.load(), kStopped);
  EXPECT_TRUE(f.host.Called("close sound"));
  EXPECT_TRUE(f.host.Called("stop recording"));
}

}  // namespace
}  // namespace vq
