/*
 * Drives SoundVolume through a Panel that records what its view was last told, and checks the
 * process-wide OutputVolume after each call. It covers the percent, word, gauge and text
 * conversions, clamped steps, muting, and taking the device's volume at start.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/sound/audio_out.h"
#include "media/sound/sound_volume.h"

namespace vq {
namespace {

// Stands in for the volume panel. gauge starts at -1 so a test can tell nothing was shown. Its
// lambdas capture this, so each Panel is declared before the SoundVolume given its view.
struct Panel {
  std::string text;
  int gauge = -1;
  bool soundOn = true;
  int clicks = 0;
  VolumeView view() {
    return {[this](std::string_view t, int g) {
              text = t;
              gauge = g;
            },
            [this](bool on) { soundOn = on; }, [this] { ++clicks; }};
  }
};

TEST(SoundVolume, WordGaugeAndTextOfAPercentage) {
  // The level fills both 16-bit halves of the word alike.
  EXPECT_EQ(VolumeWord(99), (64880u << 16) | 64880u);
  EXPECT_EQ(VolumeWord(0), 0u);
  EXPECT_EQ(VolumePercentOf(0xFFFFFFFFu), 99);
  EXPECT_EQ(VolumePercentOf(VolumeWord(40)), 39);  // the level truncates down
  EXPECT_EQ(VolumeText(40), "40%");
  // round(0.35 x p) with the stored single-precision 0.35, just below 0.35.
  const std::pair<int, int> gauges[] = {{0, 0}, {10, 3}, {30, 10}, {40, 14}, {99, 35}};
  for (auto [percent, width] : gauges) EXPECT_EQ(VolumeGaugeWidth(percent), width) << percent;
}

TEST(SoundVolume, StepsStopAtTheEnds) {
  // Each case is start, direction and result: steps are 5 points (50 down to 45) and clamp to
  // 0..99, so 95 and 97 both end at 99.
  const std::tuple<int, int, int> cases[] = {{97, +1, 99}, {95, +1, 99}, {99, +1, 99}, {3, -1, 0}, {50, -1, 45}};
  for (auto [from, direction, expected] : cases) {
    Panel panel;
    SoundVolume volume(panel.view());
    volume.SetVolumePercent(from);
    direction > 0 ? volume.VolumeUp() : volume.VolumeDown();
    EXPECT_EQ(volume.percent(), expected) << from;
    EXPECT_EQ(OutputVolume(), VolumeWord(expected));
    EXPECT_EQ(panel.text, VolumeText(expected));
    // Every step clicks once, even one stopped at the end.
    EXPECT_EQ(panel.clicks, 1);
  }
}

TEST(SoundVolume, MuteAndUnmute) {
  Panel panel;
  SoundVolume volume(panel.view());
  volume.SetVolumePercent(40);
  volume.ToggleMute();
  EXPECT_TRUE(volume.muted());
  EXPECT_FALSE(panel.soundOn);
  EXPECT_EQ(OutputVolume(), 0u);
  EXPECT_EQ(panel.gauge, 0);
  EXPECT_EQ(panel.text, "0%");
  volume.ToggleMute();
  EXPECT_FALSE(volume.muted());
  EXPECT_TRUE(panel.soundOn);
  EXPECT_EQ(volume.percent(), 40);
  EXPECT_EQ(OutputVolume(), VolumeWord(40));
  // Muting and unmuting never click.
  EXPECT_EQ(panel.clicks, 0);
}

TEST(SoundVolume, VolumeStepWhileMutedStartsFromSilence) {
  Panel panel;
  SoundVolume volume(panel.view());
  volume.SetVolumePercent(41);
  volume.ToggleMute();
  volume.VolumeUp();
  // 41 muted, then up: the step starts from 0, so 0 + 5 = 5, and it unmutes.
  EXPECT_EQ(volume.percent(), 5);
  EXPECT_FALSE(volume.muted());
  EXPECT_TRUE(panel.soundOn);
  EXPECT_EQ(OutputVolume(), VolumeWord(5));
  // The level saved at muting is gone: muting and unmuting again keeps 5.
  volume.ToggleMute();
  volume.ToggleMute();
  EXPECT_EQ(volume.percent(), 5);
}

TEST(SoundVolume, StartTakesTheOutputsVolumeAndPowerOnDoesNotApply) {
  Panel panel;
  SoundVolume volume(panel.view());
  SetOutputVolume(0xFFFFFFFFu);
  // Power-on defaults set 6 percent inside the object only; the output word and panel stay
  // untouched.
  volume.PowerOnDefaults();
  EXPECT_EQ(volume.percent(), 6);
  EXPECT_EQ(OutputVolume(), 0xFFFFFFFFu);
  EXPECT_EQ(panel.gauge, -1);  // nothing shown yet
  volume.TakeDeviceVolume(OutputVolume());
  EXPECT_EQ(volume.percent(), 99);
  EXPECT_EQ(panel.text, "99%");
  // 35 is the gauge width the table above gives for 99.
  EXPECT_EQ(panel.gauge, 35);
}

}  // namespace
}  // namespace vq
