#pragma once
// Picture effects on 32-bit bottom-up frames (byte 0 blue, 1 green, 2 red, 3 unused).
#include <cstdint>

namespace vq {

// Five-point sharpen of fixed strength, in place through `work` (same size).
// Every byte b of pixel i, for i in [width + 1, (height - 1) * width]:
//   s = clamp(17·C − 4·(up + down + left + right), 0, 255); b = min((s + 15·C) >> 4, 255)
// with neighbours taken in memory order. The pixel at index width·height (the
// first of the row after the picture) must be readable: the last filtered
// pixel reads it. Pixels outside the filtered range keep their unfiltered values.
void Sharpen(std::uint8_t* picture, std::uint8_t* work, std::int32_t width, std::int32_t height);

}  // namespace vq
