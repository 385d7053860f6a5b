#pragma once
// RIFF wave files held in memory (the stored click sounds).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "media/sound/audio_format.h"

namespace vq {

struct WaveFile {
  WaveFormat format;
  std::span<const std::uint8_t> samples;  // the "data" chunk, whole sample frames, inside the file's bytes
};

// Finds the "fmt " and "data" chunks. Nothing when the bytes are not a RIFF
// wave file or either chunk is missing or malformed; a data chunk cut short
// by the end of the file keeps the frames that are there.
std::optional<WaveFile> ParseWaveFile(std::span<const std::uint8_t> bytes);

// A RIFF wave file of `format` holding `samples` (for tests and tools).
std::vector<std::uint8_t> MakeWaveFile(const WaveFormat& format, std::span<const std::uint8_t> samples);

}  // namespace vq
