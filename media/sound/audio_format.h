#pragma once
// The wave format record of a sound stream: the 18-byte little-endian header
// (format tag, channels, samples per second, average bytes per second, block
// align, bits per sample, extra size) followed by the extra bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vq {

inline constexpr std::uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;   // sample frames per second
  std::uint32_t avgBytesPerSec = 0;  // bytes per second
  std::uint16_t blockAlign = 0;      // bytes per sample frame, all channels
  std::uint16_t bitsPerSample = 0;
  std::vector<std::uint8_t> extra;   // the extra-size bytes after the header
};

// Reads a format record of 16 bytes (no extra size) or 18 bytes plus extra
// bytes. Nothing when the record is shorter or its extra bytes are cut off.
std::optional<WaveFormat> ParseWaveFormat(std::span<const std::uint8_t> bytes);

// The 18-byte header followed by the extra bytes.
std::vector<std::uint8_t> SerializeWaveFormat(const WaveFormat& format);

// 16-bit stereo at `rate` (and so on): a plain PCM record with consistent
// block align and byte rate.
WaveFormat MakePcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits);

// Empty when the output device can play the format (PCM, 8 or 16 bits, mono or
// stereo, a block align that matches, a rate from 1000 to 384000 per second);
// otherwise the reason, in words the user can act on.
std::string UnplayableReason(const WaveFormat& format);

}  // namespace vq
