// The sound player on SDL's dummy driver: the clock runs in real time.
#include <gtest/gtest.h>

#include <thread>

#include "media/sound/sound_player.h"
#include "media/sound/sound_volume.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

constexpr SoundPlayer::Timing kQuick{50ms, 10ms};

std::shared_ptr<SoundSource> Source(std::uint16_t channels, std::uint32_t rate, std::int64_t seconds) {
  return std::make_shared<testing::CountingSource>(MakePcmFormat(channels, rate, 16), rate * seconds);
}

TEST(SoundPlayer, ClockFollowsPlayingTimeAndStandsWhileFrozen) {
  testing::TaskQueue ui;
  SoundPlayer player(ui.poster(), nullptr, kQuick);
  std::string error;
  ASSERT_TRUE(player.Prepare(Source(1, 8000, 10), &error)) << error;
  EXPECT_EQ(player.bufferSize().samples, 800);
  player.Start();
  EXPECT_TRUE(player.active());

  const auto begin = std::chrono::steady_clock::now();
  ASSERT_TRUE(ui.PumpUntil([&] { return player.PositionMs() > 300; }, 10000ms));
  const std::int64_t played = player.PositionMs();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  EXPECT_LE(played, elapsed.count() + 100);
  // Five buffers were queued, and each one played out is refilled once its
  // notice has come.
  const std::int64_t refilled = 5 * 800 + played * 8 / 800 * 800;
  EXPECT_TRUE(ui.PumpUntil([&] { return player.readPosition() >= refilled; })) << player.readPosition();

  player.Freeze(true);
  const std::int64_t held = ui.PumpUntilSteady([&] { return player.PositionMs(); });
  ui.PumpFor(200ms);
  EXPECT_EQ(player.PositionMs(), held);

  player.Freeze(false);
  EXPECT_TRUE(ui.PumpUntil([&] { return player.PositionMs() > held + 50; }, 10000ms));
  player.Close();
  EXPECT_FALSE(player.active());
}

TEST(SoundPlayer, SeekStartsHalfABufferEarlierAndNeverBeforeTheStart) {
  struct Case {
    std::int64_t frameStartMs;
    std::int64_t readPosition;
  };
  // Frame 500 of a 25 frames per second movie starts at 20000 ms: 882000
  // samples, less half an 8820-sample buffer.
  const Case cases[] = {{20000, 877590}, {40, 0}, {0, 0}, {100, 4410 - 4410}, {120, 5292 - 4410}};
  testing::TaskQueue ui;
  SoundPlayer player(ui.poster(), nullptr, kQuick);
  std::string error;
  ASSERT_TRUE(player.Prepare(Source(2, 44100, 30), &error)) << error;
  ASSERT_EQ(player.bufferSize().bytes, 35280);
  player.Start();
  ui.PumpFor(30ms);
  for (const Case& c : cases) {
    player.Freeze(true);
    player.SeekTo(c.frameStartMs);
    EXPECT_EQ(player.readPosition(), c.readPosition) << c.frameStartMs;
    EXPECT_EQ(player.PositionMs(), 0);
    player.Freeze(false);
    // The five refills then read on from there.
    ASSERT_TRUE(ui.PumpUntil([&] { return player.readPosition() >= c.readPosition + 5 * 8820; }));
  }
}

TEST(SoundPlayer, RestartWaitsThenPlaysFromTheStart) {
  testing::TaskQueue ui;
  SoundPlayer player(ui.poster(), nullptr, SoundPlayer::Timing{200ms, 10ms});
  std::string error;
  ASSERT_TRUE(player.Prepare(Source(1, 8000, 10), &error)) << error;
  player.Start();
  ASSERT_TRUE(ui.PumpUntil([&] { return player.PositionMs() >= 150; }));

  // The movie thread restarts while the UI thread keeps handling notices.
  std::atomic<bool> restarted{false};
  std::thread loop([&] {
    player.RestartFromBeginning();
    restarted = true;
  });
  ASSERT_TRUE(ui.PumpUntil([&] { return restarted.load(); }));
  loop.join();
  EXPECT_LT(player.PositionMs(), 50);
  // Nothing was refilled during the pause; then the five buffers start over.
  ASSERT_TRUE(ui.PumpUntil([&] { return player.readPosition() == 5 * 800; }));
  ASSERT_TRUE(ui.PumpUntil([&] { return player.PositionMs() >= 100; }));
  player.Close();
}

TEST(SoundPlayer, StartShowsTheOutputsVolume) {
  testing::TaskQueue ui;
  std::string shown;
  SoundVolume volume({[&](std::string_view text, int) { shown = text; }, {}, [] {}});
  volume.SetVolumePercent(40);
  shown.clear();
  SoundPlayer player(ui.poster(), &volume, kQuick);
  std::string error;
  ASSERT_TRUE(player.Prepare(Source(1, 8000, 1), &error)) << error;
  player.Start();
  ui.Pump();
  EXPECT_EQ(volume.percent(), 39);  // the level of 40 % reads back as 39
  EXPECT_EQ(shown, "39%");
  SetOutputVolume(0xFFFFFFFFu);
}

TEST(SoundPlayer, UnplayableSoundIsReportedAndGivesNoClock) {
  testing::TaskQueue ui;
  SoundPlayer player(ui.poster(), nullptr, kQuick);
  std::string error;
  WaveFormat adpcm = MakePcmFormat(1, 22050, 4);
  adpcm.formatTag = 2;
  EXPECT_FALSE(player.Prepare(std::make_shared<testing::CountingSource>(adpcm, 1000), &error));
  EXPECT_NE(error, "");
  EXPECT_FALSE(player.prepared());
  player.Start();
  player.Freeze(true);
  player.SeekTo(1000);
  player.RestartFromBeginning();
  EXPECT_EQ(player.PositionMs(), 0);
  EXPECT_FALSE(player.Prepare(nullptr, &error));
}

TEST(SoundPlayer, ClosingWithBuffersQueuedLeavesNothingBehind) {
  testing::TaskQueue ui;
  auto player = std::make_unique<SoundPlayer>(ui.poster(), nullptr, kQuick);
  std::string error;
  auto source = Source(2, 44100, 5);
  ASSERT_TRUE(player->Prepare(source, &error)) << error;
  player->Start();
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() == 5 * 8820; }));
  player->Close();
  const std::int64_t read = player->readPosition();
  player.reset();
  // The returned buffers' notices arrive after the player is gone.
  ui.PumpFor(30ms);
  EXPECT_EQ(read, 5 * 8820);
  EXPECT_EQ(source.use_count(), 1);  // the player let go of the stream
}

}  // namespace
}  // namespace vq
