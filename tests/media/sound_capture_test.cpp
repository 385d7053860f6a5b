// The sound player on SDL's disk driver, which writes what it plays to a
// file: the capture must hold the stream's samples in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "media/sound_player.h"
#include "sound_capture_support.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;
using testing::Span;

class SoundCapture : public ::testing::Test {
 protected:
  void SetUp() override { SetOutputVolume(0xFFFFFFFFu); }
  void TearDown() override { std::remove(testing::kCaptureFile.c_str()); }

  // 16-bit mono at 8000 per second: buffers of 800 samples.
  void Open(std::int64_t length, SoundPlayer::Timing timing = {50ms, 10ms}) {
    player = std::make_unique<SoundPlayer>(ui.poster(), nullptr, timing);
    std::string error;
    ASSERT_TRUE(player->Prepare(std::make_shared<testing::CountingSource>(MakePcmFormat(1, 8000, 16), length), &error))
        << error;
    player->Start();
  }

  std::vector<Span> Finish() {
    player->Close();
    player.reset();
    ui.Pump();
    return testing::CapturedSpans(1);
  }

  testing::TaskQueue ui;
  std::unique_ptr<SoundPlayer> player;
};

TEST_F(SoundCapture, PlaysTheStreamInOrderWithSilenceAfterItsEnd) {
  ASSERT_TRUE(testing::kDiskDriver);
  // 5 1/2 buffers: the sixth read refills buffer 1 with 400 samples; the rest
  // of it must be silence, not the samples 400..799 it held before. Then the
  // sound starts over from the beginning.
  Open(4400);
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() == 6 * 800; }));
  // Past the end, the next notice starts all five buffers over.
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() == 5 * 800; }));
  ui.PumpFor(100ms);
  const std::vector<Span> runs = Finish();
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0], (Span{0, 4400}));
  EXPECT_EQ(runs[1].first, 0);
}

TEST_F(SoundCapture, FreezeLosesAndRepeatsNothing) {
  Open(8000 * 10);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() >= (i + 6) * 800; }));
    player->Freeze(true);
    ui.PumpFor(40ms);
    player->Freeze(false);
  }
  ui.PumpFor(60ms);
  const std::vector<Span> runs = Finish();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_GE(runs[0].length, 6 * 800);
}

TEST_F(SoundCapture, RestartPlaysFromTheStartAfterItsPause) {
  Open(8000 * 10);
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() >= 8 * 800; }));
  std::atomic<bool> restarted{false};
  std::thread loop([&] {
    player->RestartFromBeginning();
    restarted = true;
  });
  ASSERT_TRUE(ui.PumpUntil([&] { return restarted.load(); }));
  loop.join();
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() >= 7 * 800; }));
  const std::vector<Span> runs = Finish();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_GE(runs[0].length, 3 * 800);
  EXPECT_EQ(runs[1].first, 0);
  EXPECT_GE(runs[1].length, 2 * 800);
}

TEST_F(SoundCapture, SeekContinuesHalfABufferBeforeTheFrame) {
  Open(8000 * 10);
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() >= 7 * 800; }));
  player->Freeze(true);
  player->SeekTo(2000);  // sample 16000, less 400
  player->Freeze(false);
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() >= 15600 + 7 * 800; }));
  const std::vector<Span> runs = Finish();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, 0);
  EXPECT_EQ(runs[1].first, 15600);
  EXPECT_GE(runs[1].length, 2 * 800);
}

}  // namespace
}  // namespace vq
