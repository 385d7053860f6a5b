#include "media/sphere_placement.h"

#include <algorithm>
#include <cstring>

namespace vq {

bool PlaceOnSphere(std::int64_t fullWidth, std::int64_t fullHeight, std::int64_t cropLeft, std::int64_t cropTop,
                   std::int32_t w, std::int32_t h, std::int64_t maxPixels, SpherePlacement& out) {
  if (w < 1 || h < 1 || fullWidth < w || fullHeight < h || cropLeft < 0 || cropTop < 0 ||
      cropLeft + w > fullWidth || cropTop + h > fullHeight)
    return false;
  // Rows from the horizon (the middle row of the whole sphere) to the top
  // and the bottom edge of the picture; the panorama takes the larger both ways.
  const std::int64_t horizon = fullHeight / 2;
  const std::int64_t half = std::max({horizon - cropTop, cropTop + h - horizon, std::int64_t{1}});
  const std::int64_t height = std::min(2 * half, fullHeight);
  const std::int64_t top = std::clamp<std::int64_t>(half - (horizon - cropTop), 0, height - h);
  constexpr std::int64_t kMaxSide = std::int64_t{1} << 24;  // the engine's widest panorama
  if (fullWidth > kMaxSide || height > kMaxSide || fullWidth * height > maxPixels) return false;
  out.width = static_cast<std::int32_t>(fullWidth);
  out.height = static_cast<std::int32_t>(height);
  out.left = static_cast<std::int32_t>(cropLeft);
  out.top = static_cast<std::int32_t>(top);
  out.pictureWidth = w;
  out.pictureHeight = h;
  return true;
}

void PlacePicture(const SpherePlacement& p, const std::uint32_t* picture, std::uint32_t* panorama) {
  const auto W = static_cast<std::size_t>(p.width), w = static_cast<std::size_t>(p.pictureWidth);
  std::memset(panorama, 0, W * static_cast<std::size_t>(p.height) * 4);
  // Bottom-up: the picture's row r (from the bottom) lands on row
  // H − top − h + r of the panorama.
  const std::size_t firstRow = static_cast<std::size_t>(p.height - p.top - p.pictureHeight);
  for (std::size_t r = 0; r < static_cast<std::size_t>(p.pictureHeight); ++r)
    std::memcpy(panorama + (firstRow + r) * W + static_cast<std::size_t>(p.left), picture + r * w, w * 4);
}

}  // namespace vq
