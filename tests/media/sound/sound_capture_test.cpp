// The sound player on SDL's disk driver, which writes what it plays to a
// file: the capture must hold the stream's samples in order.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "media/sound/sound_player.h"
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
  player->Start();  // a second start changes nothing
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

TEST_F(SoundCapture, BuffersThatComeBackWhileFrozenPlayOnAfterwards) {
  Open(8000 * 10);
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() == 5 * 800; }));
  // The UI thread is busy while all five buffers play out; their notices
  // are handled only once the movie is frozen.
  std::this_thread::sleep_for(200ms);
  player->Freeze(true);
  ui.PumpFor(20ms);
  EXPECT_EQ(player->readPosition(), 5 * 800);
  player->Freeze(false);
  ASSERT_TRUE(ui.PumpUntil([&] { return player->readPosition() >= 12 * 800; }));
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

// The volume word scales each channel by its own level; full level copies.
TEST(AudioOutCapture, VolumeScalesEachChannel) {
  struct Case {
    WaveFormat format;
    std::vector<std::uint8_t> frame;     // one input frame, repeated
    std::uint32_t volume;
    std::vector<std::uint8_t> expected;  // the frame as played
  };
  const auto le16 = [](std::int16_t l, std::int16_t r) {
    return std::vector<std::uint8_t>{static_cast<std::uint8_t>(l & 0xFF), static_cast<std::uint8_t>((l >> 8) & 0xFF),
                                     static_cast<std::uint8_t>(r & 0xFF), static_cast<std::uint8_t>((r >> 8) & 0xFF)};
  };
  const Case cases[] = {
      {MakePcmFormat(2, 8000, 16), le16(1000, -2000), 0x40008000u, le16(500, -500)},
      {MakePcmFormat(2, 8000, 16), le16(1000, -2000), 0xFFFFFFFFu, le16(1000, -2000)},
      {MakePcmFormat(1, 8000, 8), {0xC0}, 0x00008000u, {0xA0}},
      {MakePcmFormat(2, 8000, 8), {0x40, 0xC0}, 0x80000000u, {0x80, 0xA0}},  // left muted
  };
  for (const Case& c : cases) {
    SetOutputVolume(c.volume);
    testing::TaskQueue ui;
    int done = 0;
    std::vector<std::uint8_t> pcm;
    for (int i = 0; i < 800; ++i) pcm.insert(pcm.end(), c.frame.begin(), c.frame.end());
    WaveHeader header{pcm.data(), static_cast<std::uint32_t>(pcm.size()), 0};
    std::string error;
    auto out = OpenAudioOut(c.format, ui.poster(), [&](const WaveDone&) { ++done; }, &error);
    ASSERT_TRUE(out) << error;
    out->Write(&header, out->Epoch());
    ASSERT_TRUE(ui.PumpUntil([&] { return done == 1; }));
    out->Close();

    std::ifstream in(testing::kCaptureFile, std::ios::binary);
    const std::vector<std::uint8_t> silence(c.frame.size(), c.format.bitsPerSample == 8 ? 0x80 : 0);
    std::vector<std::uint8_t> frame(c.frame.size());
    int played = 0;
    while (in.read(reinterpret_cast<char*>(frame.data()), static_cast<std::streamsize>(frame.size()))) {
      if (frame == silence) continue;
      EXPECT_EQ(frame, c.expected) << "volume " << std::hex << c.volume;
      ++played;
    }
    EXPECT_EQ(played, 800);
  }
  SetOutputVolume(0xFFFFFFFFu);
  std::remove(testing::kCaptureFile.c_str());
}

}  // namespace
}  // namespace vq
