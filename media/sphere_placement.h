#pragma once
// Where a partial spherical picture goes on the panorama the viewers show.
//
// The engine shows a W × H picture as 360 degrees across with the same
// angular scale down, centred on the horizon. A picture that covers only part
// of the sphere (a phone's photosphere, a cropped equirectangular movie) is
// placed on the whole width of its sphere at its own place, black elsewhere;
// upwards and downwards the panorama reaches only as far as the farther of
// its top and bottom edges from the horizon, so the view tilts no further
// than that side was photographed.
//
// Both pictures are 32-bit BGRX, rows bottom-up, stride 4 × width. Any thread.
#include <cstdint>

namespace vq {

struct SpherePlacement {
  std::int32_t width = 0, height = 0;  // the panorama
  std::int32_t left = 0, top = 0;      // the picture's top left corner in it, rows counted from the top
  std::int32_t pictureWidth = 0, pictureHeight = 0;
  bool Identity() const { return left == 0 && top == 0 && width == pictureWidth && height == pictureHeight; }
};

// A w × h picture that is the part at (cropLeft, cropTop) of a fullWidth ×
// fullHeight picture of the whole sphere (360 × 180 degrees). False when that
// does not describe a part of it, or the panorama would exceed `maxPixels`.
[[nodiscard]] bool PlaceOnSphere(std::int64_t fullWidth, std::int64_t fullHeight, std::int64_t cropLeft,
                                 std::int64_t cropTop, std::int32_t w, std::int32_t h, std::int64_t maxPixels,
                                 SpherePlacement& out);

// Writes the panorama: `picture` at its place, black (0) elsewhere.
void PlacePicture(const SpherePlacement& p, const std::uint32_t* picture, std::uint32_t* panorama);

}  // namespace vq
