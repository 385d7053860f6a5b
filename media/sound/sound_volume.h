#pragma once
// The viewer's volume and mute settings. They outlive any movie: the buttons
// work with or without one, and they act on the whole output (device 0).
// UI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vq {

// The panel's view of the volume; unset hooks are skipped, except `click`,
// which plays the stored sound "bwave" when unset.
struct VolumeView {
  std::function<void(std::string_view text, int gaugeWidth)> showLevel;  // text 4004, gauge 4008
  std::function<void(bool soundOn)> showSoundOn;                          // pictures 3010 and 4005
  std::function<void()> click;                                            // after a volume step
};

// "40%".
std::string VolumeText(int percent);
// Width of the volume gauge: round(0.35 x percent), 0 to 35.
int VolumeGaugeWidth(int percent);
// The output's volume word for a percentage: level (p x 65536) / 100 in both
// halves; 99 gives 64880.
std::uint32_t VolumeWord(int percent);
// The percentage a volume word stands for: (low 16 bits x 100) >> 16.
int VolumePercentOf(std::uint32_t word);

class SoundVolume {
 public:
  explicit SoundVolume(VolumeView view = {});
  // Where the level and the mute state are shown from now on.
  void SetView(VolumeView view) { m_view = std::move(view); }

  int percent() const { return m_percent; }
  bool muted() const { return m_muted; }
  int savedPercent() const { return m_savedPercent; }

  // Power-on: 6 % and not muted, neither applied nor shown.
  void PowerOnDefaults();
  // A movie's sound starts: the percentage is taken from the output's own
  // volume and shown.
  void TakeDeviceVolume(std::uint32_t word);

  // Sets, applies to the output and shows the percentage (clamped to 0..99).
  void SetVolumePercent(int percent);
  void VolumeUp();
  void VolumeDown();
  void ToggleMute();

 private:
  void Show() const;
  void Step(int delta);

  VolumeView m_view;
  int m_percent = 6;
  bool m_muted = false;
  int m_savedPercent = 0;
};

}  // namespace vq
