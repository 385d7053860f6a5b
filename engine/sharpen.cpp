#include <algorithm>
#include <cstddef>

#include "engine/effects.h"
#include "engine/simd.h"

namespace vq {
namespace {

// The filter over bytes [begin, end) of `in` into `out`; `row` is the stride
// in bytes. Every intermediate fits 16 unsigned bits (17·255 and 4·1020 at
// most; 17·C − 4·N clamped at 0 is a saturating subtraction, and the final
// (s + 15·C) >> 4 never passes 255), so the loop runs in packed 16-bit lanes.
VQ_ALWAYS_INLINE void SharpenBytes(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                    std::ptrdiff_t begin, std::ptrdiff_t end, std::ptrdiff_t row) {
  for (std::ptrdiff_t b = begin; b < end; ++b) {
    const std::uint16_t c = in[b];
    const auto n = static_cast<std::uint16_t>(in[b - row] + in[b + row] + in[b - 4] + in[b + 4]);
    const auto centre = static_cast<std::uint16_t>(17 * c);
    const auto around = static_cast<std::uint16_t>(4 * n);
    auto s = static_cast<std::uint16_t>(centre > around ? centre - around : 0);
    s = s < 255 ? s : static_cast<std::uint16_t>(255);
    out[b] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s + 15 * c) >> 4);
  }
}

void SharpenGeneric(const std::uint8_t* in, std::uint8_t* out, std::ptrdiff_t begin, std::ptrdiff_t end,
                    std::ptrdiff_t row) {
  SharpenBytes(in, out, begin, end, row);
}

#if defined(VQ_HAVE_AVX2_PATH)
VQ_TARGET_AVX2 void SharpenAvx2(const std::uint8_t* in, std::uint8_t* out, std::ptrdiff_t begin,
                                std::ptrdiff_t end, std::ptrdiff_t row) {
  SharpenBytes(in, out, begin, end, row);
}
#endif

}  // namespace

void SharpenRows(const std::uint8_t* picture, std::uint8_t* out, std::int32_t width, std::int32_t height,
                 std::int32_t rowBegin, std::int32_t rowEnd) {
  if (width <= 0 || height <= 0) return;
  // Filtered pixels: width + 1 .. (height − 1)·width, inside these rows.
  const std::ptrdiff_t first = std::max(std::ptrdiff_t{width} + 1, std::ptrdiff_t{rowBegin} * width);
  const std::ptrdiff_t end = std::min(std::ptrdiff_t{height - 1} * width + 1, std::ptrdiff_t{rowEnd} * width);
  if (first >= end) return;
  const std::ptrdiff_t row = std::ptrdiff_t{width} * 4;
#if defined(VQ_HAVE_AVX2_PATH)
  if (UseAvx2Path())
    SharpenAvx2(picture, out, first * 4, end * 4, row);
  else
#endif
    SharpenGeneric(picture, out, first * 4, end * 4, row);
}

void Sharpen(std::uint8_t* picture, std::uint8_t* work, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  SharpenRows(picture, work, width, height, 0, height);
  const std::ptrdiff_t first = std::ptrdiff_t{width} + 1;
  const std::ptrdiff_t end = std::ptrdiff_t{height - 1} * width + 1;
  if (first < end) std::copy(work + first * 4, work + end * 4, picture + first * 4);
}

}  // namespace vq
