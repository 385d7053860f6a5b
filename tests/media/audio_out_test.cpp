// The wave-out device on SDL's dummy driver, which consumes sound in real
// time and plays it nowhere.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "media/audio_out.h"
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
  EXPECT_EQ(d.out->Position(), 3 * kFrames);
  // Starved, the position stands: nothing is queued.
  d.ui.PumpFor(60ms);
  EXPECT_EQ(d.out->Position(), 3 * kFrames);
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
  EXPECT_EQ(d.out->Position(), kFrames);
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
  EXPECT_EQ(d.out->Position(), 2 * kFrames);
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
