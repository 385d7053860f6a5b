// The movie loop driven by the sound clock: a written movie played through
// AviLoop with the sound player as its clock, on SDL's disk driver (about
// eight times real time).
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "media/movie/movie_loop.h"
#include "media/sound/movie_sound_source.h"
#include "media/sound/sound_player.h"
#include "sound_capture_support.h"
#include "sound_movie_support.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// The loop's own time at the pace of the disk driver's sound: a loop that
// sleeps until the next frame is due must not oversleep a clock eight times
// faster than its own.
class EightTimesClock final : public AviClock {
 public:
  double NowSeconds() override { return 8.0 * SteadyAviClock().NowSeconds(); }
  std::uint32_t TickMs() override { return 8u * SteadyAviClock().TickMs(); }
  void SleepMs(std::int32_t ms) override { std::this_thread::sleep_for(std::chrono::microseconds(125 * ms)); }
};

// The sound side of a viewer's loop host; every other hook does nothing.
class SoundHost final : public AviLoopHost {
 public:
  SoundHost(Poster poster, ViewState& view) : m_player(std::move(poster), nullptr, {50ms, 10ms}), m_view(view) {}

  void InstallPanorama(const std::uint32_t*, std::int32_t, std::int32_t, PanoramaRows*) override {}
  void RenderStep() override { frames.push_back(m_view.frameNumber.load()); }
  bool PrepareSound(AviSource& source) override {
    std::string why;
    return m_player.Prepare(MakeAviSoundSource(*source.sound), &why);
  }
  void StartSound() override { m_player.Start(); }
  std::int64_t SoundPositionMs() override { return m_player.PositionMs(); }
  void RestartSound() override { m_player.RestartFromBeginning(); }
  void CloseSound() override { m_player.Close(); }

  SoundPlayer& player() { return m_player; }
  std::vector<std::int32_t> frames;  // loop thread; read after it ends

 private:
  SoundPlayer m_player;
  ViewState& m_view;
};

TEST(SoundMovieLoop, TheSoundClockGivesTheFrameNumberAndRestartsWithTheMovie) {
  ASSERT_TRUE(testing::kDiskDriver);
  // 40 frames at 25 per second: the movie restarts at frame 29.
  const testing::TempMovie movie("loop");
  ASSERT_EQ(testing::WriteCountingMovie(movie.path, 40, 1, 8000), "");

  testing::TaskQueue ui;
  ViewState view;
  AviLoopControl control;
  SoundHost host(ui.poster(), view);
  EightTimesClock clock;
  AviLoop loop(movie.path, PanorecAviLoop(), host, view, control, clock);
  std::atomic<bool> started{false};
  std::atomic<std::int32_t> restarts{0};  // only a restart takes the frame back
  std::thread thread([&] {
    if (loop.Start()) {
      started = true;
      std::int32_t last = 0;
      while (control.state.load() != kStopRequested) {
        loop.Pass();
        const std::int32_t frame = view.frameNumber.load();
        if (frame < last) ++restarts;
        last = frame;
      }
    }
    loop.Cleanup();
  });
  ASSERT_TRUE(ui.PumpUntil([&] { return started.load() && view.frameNumber.load() >= 10; }));
  EXPECT_TRUE(loop.soundClock());

  // A drag of the position bar to frame 20, as the UI thread does it.
  view.frozen = true;
  host.player().Freeze(true);
  host.player().SeekTo(loop.source().FrameToTime(20));
  loop.Seek(20);
  host.player().Freeze(false);
  view.frozen = false;
  ASSERT_TRUE(ui.PumpUntil([&] { return restarts.load() >= 1; }, 5000ms));
  ASSERT_TRUE(ui.PumpUntil([&] { return view.frameNumber.load() >= 5; }));
  control.state = kStopRequested;
  ASSERT_TRUE(ui.PumpUntil([&] { return control.state.load() == kStopped; }, 10000ms))
      << "the loop did not stop within 10 s";
  thread.join();

  // Frames climb with the sound to the restart margin, jump to 20 at the
  // seek, climb again, start over from 1 with the sound and climb once more.
  const std::vector<std::int32_t>& frames = host.frames;
  ASSERT_FALSE(frames.empty());
  // A jump goes back, or leaps from below 20 to 20 and more. The sound runs
  // at eight times real time, so a pass the machine holds up may leap a few
  // frames forward anywhere else; that is no jump.
  std::vector<std::int32_t> jumps;
  for (std::size_t i = 1; i < frames.size(); ++i)
    if (frames[i] < frames[i - 1] || (frames[i - 1] < 20 && frames[i] >= 20 && frames[i] > frames[i - 1] + 5))
      jumps.push_back(frames[i]);
  ASSERT_EQ(jumps.size(), 2u) << "jumps: " << ::testing::PrintToString(jumps);
  EXPECT_GE(jumps[0], 20);
  EXPECT_LE(jumps[1], 1);
  EXPECT_GE(*std::max_element(frames.begin(), frames.end()), 40 - AviLoop::kRestartMargin);
  EXPECT_LT(*std::max_element(frames.begin(), frames.end()), 40);
}

}  // namespace
}  // namespace vq
