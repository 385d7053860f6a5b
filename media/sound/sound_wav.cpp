/*
 * Reads and writes RIFF wave files held in memory. ParseWaveFile walks the chunks after the
 * 12-byte RIFF/WAVE header, each an 8-byte tag and little-endian size, until it has both "fmt "
 * and "data" or the bytes run out; the format goes through ParseWaveFormat and the samples stay a
 * view into the caller's bytes. MakeWaveFile lays out the same parts in that order.
 */
#include "media/sound/sound_wav.h"

#include <cstring>

namespace vq {
namespace {

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Append(std::vector<std::uint8_t>& out, const char* tag, std::uint32_t size) {
  out.insert(out.end(), tag, tag + 4);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
}

}  // namespace

std::optional<WaveFile> ParseWaveFile(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
    return std::nullopt;
  std::optional<WaveFormat> format;
  std::optional<std::span<const std::uint8_t>> data;
  std::size_t at = 12;
  // `at` may pass the end by the pad byte of a last odd-sized chunk.
  while (at <= bytes.size() && bytes.size() - at >= 8 && !(format && data)) {
    const std::uint8_t* chunk = bytes.data() + at;
    // Bytes after this chunk's header; a larger size means the chunk runs past the end of the
    // file.
    const std::size_t available = bytes.size() - at - 8;
    const std::size_t size = Le32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size > available) return std::nullopt;
      format = ParseWaveFormat(bytes.subspan(at + 8, size));
      if (!format) return std::nullopt;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = bytes.subspan(at + 8, std::min(size, available));
    }
    // Nothing can follow a chunk that runs past the end, so the walk stops here.
    if (size > available) break;
    at += 8 + size + (size & 1);  // chunks are padded to even length
  }
  if (!format || !data || format->blockAlign == 0) return std::nullopt;
  // Trims to whole frames: 1001 bytes with a block align of 4 keep 1000.
  const std::size_t whole = data->size() / format->blockAlign * format->blockAlign;
  return WaveFile{*format, data->first(whole)};
}

std::vector<std::uint8_t> MakeWaveFile(const WaveFormat& format, std::span<const std::uint8_t> samples) {
  std::vector<std::uint8_t> fmt = SerializeWaveFormat(format);
  fmt.resize(16);  // plain PCM records carry no extra size
  const auto dataSize = static_cast<std::uint32_t>(samples.size());
  std::vector<std::uint8_t> out;
  // The RIFF size counts everything after its own field: with 3 data bytes, 4 + 8 + 16 + 8 + 3 + 1
  // pad = 40, in a 48-byte file.
  Append(out, "RIFF", static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + dataSize + (dataSize & 1)));
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  Append(out, "fmt ", static_cast<std::uint32_t>(fmt.size()));
  out.insert(out.end(), fmt.begin(), fmt.end());
  Append(out, "data", dataSize);
  out.insert(out.end(), samples.begin(), samples.end());
  if (dataSize & 1) out.push_back(0);
  return out;
}

}  // namespace vq
