#include <algorithm>

#include "engine/effects.h"

namespace vq {

void Sharpen(std::uint8_t* picture, std::uint8_t* work, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  const std::int64_t first = std::int64_t{width} + 1;
  const std::int64_t last = std::int64_t{height - 1} * width;
  if (first > last) return;
  const std::int64_t row = std::int64_t{width} * 4;
  for (std::int64_t b = first * 4; b < (last + 1) * 4; ++b) {
    const int c = picture[b];
    const int n = picture[b - row] + picture[b + row] + picture[b - 4] + picture[b + 4];
    const int s = std::clamp(17 * c - 4 * n, 0, 255);
    work[b] = static_cast<std::uint8_t>(std::min((s + 15 * c) >> 4, 255));
  }
  std::copy(work + first * 4, work + (last + 1) * 4, picture + first * 4);
}

}  // namespace vq
