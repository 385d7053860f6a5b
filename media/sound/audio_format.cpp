/*
 * Reads and writes the little-endian wave format block: 16 fixed bytes, then an optional 16-bit
 * count and that many extra bytes. The functions also build PCM formats and explain why a format
 * cannot be played. SerializeWaveFormat always writes the count, so its output parses back to the
 * same fields.
 */
#include "media/sound/audio_format.h"

namespace vq {
namespace {

// Low byte first: bytes 0x34, 0x12 give 0x1234; callers keep at + 1 inside the span.
std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(b, at)) |
         (static_cast<std::uint32_t>(Get16(b, at + 2)) << 16);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

std::optional<WaveFormat> ParseWaveFormat(std::span<const std::uint8_t> bytes) {
  // A block of 16 or 17 bytes gives a format with no extra bytes; a lone 17th byte is ignored.
  if (bytes.size() < 16) return std::nullopt;
  WaveFormat f;
  f.formatTag = Get16(bytes, 0);
  f.channels = Get16(bytes, 2);
  f.samplesPerSec = Get32(bytes, 4);
  f.avgBytesPerSec = Get32(bytes, 8);
  f.blockAlign = Get16(bytes, 12);
  f.bitsPerSample = Get16(bytes, 14);
  if (bytes.size() >= 18) {
    const std::size_t extra = Get16(bytes, 16);
    // Size is at least 18 here, so the subtraction cannot wrap; a count beyond the bytes present
    // rejects the whole block.
    if (bytes.size() - 18 < extra) return std::nullopt;
    f.extra.assign(bytes.begin() + 18, bytes.begin() + 18 + static_cast<std::ptrdiff_t>(extra));
  }
  return f;
}

std::vector<std::uint8_t> SerializeWaveFormat(const WaveFormat& f) {
  std::vector<std::uint8_t> out;
  out.reserve(18 + f.extra.size());
  Put16(out, f.formatTag);
  Put16(out, f.channels);
  Put32(out, f.samplesPerSec);
  Put32(out, f.avgBytesPerSec);
  Put16(out, f.blockAlign);
  Put16(out, f.bitsPerSample);
  Put16(out, static_cast<std::uint16_t>(f.extra.size()));
  out.insert(out.end(), f.extra.begin(), f.extra.end());
  return out;
}

WaveFormat MakePcmFormat(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  WaveFormat f;
  f.formatTag = kWaveFormatPcm;
  f.channels = channels;
  f.samplesPerSec = rate;
  f.bitsPerSample = bits;
  // Integer division: 2 channels × 16 bits gives 4, so 44100 per second gives 176400 bytes per
  // second.
  f.blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  f.avgBytesPerSec = rate * f.blockAlign;
  return f;
}

std::string UnplayableReason(const WaveFormat& f) {
  if (f.formatTag != kWaveFormatPcm) return "the sound is not PCM (format tag " + std::to_string(f.formatTag) + ")";
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16)
    return "the sound has " + std::to_string(f.bitsPerSample) + " bits per sample (8 or 16 can be played)";
  if (f.channels != 1 && f.channels != 2)
    return "the sound has " + std::to_string(f.channels) + " channels (mono or stereo can be played)";
  // Computed as in MakePcmFormat, so formats built there pass this check.
  if (f.blockAlign != f.channels * f.bitsPerSample / 8) return "the sound's block align does not match its channels";
  if (f.samplesPerSec < 1000 || f.samplesPerSec > 384000)
    return "the sound's rate of " + std::to_string(f.samplesPerSec) + " per second cannot be played";
  // An empty reason means the format can be played; the checks run in order and only the first
  // failure is reported.
  return {};
}

}  // namespace vq
