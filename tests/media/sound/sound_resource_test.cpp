// Stored click sounds on SDL's disk driver: what they play is captured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "media/sound/resource_sound.h"
#include "media/resources.h"
#include "media/sound/sound_wav.h"
#include "sound_capture_support.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

// 8-bit mono at 8000 per second, alternating 0x80 ± `swing`: each sound
// has its own levels, so the capture tells which one played. 0x80 is silence.
std::vector<std::uint8_t> Samples(std::uint32_t ms, int swing) {
  std::vector<std::uint8_t> pcm(8 * ms);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(0x80 + (i % 2 ? swing : -swing));
  return pcm;
}

constexpr int kTickSwing = 0x10, kHumSwing = 0x30;
const std::vector<std::uint8_t> kTickSamples = Samples(60, kTickSwing);

// Sounds as the viewer stores them: the type is "s" and the name.
const std::vector<std::uint8_t> kShort = MakeWaveFile(MakePcmFormat(1, 8000, 8), kTickSamples);
const std::vector<std::uint8_t> kLong = MakeWaveFile(MakePcmFormat(1, 8000, 8), Samples(10000, kHumSwing));
const std::vector<std::uint8_t> kBroken = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
const ResourceRegistration kShortReg{"tick", "STICK", kShort.data(), kShort.size()};
const ResourceRegistration kLongReg{"hum", "SHUM", kLong.data(), kLong.size()};
const ResourceRegistration kBrokenReg{"bad", "SBAD", kBroken.data(), kBroken.size()};
const ResourceRegistration kWrongTypeReg{"plain", "WAVE", kShort.data(), kShort.size()};

// The sound bytes of the capture so far, silence left out.
std::vector<std::uint8_t> Heard() {
  std::ifstream in(testing::kCaptureFile, std::ios::binary);
  std::vector<std::uint8_t> heard;
  for (auto it = std::istreambuf_iterator<char>(in); it != std::istreambuf_iterator<char>(); ++it)
    if (static_cast<std::uint8_t>(*it) != 0x80) heard.push_back(static_cast<std::uint8_t>(*it));
  return heard;
}

bool IsHum(std::uint8_t b) { return b == 0x80 + kHumSwing || b == 0x80 - kHumSwing; }

template <class Pred>
bool WaitFor(Pred done, std::chrono::milliseconds timeout = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  return done();
}

class ResourceSound : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testing::kDiskDriver); }
  void TearDown() override {
    StopResourceSound();
    std::filesystem::remove(testing::kCaptureFile);
  }
  // The hum has started and has 10 s (over a second on the disk driver) to go.
  static void StartHum() {
    ASSERT_TRUE(PlayResourceSound("hum"));
    ASSERT_TRUE(WaitFor([] {
      const auto heard = Heard();
      return !heard.empty() && IsHum(heard.back());
    })) << "the hum never reached the output";
  }
};

TEST_F(ResourceSound, PlaysAStoredSoundToItsEnd) {
  ASSERT_TRUE(PlayResourceSound("TICK"));  // names match without regard to case
  EXPECT_TRUE(ResourceSoundPlaying());
  EXPECT_TRUE(WaitFor([] { return !ResourceSoundPlaying(); }));
  // The driver writes what it was given a little later, through a file buffer.
  EXPECT_TRUE(WaitFor([] { return Heard().size() >= kTickSamples.size(); }));
  EXPECT_EQ(Heard(), kTickSamples);
}

TEST_F(ResourceSound, ANewSoundReplacesOneStillPlaying) {
  StartHum();
  ASSERT_TRUE(PlayResourceSound("tick"));
  EXPECT_TRUE(WaitFor([] { return !ResourceSoundPlaying(); }));
  EXPECT_TRUE(WaitFor([] { return Heard().size() >= kTickSamples.size(); }));
  // Long enough for a hum still running to show up after the tick.
  std::this_thread::sleep_for(100ms);
  const std::vector<std::uint8_t> heard = Heard();
  const auto tick = std::search(heard.begin(), heard.end(), kTickSamples.begin(), kTickSamples.end());
  ASSERT_NE(tick, heard.end()) << "the tick was not played in full";
  EXPECT_TRUE(std::none_of(tick, heard.end(), IsHum)) << "the hum went on after the tick";
}

TEST_F(ResourceSound, StopEndsTheSoundAndItsOutput) {
  StartHum();
  StopResourceSound();
  EXPECT_FALSE(ResourceSoundPlaying());
  EXPECT_FALSE(ResourceSoundOpen());
  const auto size = std::filesystem::file_size(testing::kCaptureFile);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(std::filesystem::file_size(testing::kCaptureFile), size) << "the output still plays";
}

TEST_F(ResourceSound, MissingOrBrokenSoundsPlayNothing) {
  for (const char* name : {"none", "bad", "plain", ""}) {
    EXPECT_FALSE(PlayResourceSound(name)) << name;
    EXPECT_FALSE(ResourceSoundPlaying()) << name;
  }
}

}  // namespace
}  // namespace vq
