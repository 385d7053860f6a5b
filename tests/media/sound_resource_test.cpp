// Stored click sounds on SDL's dummy driver.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/resource_sound.h"
#include "media/resources.h"
#include "media/sound_wav.h"

namespace vq {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> Tone(std::uint32_t ms) {
  const WaveFormat format = MakePcmFormat(1, 8000, 8);
  std::vector<std::uint8_t> pcm(8 * ms);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i % 2 ? 0x90 : 0x70);
  return MakeWaveFile(format, pcm);
}

// Sounds as the viewer stores them: the type is "s" and the name.
const std::vector<std::uint8_t> kShort = Tone(60);
const std::vector<std::uint8_t> kLong = Tone(3000);
const std::vector<std::uint8_t> kBroken = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
const ResourceRegistration kShortReg{"tick", "STICK", kShort.data(), kShort.size()};
const ResourceRegistration kLongReg{"hum", "SHUM", kLong.data(), kLong.size()};
const ResourceRegistration kBrokenReg{"bad", "SBAD", kBroken.data(), kBroken.size()};
const ResourceRegistration kWrongTypeReg{"plain", "WAVE", kShort.data(), kShort.size()};

bool WaitUntilQuiet(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (ResourceSoundPlaying() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(2ms);
  return !ResourceSoundPlaying();
}

TEST(ResourceSound, PlaysAStoredSoundToItsEnd) {
  ASSERT_TRUE(PlayResourceSound("TICK"));  // names match without regard to case
  EXPECT_TRUE(ResourceSoundPlaying());
  EXPECT_TRUE(WaitUntilQuiet(1000ms));
}

TEST(ResourceSound, ANewSoundReplacesOneStillPlaying) {
  ASSERT_TRUE(PlayResourceSound("hum"));
  std::this_thread::sleep_for(30ms);
  ASSERT_TRUE(PlayResourceSound("tick"));
  // The 3 s hum was cut off: all is quiet once the short tick has played.
  EXPECT_TRUE(WaitUntilQuiet(1000ms));

  ASSERT_TRUE(PlayResourceSound("hum"));
  StopResourceSound();
  EXPECT_FALSE(ResourceSoundPlaying());
}

TEST(ResourceSound, MissingOrBrokenSoundsPlayNothing) {
  StopResourceSound();
  for (const char* name : {"none", "bad", "plain", ""}) {
    EXPECT_FALSE(PlayResourceSound(name)) << name;
    EXPECT_FALSE(ResourceSoundPlaying()) << name;
  }
}

}  // namespace
}  // namespace vq
