#pragma once
// The wave-out device: an output that plays queued buffers of PCM in order and
// hands each buffer back with a done notice.
//
// Calls and threads:
// - OpenAudioOut opens the default output for one format; Close (or the
//   destructor) ends it. Open and close from any thread.
// - Write queues a buffer. Only one thread at a time may write (the thread
//   that handles the done notices, in practice). A buffer must not be written
//   again before its done notice has arrived.
// - Pause, Restart, Reset, Position and the volume may be called from any
//   thread.
// - Done notices are delivered through the poster given at open, which runs
//   them on the owner's thread (the UI thread in the viewers; tests pump the
//   posted tasks themselves). The device never calls the handler directly from
//   its own audio thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/sound/audio_format.h"

namespace vq {

// One buffer of sound. The device reads `data` while the buffer is queued and
// never writes it.
struct WaveHeader {
  const std::uint8_t* data = nullptr;
  std::uint32_t length = 0;  // bytes, whole sample frames
  std::uintptr_t user = 0;   // the owner's own tag, untouched by the device
};

// What a done notice says about the buffer it returns.
struct WaveDone {
  WaveHeader* header = nullptr;
  std::uint32_t epoch = 0;  // the reset epoch the buffer was written in
  bool played = false;      // false: returned unplayed by Reset or Close
};

using Poster = std::function<void(std::function<void()>)>;
using DoneHandler = std::function<void(const WaveDone&)>;

// The volume word: left level in the low 16 bits, right level in the high 16
// bits, 0xFFFF meaning full level. It is one setting for the whole output,
// shared by every open device and kept across opens.
std::uint32_t OutputVolume();
void SetOutputVolume(std::uint32_t word);

class AudioOut {
 public:
  virtual ~AudioOut() = default;

  // Queues `header` behind the buffers already queued, tagged with `epoch`.
  // A buffer written with an epoch older than the current one (a Reset came in
  // between) is returned unplayed. False when the device is closed or its queue
  // is full; the buffer is then not queued and no notice follows.
  virtual bool Write(WaveHeader* header, std::uint32_t epoch) = 0;

  // Stops consuming buffers (the position stands still) until Restart.
  virtual void Pause() = 0;
  virtual void Restart() = 0;

  // Returns every queued buffer unplayed (their notices follow), sets the
  // position to 0 and starts a new epoch, which it returns. The paused state
  // stays as it is.
  virtual std::uint32_t Reset() = 0;

  // The current epoch: the value to pass to Write.
  virtual std::uint32_t Epoch() const = 0;

  // Sample frames played out since the last Reset (or open).
  virtual std::uint64_t Position() const = 0;

  // Stops playing and returns every buffer still queued, unplayed; afterwards
  // Write fails. Safe to call more than once.
  virtual void Close() = 0;
};

// Opens the default output device for `format`. Nothing, with the reason in
// `error`, when the format is not playable or no device can be opened.
std::unique_ptr<AudioOut> OpenAudioOut(const WaveFormat& format, Poster poster,
                                       DoneHandler onDone, std::string* error);

}  // namespace vq
