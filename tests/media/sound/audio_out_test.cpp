// The wave-out device on SDL's dummy driver, which consumes sound in real
// time and plays it nowhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "media/sound/audio_out.h"
#include "sound_test_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// 0.1 s of 16-bit mono at 8000 per second.
constexpr std::uint32_t kFrames = 800;

struct Device {
  testing::TaskQueue ui;
  std::vector<WaveDone> notices;
  std::vector<std::uint8_t> pcm = std::vector<std::uint8_t>(kFrames * 2, 0x11);
  std::array<WaveHeader, 4> headers{};
  std::unique_ptr<AudioOut> out;

  Device() {
    for (std::size_t i = 0; i < headers.size(); ++i) headers[i] = {pcm.data(), kFrames * 2, i};
    std::string error;
    out = OpenAudioOut(MakePcmFormat(1, 8000, 16), ui.poster(),
                       [this](const WaveDone& d) { notices.push_back(d); }, &error);
    EXPECT_TRUE(out) << error;
  }

  bool WaitNotices(std::size_t n) {
    return ui.PumpUntil([&] { return notices.size() >= n; });
  }
};

TEST(AudioOut, PlaysBuffersInOrderAndCountsWhatWasPlayed) {
  Device d;
  ASSERT_TRUE(d.out);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(d.out->Write(&d.headers[i], d.out->Epoch()));
  ASSERT_TRUE(d.WaitNotices(3));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(d.notices[i].header, &d.headers[i]);
    EXPECT_TRUE(d.notices[i].played);
  }
  // The last callback's frames count as they play out, within a callback's time.
  EXPECT_TRUE(d.ui.PumpUntil([&] { return d.out->Position() == 3 * kFrames; })) << d.out->Position();
  // Starved, the position stands: nothing is queued.
  d.ui.PumpFor(60ms);
  EXPECT_EQ(d.out->Position(), 3 * kFrames);
}

// SDL takes sound a callback's worth at a time (256 frames, 32 ms here); the
// position in between must move on with the clock, never back and never past
// what was taken, or a picture timed by it skips frames.
TEST(AudioOut, PositionMovesSmoothlyBetweenCallbacks) {
  Device d;
  ASSERT_TRUE(d.out);
  for (auto& h : d.headers) ASSERT_TRUE(d.out->Write(&h, d.out->Epoch()));
  ASSERT_TRUE(d.ui.PumpUntil([&] { return d.out->Position() > 0; }));
  std::vector<std::uint64_t> seen;
  for (auto until = std::chrono::steady_clock::now() + 200ms; std::chrono::steady_clock::now() < until;) {
    seen.push_back(d.out->Position());
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_LE(seen.back(), 4 * kFrames);
  // 200 ms are about 6 callbacks; a clock that moves only with them shows
  // no more than 7 values.
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 30);
}

TEST(AudioOut, ResetReturnsEveryQueuedBufferUnplayedAndZeroesThePosition) {
  Device d;
  ASSERT_TRUE(d.out);
  const std::uint32_t before = d.out->Epoch();
  for (auto& h : d.headers) ASSERT_TRUE(d.out->Write(&h, before));
  ASSERT_TRUE(d.ui.PumpUntil([&] { return d.out->Position() > 0; }));
  const std::uint32_t after = d.out->Reset();
  EXPECT_NE(after, before);
  EXPECT_EQ(d.out->Epoch(), after);
  EXPECT_EQ(d.out->Position(), 0u);
  ASSERT_TRUE(d.WaitNotices(4));
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.notices[i].header, &d.headers[i]);
    EXPECT_EQ(d.notices[i].epoch, before);
    // The first buffer may have finished just before the reset; none after it.
    if (i > 0) {
      EXPECT_FALSE(d.notices[i].played) << i;
    }
  }
  // A buffer written under the old epoch (a refill that raced the reset) is
  // returned, not played; one written under the new epoch plays.
  d.notices.clear();
  ASSERT_TRUE(d.out->Write(&d.headers[0], before));
  ASSERT_TRUE(d.out->Write(&d.headers[1], after));
  ASSERT_TRUE(d.WaitNotices(2));
  EXPECT_FALSE(d.notices[0].played);
  EXPECT_TRUE(d.notices[1].played);
  EXPECT_TRUE(d.ui.PumpUntil([&] { return d.out->Position() == kFrames; })) << d.out->Position();
}

TEST(AudioOut, PauseHoldsPositionAndBuffersUntilRestart) {
  Device d;
  ASSERT_TRUE(d.out);
  d.out->Write(&d.headers[0], d.out->Epoch());
  d.out->Write(&d.headers[1], d.out->Epoch());
  ASSERT_TRUE(d.ui.PumpUntil([&] { return d.out->Position() > 0; }));
  d.out->Pause();
  const std::uint64_t held = d.ui.PumpUntilSteady([&] { return d.out->Position(); });
  d.ui.PumpFor(250ms);
  EXPECT_EQ(d.out->Position(), held);
  EXPECT_LT(d.notices.size(), 2u);
  d.out->Restart();
  ASSERT_TRUE(d.WaitNotices(2));
  EXPECT_TRUE(d.ui.PumpUntil([&] { return d.out->Position() == 2 * kFrames; })) << d.out->Position();
}

TEST(AudioOut, CloseReturnsQueuedBuffersAndRefusesMore) {
  Device d;
  ASSERT_TRUE(d.out);
  for (auto& h : d.headers) ASSERT_TRUE(d.out->Write(&h, d.out->Epoch()));
  d.out->Close();
  d.out->Close();
  d.ui.Pump();
  ASSERT_EQ(d.notices.size(), 4u);
  for (const WaveDone& n : d.notices) EXPECT_FALSE(n.played);
  EXPECT_FALSE(d.out->Write(&d.headers[0], d.out->Epoch()));
  d.ui.PumpFor(30ms);
  EXPECT_EQ(d.notices.size(), 4u);
}

TEST(AudioOut, UnplayableFormatIsRefusedWithAReason) {
  testing::TaskQueue ui;
  std::string error;
  EXPECT_FALSE(OpenAudioOut(MakePcmFormat(1, 8000, 24), ui.poster(), [](const WaveDone&) {}, &error));
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace vq
