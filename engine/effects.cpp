// Soften, inverse, noise and fog, and the order in which the render step applies the effects.
#include <algorithm>
#include <cstring>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/simd.h"

namespace vq {
namespace {

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

VQ_ALWAYS_INLINE void SoftenPixels(std::uint32_t* pixels, std::size_t n, std::size_t w) {
  // Two bytes per 32-bit lane pair (blue/red, then green/fourth): four terms
  // sum to at most 1020, so the 16-bit halves never carry into each other.
  constexpr std::uint32_t kLow = 0x00FF00FFu;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t a = pixels[i], b = pixels[i + 1], c = pixels[i + w], d = pixels[i + w + 1];
    const std::uint32_t even = (a & kLow) + (b & kLow) + (c & kLow) + (d & kLow);
    const std::uint32_t odd = ((a >> 8) & kLow) + ((b >> 8) & kLow) + ((c >> 8) & kLow) + ((d >> 8) & kLow);
    pixels[i] = ((even >> 2) & kLow) | (((odd >> 2) & kLow) << 8);
  }
}

VQ_ALWAYS_INLINE void FogPixels(std::uint32_t* pixels, std::size_t n) {
  const auto fog = [](std::uint32_t p, int shift) { return std::min(((p >> shift) & 255) + 15, 207u) << shift; };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t p = pixels[i];
    pixels[i] = fog(p, 0) | fog(p, 8) | fog(p, 16) | (p & 0xFF000000u);  // the fourth byte stays
  }
}

void SoftenGeneric(std::uint32_t* pixels, std::size_t n, std::size_t w) { SoftenPixels(pixels, n, w); }
void FogGeneric(std::uint32_t* pixels, std::size_t n) { FogPixels(pixels, n); }

#if defined(VQ_HAVE_AVX2_PATH)
VQ_TARGET_AVX2 void SoftenAvx2(std::uint32_t* pixels, std::size_t n, std::size_t w) { SoftenPixels(pixels, n, w); }
VQ_TARGET_AVX2 void FogAvx2(std::uint32_t* pixels, std::size_t n) { FogPixels(pixels, n); }
#define VQ_PICK_VARIANT(generic, avx2) (UseAvx2Path() ? avx2 : generic)
#else
#define VQ_PICK_VARIANT(generic, avx2) generic
#endif

}  // namespace

void Soften(std::uint32_t* pixels, std::int32_t width, std::int32_t height) {
  const std::size_t n = PixelCount(width, height);
  VQ_PICK_VARIANT(SoftenGeneric, SoftenAvx2)(pixels, n, static_cast<std::size_t>(width));
}

void Inverse(std::uint32_t* pixels, std::int32_t width, std::int32_t height) {
  const std::size_t n = PixelCount(width, height);
  for (std::size_t i = 0; i < n; ++i) pixels[i] = ~pixels[i];
}

void Noise(std::uint32_t* pixels, std::int32_t width, std::int32_t height) {
  const std::size_t n = PixelCount(width, height);
  for (std::size_t i = 0; i < n; ++i) pixels[i] |= 0x00111111u;
}

void Fog(std::uint32_t* pixels, std::int32_t width, std::int32_t height) {
  VQ_PICK_VARIANT(FogGeneric, FogAvx2)(pixels, PixelCount(width, height));
}

void FillRowsAfterFrame(std::uint32_t* pixels, std::int32_t width, std::int32_t height) {
  const std::size_t n = PixelCount(width, height);
  if (n == 0) return;
  const auto w = static_cast<std::size_t>(width);
  std::memcpy(pixels + n, pixels + n - w, w * sizeof(std::uint32_t));
  // The pixel after that row continues the repetition: the row after it
  // would again start with the last row's first pixel.
  pixels[n + w] = pixels[n - w];
}

void ApplyEffects(Engine& engine) {
  const ViewState& view = engine.view;
  FrameBuffer& frame = engine.frame;
  const std::int32_t fw = frame.width;
  const std::int32_t fh = frame.height;
  std::uint32_t* pixels = frame.pixels();
  if (view.sharpen) {
    FillRowsAfterFrame(pixels, fw, fh);
    Sharpen(reinterpret_cast<std::uint8_t*>(pixels), reinterpret_cast<std::uint8_t*>(engine.work.data()), fw, fh);
  } else if (view.soften) {
    FillRowsAfterFrame(pixels, fw, fh);
    Soften(pixels, fw, fh);
  }
  if (view.inverse)
    Inverse(pixels, fw, fh);
  else if (view.noise)
    Noise(pixels, fw, fh);
  else if (view.fog)
    Fog(pixels, fw, fh);
}

void FadeFrameStep(Engine& engine) {
  const std::size_t n = PixelCount(engine.frame.width, engine.frame.height);
  auto* bytes = reinterpret_cast<std::uint8_t*>(engine.frame.pixels());
  for (std::size_t i = 0; i < n * 4; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] > 4 ? bytes[i] - 4 : 0);
}

}  // namespace vq
