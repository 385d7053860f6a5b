// Soften, inverse, noise and fog, and the order in which the render step applies the effects.
#include <algorithm>
#include <cstring>

#include "engine/band_workers.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/simd.h"

namespace vq {
namespace {

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Two bytes per 32-bit lane pair (blue/red, then green/fourth): four terms
// sum to at most 1020, so the 16-bit halves never carry into each other.
VQ_ALWAYS_INLINE std::uint32_t SoftenOne(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  constexpr std::uint32_t kLow = 0x00FF00FFu;
  const std::uint32_t even = (a & kLow) + (b & kLow) + (c & kLow) + (d & kLow);
  const std::uint32_t odd = ((a >> 8) & kLow) + ((b >> 8) & kLow) + ((c >> 8) & kLow) + ((d >> 8) & kLow);
  return ((even >> 2) & kLow) | (((odd >> 2) & kLow) << 8);
}

VQ_ALWAYS_INLINE void SoftenPixels(std::uint32_t* pixels, std::size_t n, std::size_t w) {
  for (std::size_t i = 0; i < n; ++i) pixels[i] = SoftenOne(pixels[i], pixels[i + 1], pixels[i + w], pixels[i + w + 1]);
}

// The same into another buffer: in place, each result uses only pixels not
// yet written, so both give the same bytes.
VQ_ALWAYS_INLINE void SoftenInto(const std::uint32_t* __restrict in, std::uint32_t* __restrict out, std::size_t n,
                                 std::size_t w) {
  for (std::size_t i = 0; i < n; ++i) out[i] = SoftenOne(in[i], in[i + 1], in[i + w], in[i + w + 1]);
}

VQ_ALWAYS_INLINE void FogPixels(std::uint32_t* pixels, std::size_t n) {
  const auto fog = [](std::uint32_t p, int shift) { return std::min(((p >> shift) & 255) + 15, 207u) << shift; };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t p = pixels[i];
    pixels[i] = fog(p, 0) | fog(p, 8) | fog(p, 16) | (p & 0xFF000000u);  // the fourth byte stays
  }
}

void SoftenGeneric(std::uint32_t* pixels, std::size_t n, std::size_t w) { SoftenPixels(pixels, n, w); }
void SoftenIntoGeneric(const std::uint32_t* in, std::uint32_t* out, std::size_t n, std::size_t w) {
  SoftenInto(in, out, n, w);
}
void FogGeneric(std::uint32_t* pixels, std::size_t n) { FogPixels(pixels, n); }

#if defined(VQ_HAVE_AVX2_PATH)
VQ_TARGET_AVX2 void SoftenAvx2(std::uint32_t* pixels, std::size_t n, std::size_t w) { SoftenPixels(pixels, n, w); }
VQ_TARGET_AVX2 void SoftenIntoAvx2(const std::uint32_t* in, std::uint32_t* out, std::size_t n, std::size_t w) {
  SoftenInto(in, out, n, w);
}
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

void SoftenRows(const std::uint32_t* pixels, std::uint32_t* out, std::int32_t width, std::int32_t rowBegin,
                std::int32_t rowEnd) {
  if (width <= 0 || rowBegin >= rowEnd) return;
  const auto w = static_cast<std::size_t>(width);
  const std::size_t first = static_cast<std::size_t>(rowBegin) * w;
  const std::size_t n = static_cast<std::size_t>(rowEnd - rowBegin) * w;
  VQ_PICK_VARIANT(SoftenIntoGeneric, SoftenIntoAvx2)(pixels + first, out + first, n, w);
}

// Sharpen and soften read the rows next to each pixel, which other bands
// write: the whole frame is filtered into the work buffer first, and copied
// back, band by band, only once every band has been filtered. The other
// effects touch a pixel alone and run in the same bands.
void ApplyEffects(Engine& engine) {
  const ViewState& view = engine.view;
  FrameBuffer& frame = engine.frame;
  const std::int32_t fw = frame.width;
  const std::int32_t fh = frame.height;
  if (fw <= 0 || fh <= 0) return;
  std::uint32_t* pixels = frame.pixels();
  std::uint32_t* work = engine.work.data();
  // One choice for the whole frame: the UI may switch an effect meanwhile.
  enum Filter { kNoFilter, kSharpenFilter, kSoftenFilter };
  const Filter filter = view.sharpen ? kSharpenFilter : view.soften ? kSoftenFilter : kNoFilter;
  enum Point { kNoPoint, kInversePoint, kNoisePoint, kFogPoint };
  const Point point = view.inverse ? kInversePoint : view.noise ? kNoisePoint : view.fog ? kFogPoint : kNoPoint;
  if (filter == kNoFilter && point == kNoPoint) return;

  BandWorkers& workers = RenderWorkers(engine);
  const int bands = PartsFor(workers, fh);
  const auto w = static_cast<std::size_t>(fw);
  // Sharpen filters pixels width + 1 .. (height − 1)·width; the others keep theirs.
  const std::size_t sharpFirst = w + 1;
  const std::size_t sharpEnd = static_cast<std::size_t>(fh - 1) * w + 1;
  const auto bandPixels = [&](int band, std::size_t* begin, std::size_t* end) {
    *begin = static_cast<std::size_t>(BandStart(fh, band, bands)) * w;
    *end = static_cast<std::size_t>(BandStart(fh, band + 1, bands)) * w;
    if (filter == kSharpenFilter) {
      *begin = std::max(*begin, sharpFirst);
      *end = std::min(*end, sharpEnd);
    }
  };
  if (filter != kNoFilter) {
    FillRowsAfterFrame(pixels, fw, fh);
    workers.Run(bands, [&](int band) {
      if (filter == kSharpenFilter)
        SharpenRows(reinterpret_cast<const std::uint8_t*>(pixels), reinterpret_cast<std::uint8_t*>(work), fw, fh,
                    BandStart(fh, band, bands), BandStart(fh, band + 1, bands));
      else
        SoftenRows(pixels, work, fw, BandStart(fh, band, bands), BandStart(fh, band + 1, bands));
    });
  }
  workers.Run(bands, [&](int band) {
    std::size_t begin = 0, end = 0;
    if (filter != kNoFilter) {
      bandPixels(band, &begin, &end);
      if (begin < end) std::memcpy(pixels + begin, work + begin, (end - begin) * sizeof(std::uint32_t));
    }
    const std::int32_t rowBegin = BandStart(fh, band, bands);
    const std::int32_t rows = BandStart(fh, band + 1, bands) - rowBegin;
    std::uint32_t* at = pixels + static_cast<std::size_t>(rowBegin) * w;
    switch (point) {
      case kInversePoint: Inverse(at, fw, rows); break;
      case kNoisePoint: Noise(at, fw, rows); break;
      case kFogPoint: Fog(at, fw, rows); break;
      case kNoPoint: break;
    }
  });
}

void FadeFrameStep(Engine& engine) {
  const std::size_t n = PixelCount(engine.frame.width, engine.frame.height);
  auto* bytes = reinterpret_cast<std::uint8_t*>(engine.frame.pixels());
  for (std::size_t i = 0; i < n * 4; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] > 4 ? bytes[i] - 4 : 0);
}

}  // namespace vq
