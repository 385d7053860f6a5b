// No audio output at all (an audio driver that does not exist): the player
// says so and offers no clock; click sounds play nothing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "media/sound/audio_out.h"
#include "media/sound/resource_sound.h"
#include "media/resources.h"
#include "media/sound/sound_player.h"
#include "media/sound/sound_wav.h"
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

// ALSA looking for a device that is not there (as on a machine without a
// sound card), or no ALSA at all: one line says so, however often sound is
// tried, and nothing else is printed.
TEST(SoundWithoutDevice, SaysSoInOneLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, SDL not yet started
  EXPECT_EXIT(
      {
        setenv("SDL_AUDIODRIVER", "alsa", 1);
        setenv("AUDIODEV", "vq_no_such_device", 1);
        for (int i = 0; i < 3; ++i) (void)OpenAudioOut(MakePcmFormat(1, 8000, 16), [](auto) {}, [](auto&) {}, nullptr);
        (void)PlayResourceSound("click");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^[^\n]*: no sound output, playing silently: [^\n]+\n$");
}

}  // namespace
}  // namespace vq
