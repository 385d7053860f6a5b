#pragma once
// media/sound/: sound on SDL2 (the wave-out device in audio_out.h), the
// movie's sound source, volume, wave files and the stored click sounds; this
// header is their main user.
//
// A movie's sound: five buffers circulate between the sound source and the
// output device, and the device's play position is the movie's clock.
//
// Threads: Prepare, Start, RestartFromBeginning, PositionMs and Close come from
// the movie loop; Freeze and SeekTo from the UI thread, which also runs every
// task the player posts (the buffer refills). Refills run only there, so a
// buffer is never written by two threads.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "media/sound/audio_format.h"
#include "media/sound/audio_out.h"
#include "media/sound/sound_source.h"

namespace vq {

class SoundVolume;

struct SoundBufferSize {
  std::int32_t bytes = 0;    // round(blockAlign x rate x channels x 0.1), whole blocks
  std::int32_t samples = 0;  // bytes / blockAlign
};

// 16-bit stereo at 44100 gives 35280 bytes and 8820 samples; 8-bit mono at
// 11025 gives 1103 and 1103 (the single-precision 0.1 is a little above a
// tenth). Zero for a format with a block align of 0.
SoundBufferSize SoundBufferSizeFor(const WaveFormat& format);

struct SoundPlayerTiming {
  std::chrono::milliseconds restartPause{1000};  // silence before a restart
  std::chrono::milliseconds seekPause{100};      // settling time of a seek
};

class SoundPlayer {
 public:
  static constexpr int kBufferCount = 5;

  using Timing = SoundPlayerTiming;

  // `poster` runs tasks on the UI thread. `volume`, when given, takes the
  // output's volume at Start (it must outlive the player).
  explicit SoundPlayer(Poster poster, SoundVolume* volume = nullptr, Timing timing = {});
  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // Reads the format, sizes and allocates the buffers and opens the output.
  // False, with the reason in `error`, when the format cannot be played or no
  // output can be opened; the movie then has no sound clock. A player is
  // prepared once; it plays one movie's sound.
  [[nodiscard]] bool Prepare(std::shared_ptr<SoundSource> source, std::string* error);

  // Takes over the output's volume and sets the five buffers going.
  void Start();

  // Pauses (on) or resumes (off) the sound with the picture.
  void Freeze(bool on);

  // The movie starts again: the sound stops, waits the restart pause and
  // plays again from the stream's start.
  void RestartFromBeginning();

  // The movie continues at the frame that starts at `frameStartMs`: the sound
  // restarts half a buffer earlier, never before the stream's start. Called
  // while frozen; the caller sets its frame offset and unfreezes afterwards.
  void SeekTo(std::int64_t frameStartMs);

  // Milliseconds played since the last restart or seek; 0 without an output.
  std::int64_t PositionMs() const;

  // Stops the sound, returns the queued buffers and closes the output. When it
  // returns no refill reads the source any more, so its owner may close the
  // movie. Every call afterwards does nothing. The buffers live until the player is
  // destroyed and its posted tasks have run.
  void Close();

  bool prepared() const;  // Prepare succeeded and Close has not run
  bool active() const;    // Start ran and Close has not
  const WaveFormat& format() const;
  SoundBufferSize bufferSize() const;
  std::int64_t readPosition() const;

 private:
  struct Core;
  Poster m_poster;
  SoundVolume* m_volume;
  Timing m_timing;
  Core* core() const;  // the prepared core, or null
  std::shared_ptr<Core> m_owner;
  // Published once by Prepare; the UI thread reads it without a lock.
  std::atomic<Core*> m_core{nullptr};
};

}  // namespace vq
