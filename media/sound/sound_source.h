#pragma once
// Where the sound player reads a movie's sound: PCM sample frames at stream
// positions. The AVI layer provides one for a movie's sound stream; tests use
// an in-memory one.
#include <cstdint>

#include "media/sound/audio_format.h"

namespace vq {

class SoundSource {
 public:
  virtual ~SoundSource() = default;

  // The stream's format record, read whole.
  virtual WaveFormat Format() const = 0;
  // First sample position and number of samples (frames of blockAlign bytes).
  virtual std::int64_t Start() const = 0;
  virtual std::int64_t Length() const = 0;

  // Reads whole samples from `position` into `buffer`, at most `maxSamples`
  // and no more than fit in `bufferBytes`. Returns the samples read: fewer at
  // the end of the stream, 0 outside it or on a read error. Called on the
  // thread that handles the player's done notices.
  virtual std::int32_t Read(std::int64_t position, std::int32_t maxSamples, void* buffer,
                            std::int32_t bufferBytes) = 0;

  // The sample position at `ms` milliseconds of the stream.
  virtual std::int64_t TimeToSample(std::int64_t ms) const = 0;
};

}  // namespace vq
