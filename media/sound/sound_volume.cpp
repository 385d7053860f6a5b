/*
 * Keeps the viewer's volume percentage and mute state and carries the panel's changes to the
 * output and the view. SetVolumePercent clamps to 0..99, sends VolumeWord of the level to
 * SetOutputVolume and then redraws through Show; Step and ToggleMute both go through it, while
 * TakeDeviceVolume only reads a level in and shows it. Muting saves the level it replaces in
 * m_savedPercent and unmuting sets that level again.
 */
#include "media/sound/sound_volume.h"

#include <algorithm>
#include <cmath>

#include "media/sound/audio_out.h"
#include "media/sound/resource_sound.h"

namespace vq {

std::string VolumeText(int percent) { return std::to_string(percent) + "%"; }

int VolumeGaugeWidth(int percent) {
  // The single-precision 0.35 as stored, times the percentage, exactly.
  return static_cast<int>(std::nearbyint(static_cast<double>(0.35f) * percent));
}

std::uint32_t VolumeWord(int percent) {
  const auto level = static_cast<std::uint32_t>(std::clamp(percent, 0, 99) * 65536 / 100);
  return level | (level << 16);
}

// Not an exact inverse of VolumeWord: 40 gives level 26214, and 26214 x 100 >> 16 is 39.
int VolumePercentOf(std::uint32_t word) { return static_cast<int>(((word & 0xFFFFu) * 100u) >> 16); }

SoundVolume::SoundVolume(VolumeView view) : m_view(std::move(view)) {}

void SoundVolume::PowerOnDefaults() {
  m_percent = 6;
  m_muted = false;
}

void SoundVolume::TakeDeviceVolume(std::uint32_t word) {
  m_percent = VolumePercentOf(word);
  Show();
}

void SoundVolume::SetVolumePercent(int percent) {
  m_percent = std::clamp(percent, 0, 99);
  SetOutputVolume(VolumeWord(m_percent));
  Show();
}

void SoundVolume::Step(int delta) {
  SetVolumePercent(m_percent + delta);
  if (m_view.click)
    m_view.click();
  else
    PlayResourceSound("bwave");
  // The new level stands; the level saved at muting is dropped.
  if (m_muted) {
    m_muted = false;
    if (m_view.showSoundOn) m_view.showSoundOn(true);
  }
}

// Steps are clamped by SetVolumePercent, so 97 up gives 99 and 3 down gives 0.
void SoundVolume::VolumeUp() { Step(5); }
void SoundVolume::VolumeDown() { Step(-5); }

void SoundVolume::ToggleMute() {
  m_muted = !m_muted;
  if (m_view.showSoundOn) m_view.showSoundOn(!m_muted);
  if (m_muted) {
    m_savedPercent = m_percent;
    SetVolumePercent(0);
  } else {
    SetVolumePercent(m_savedPercent);
  }
}

void SoundVolume::Show() const {
  if (m_view.showLevel) m_view.showLevel(VolumeText(m_percent), VolumeGaugeWidth(m_percent));
}

}  // namespace vq
