/*
 * Adapts one AVI sound stream to the player's SoundSource: the constructor reads and parses its
 * wave format once, and the other calls pass through to the stream with 64-bit positions and times
 * clamped to its 32-bit range.
 */
#include "media/sound/movie_sound_source.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vq {
namespace {

// Saturates instead of wrapping: 5,000,000,000 becomes 2,147,483,647, never a negative value.
std::int32_t ToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

class AviSoundSource final : public SoundSource {
 public:
  explicit AviSoundSource(avi::AviStream& stream) : m_stream(stream) {
    std::int32_t size = 0;
    // The first call, without a buffer, asks only for the format's size; a size outside 1 to 65536
    // leaves the format all zero.
    if (!m_stream.ReadFormat(0, nullptr, &size) || size <= 0 || size > 65536) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!m_stream.ReadFormat(0, bytes.data(), &size)) return;
    // Keeps only the bytes the second call reported.
    bytes.resize(static_cast<std::size_t>(std::max(size, 0)));
    if (auto format = ParseWaveFormat(bytes)) m_format = std::move(*format);
  }

  // An unreadable format stays all zero, which the player refuses as unplayable.
  WaveFormat Format() const override { return m_format; }
  std::int64_t Start() const override { return m_stream.Start(); }
  std::int64_t Length() const override { return m_stream.Length(); }

  std::int32_t Read(std::int64_t position, std::int32_t maxSamples, void* buffer, std::int32_t bufferBytes) override {
    // Past the int32 range nothing is read, rather than reading at a clamped position.
    if (position > std::numeric_limits<std::int32_t>::max()) return 0;
    std::int32_t bytes = 0;
    std::int32_t samples = 0;
    // A failed read still reports what it delivered before failing.
    m_stream.Read(ToInt32(position), maxSamples, buffer, bufferBytes, &bytes, &samples);
    return samples;
  }

  std::int64_t TimeToSample(std::int64_t ms) const override { return m_stream.TimeToSample(ToInt32(ms)); }

 private:
  avi::AviStream& m_stream;
  WaveFormat m_format;
};

}  // namespace

std::shared_ptr<SoundSource> MakeAviSoundSource(avi::AviStream& stream) {
  return std::make_shared<AviSoundSource>(stream);
}

}  // namespace vq
