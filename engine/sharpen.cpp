#include <algorithm>

#include "engine/effects.h"
#include "engine/simd.h"

namespace vq {
namespace {

// The filter over bytes [begin, end) of `in` into `out`; `row` is the stride
// in bytes. Every value fits 16 bits (17·255 at most, −4·1020 at least), so
// the loop runs in packed 16-bit lanes.
VQ_ALWAYS_INLINE void SharpenBytes(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                                    std::ptrdiff_t begin, std::ptrdiff_t end, std::ptrdiff_t row) {
  for (std::ptrdiff_t b = begin; b < end; ++b) {
    const std::int16_t c = in[b];
    const auto n = static_cast<std::int16_t>(in[b - row] + in[b + row] + in[b - 4] + in[b + 4]);
    const auto s = static_cast<std::int16_t>(std::clamp<std::int16_t>(static_cast<std::int16_t>(17 * c - 4 * n), 0, 255));
    out[b] = static_cast<std::uint8_t>(std::min((s + 15 * c) >> 4, 255));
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

void Sharpen(std::uint8_t* picture, std::uint8_t* work, std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return;
  const std::ptrdiff_t first = std::ptrdiff_t{width} + 1;
  const std::ptrdiff_t last = std::ptrdiff_t{height - 1} * width;
  if (first > last) return;
  const std::ptrdiff_t row = std::ptrdiff_t{width} * 4;
#if defined(VQ_HAVE_AVX2_PATH)
  if (UseAvx2Path())
    SharpenAvx2(picture, work, first * 4, (last + 1) * 4, row);
  else
#endif
    SharpenGeneric(picture, work, first * 4, (last + 1) * 4, row);
  std::copy(work + first * 4, work + (last + 1) * 4, picture + first * 4);
}

}  // namespace vq
