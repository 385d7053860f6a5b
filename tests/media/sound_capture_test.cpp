// The sound player on SDL's disk driver, which writes what it plays to a
// file: the capture must hold the stream's samples in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "media/sound_player.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

const std::string kCaptureFile = "vq_sound_capture_" + std::to_string(getpid()) + ".raw";

// Before SDL starts its audio: the disk driver, a file of our own, and about
// eight times real time so the runs stay short.
const bool kDiskDriver = [] {
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", kCaptureFile.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "4", 1);
  return true;
}();

struct Span {
  std::int64_t first;
  std::int64_t length;
  bool operator==(const Span&) const = default;
};

// Maps each non-silent frame of the capture back to its stream position and
// groups consecutive positions into runs.
std::vector<Span> CapturedRuns() {
  std::ifstream in(kCaptureFile, std::ios::binary);
  std::vector<Span> runs;
  std::uint8_t frame[2];
  while (in.read(reinterpret_cast<char*>(frame), 2)) {
    const auto v = static_cast<std::int16_t>(frame[0] | (frame[1] << 8));
    if (v == 0) continue;
    const std::int64_t index = v - 1;
    if (!runs.empty() && runs.back().first + runs.back().length == index)
      ++runs.back().length;
    else
      runs.push_back({index, 1});
  }
  return runs;
}

class SoundCapture : public ::testing::Test {
 protected:
  void SetUp() override { SetOutputVolume(0xFFFFFFFFu); }
  void TearDown() override { std::remove(kCaptureFile.c_str()); }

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
    return CapturedRuns();
  }

  testing::TaskQueue ui;
  std::unique_ptr<SoundPlayer> player;
};

TEST_F(SoundCapture, PlaysTheStreamInOrderWithSilenceAfterItsEnd) {
  ASSERT_TRUE(kDiskDriver);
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
