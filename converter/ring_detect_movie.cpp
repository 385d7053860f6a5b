#include "converter/ring_detect_movie.h"

#include <algorithm>

namespace vq {

std::int32_t AddMovieFrames(AviSource& source, RingDetector& detector, std::int32_t count) {
  const std::int32_t frames = source.frameCount;
  if (frames <= 0 || count <= 0) return 0;
  count = std::min(count, frames);
  std::int32_t added = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    // The middle of each of `count` equal stretches: clear of a fade-in at
    // the start and of a cut-short end.
    const auto index = static_cast<std::int32_t>((2 * static_cast<std::int64_t>(i) + 1) * frames / (2 * count));
    if (source.FetchFrame(index) == nullptr) continue;
    if (detector.AddFrame(source.Pixels(), source.frameWidth, source.frameHeight, true)) ++added;
  }
  return added;
}

}  // namespace vq
