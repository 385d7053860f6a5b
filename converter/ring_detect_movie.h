#pragma once
// Ring detection over a movie: a few frames spread over its length, so that
// the scene averages out and the ring's edges stay.
#include <cstdint>

#include "converter/ring_detect.h"
#include "media/movie/movie_source.h"

namespace vq {

inline constexpr std::int32_t kRingDetectFrames = 8;

// Adds up to `count` frames, evenly spread over the movie, of an AviSource
// whose decoder is open. Frames that do not decode are skipped. Returns the
// number added. The source's decoder is left on the last frame fetched.
std::int32_t AddMovieFrames(AviSource& source, RingDetector& detector, std::int32_t count = kRingDetectFrames);

}  // namespace vq
