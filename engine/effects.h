#pragma once
// Picture effects on 32-bit bottom-up frames (byte 0 blue, 1 green, 2 red, 3 unused).
// Pixel index i = row · width + column counts in memory order, so the
// horizontal neighbours of a row's end pixel lie in the neighbouring rows.
#include <cstdint>

namespace vq {

struct Engine;

// Five-point sharpen of fixed strength, in place through `work` (a separate
// buffer of the same size).
// Every byte b of pixel i, for i in [width + 1, (height - 1) * width]:
//   s = clamp(17·C − 4·(up + down + left + right), 0, 255); b = min((s + 15·C) >> 4, 255)
// with neighbours taken in memory order. The pixel at index width·height (the
// first of the row after the picture) must be readable: the last filtered
// pixel reads it. Pixels outside the filtered range keep their unfiltered values.
void Sharpen(std::uint8_t* picture, std::uint8_t* work, std::int32_t width, std::int32_t height);

// 2 × 2 box average in place, every byte: P[i] = (P[i] + P[i+1] + P[i+w] + P[i+w+1]) / 4,
// in increasing i, so each result uses the values from before the pass. Reads
// the row after the picture and one pixel beyond it: width·(height+1)+1 pixels.
void Soften(std::uint32_t* pixels, std::int32_t width, std::int32_t height);
// Every byte, the fourth included, becomes 255 minus itself.
void Inverse(std::uint32_t* pixels, std::int32_t width, std::int32_t height);
// Sets bits 0 and 4 of the colour bytes.
void Noise(std::uint32_t* pixels, std::int32_t width, std::int32_t height);
// Each colour byte v becomes min(v + 15, 207).
void Fog(std::uint32_t* pixels, std::int32_t width, std::int32_t height);

// The filters of rows rowBegin .. rowEnd − 1 only, written into the same
// pixels of `out` (another buffer of the frame's size) and not copied back,
// so that bands of one frame can be filtered at once. SharpenRows writes only
// the pixels Sharpen filters; SoftenRows every pixel of the rows, as Soften
// in place would (each result there uses only pixels not yet written).
void SharpenRows(const std::uint8_t* picture, std::uint8_t* out, std::int32_t width, std::int32_t height,
                 std::int32_t rowBegin, std::int32_t rowEnd);
void SoftenRows(const std::uint32_t* pixels, std::uint32_t* out, std::int32_t width, std::int32_t rowBegin,
                std::int32_t rowEnd);

// Sharpen and soften read beyond the frame's last row (the row after it and,
// for soften, one pixel more). Fills those with copies of the last row, as if
// the picture's edge were repeated, so they never see stale memory.
void FillRowsAfterFrame(std::uint32_t* pixels, std::int32_t width, std::int32_t height);

// The switched-on effects on the engine's frame: sharpen, else soften; then
// inverse, else noise, else fog. In bands on the render threads.
void ApplyEffects(Engine& engine);

// One step of the fade-out: every byte of the frame minus 4, saturating at 0.
void FadeFrameStep(Engine& engine);

}  // namespace vq
