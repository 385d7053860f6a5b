// No audio output at all (an audio driver that does not exist): the player
// says so and offers no clock; click sounds play nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/resource_sound.h"
#include "media/resources.h"
#include "media/sound_player.h"
#include "media/sound_wav.h"
#include "sound_test_support.h"

namespace vq {
namespace {

const bool kNoDriver = setenv("SDL_AUDIODRIVER", "vq-no-such-driver", 1) == 0;

const std::vector<std::uint8_t> kClick = MakeWaveFile(MakePcmFormat(1, 8000, 8), std::vector<std::uint8_t>(80, 0x90));
const ResourceRegistration kClickReg{"click", "sclick", kClick.data(), kClick.size()};

TEST(SoundWithoutDevice, PlayerReportsItAndGivesNoClock) {
  ASSERT_TRUE(kNoDriver);
  testing::TaskQueue ui;
  for (int attempt = 0; attempt < 2; ++attempt) {
    SoundPlayer player(ui.poster());
    std::string error;
    EXPECT_FALSE(player.Prepare(std::make_shared<testing::CountingSource>(MakePcmFormat(2, 44100, 16), 44100), &error));
    EXPECT_NE(error.find("audio output"), std::string::npos) << error;
    EXPECT_FALSE(player.prepared());
    player.Start();
    player.Freeze(false);
    EXPECT_EQ(player.PositionMs(), 0);
    player.Close();
  }
  EXPECT_EQ(ui.Pump(), 0);
}

TEST(SoundWithoutDevice, ClickSoundsPlayNothing) {
  EXPECT_FALSE(PlayResourceSound("click"));
  EXPECT_FALSE(ResourceSoundPlaying());
  StopResourceSound();
}

}  // namespace
}  // namespace vq
