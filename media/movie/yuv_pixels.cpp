// YUV to BGRx, and BGRx to 4:2:0 YUV. swscale's fast unscaled conversions to
// RGB cover only 4:2:0 and 4:2:2 and take 3 ms for a 3840 × 1920 picture (the
// 16-bit loop here with streaming stores takes under 2); MJPEG made from RGB
// pictures is 4:4:4, for which swscale's general path takes longer than the
// decoder itself; from 32-bit RGB it has no fast path, so encoding spent as
// long converting as coding.
#include "media/movie/yuv_pixels.h"

#include <algorithm>

// The AVX2 builds of the loops exist on x86-64 only; elsewhere the plain
// loops (which the compiler vectorises for that processor) do all the work.
#if defined(__x86_64__) && defined(__GNUC__)
#define VQ_PIXELS_AVX2 1
#include <immintrin.h>
#define VQ_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define VQ_TARGET_AVX2
#endif

namespace vq::avi::ffmpeg {
namespace {

// ITU-R BT.601 with 16 fraction bits: R = Y + vr·Cr, G = Y − ug·Cb − vg·Cr,
// B = Y + ub·Cb; studio range first stretches Y from 16..235 and the colour
// differences from 16..240 to the full 0..255.
struct YuvToRgb {
  std::int32_t y, yOffset, vr, ug, vg, ub;
};
constexpr YuvToRgb kFullRange{65536, 0, 91881, 22553, 46802, 116130};
constexpr YuvToRgb kStudioRange{76309, 16, 104597, 25675, 53279, 132201};

[[gnu::always_inline]] inline std::uint32_t Channel(std::int32_t v) {
  return static_cast<std::uint32_t>(std::clamp(v >> 16, 0, 255));
}

[[gnu::always_inline]] inline void Row(const std::uint8_t* __restrict y, const std::uint8_t* __restrict u,
                                       const std::uint8_t* __restrict v, std::uint32_t* __restrict out,
                                       int width, const YuvToRgb& k) {
  const YuvToRgb c = k;  // a copy the pixel stores cannot alias
  for (int x = 0; x < width; ++x) {
    const std::int32_t l = (y[x] - c.yOffset) * c.y + (1 << 15);
    const std::int32_t cb = u[x] - 128, cr = v[x] - 128;
    out[x] = Channel(l + c.ub * cb) | Channel(l - c.ug * cb - c.vg * cr) << 8 | Channel(l + c.vr * cr) << 16;
  }
}

void RowPlain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out, int width,
              const YuvToRgb& k) {
  Row(y, u, v, out, width, k);
}

VQ_TARGET_AVX2 void RowAvx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                             std::uint32_t* out, int width, const YuvToRgb& k) {
  Row(y, u, v, out, width, k);
}

// BT.601 the other way, 16 fraction bits: Y = offset + yr·R + yg·G + yb·B, Cb
// and Cr 128 + the same with their weights (each row of weights sums to 0, so
// grey stays grey). Studio range scales Y by 219/255 and Cb, Cr by 224/255.
struct RgbToYuv {
  std::int32_t yOffset, yr, yg, yb, ur, ug, ub, vr, vg, vb;
};
constexpr RgbToYuv kToFullRange{0, 19595, 38470, 7471, -11058, -21710, 32768, 32768, -27439, -5329};
constexpr RgbToYuv kToStudioRange{16, 16829, 33039, 6416, -9714, -19070, 28784, 28784, -24103, -4681};

[[gnu::always_inline]] inline int Blue(std::uint32_t px) { return static_cast<int>(px & 0xFF); }
[[gnu::always_inline]] inline int Green(std::uint32_t px) { return static_cast<int>((px >> 8) & 0xFF); }
[[gnu::always_inline]] inline int Red(std::uint32_t px) { return static_cast<int>((px >> 16) & 0xFF); }

[[gnu::always_inline]] inline void LumaRow(const std::uint32_t* __restrict in, std::uint8_t* __restrict out,
                                           int width, const RgbToYuv& k) {
  const RgbToYuv c = k;
  const std::int32_t bias = (c.yOffset << 16) + (1 << 15);
  for (int x = 0; x < width; ++x)
    out[x] = static_cast<std::uint8_t>((c.yr * Red(in[x]) + c.yg * Green(in[x]) + c.yb * Blue(in[x]) + bias) >> 16);
}

// One row of colour samples from two pixel rows (the same one twice for an
// odd last row); `pairs` whole pairs, then an odd last pixel on its own.
[[gnu::always_inline]] inline void ChromaRow(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
                                             std::uint8_t* __restrict u, std::uint8_t* __restrict v, int width,
                                             const RgbToYuv& k) {
  const RgbToYuv c = k;
  const std::int32_t bias = (128 << 18) + (1 << 17);  // sums of four pixels: two more fraction bits
  // Full range puts pure blue's Cb (and pure red's Cr) at 255.5, which
  // rounds to 256: capped, or it would wrap to 0.
  const auto chroma = [](std::int32_t sum) { return static_cast<std::uint8_t>(std::min(sum >> 18, 255)); };
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
    const std::int32_t r = Red(p0) + Red(p1) + Red(p2) + Red(p3);
    const std::int32_t g = Green(p0) + Green(p1) + Green(p2) + Green(p3);
    const std::int32_t bl = Blue(p0) + Blue(p1) + Blue(p2) + Blue(p3);
    u[x] = chroma(c.ur * r + c.ug * g + c.ub * bl + bias);
    v[x] = chroma(c.vr * r + c.vg * g + c.vb * bl + bias);
  }
  if (width % 2 != 0) {
    const std::uint32_t p0 = a[width - 1], p2 = b[width - 1];
    const std::int32_t r = 2 * (Red(p0) + Red(p2)), g = 2 * (Green(p0) + Green(p2)), bl = 2 * (Blue(p0) + Blue(p2));
    u[pairs] = chroma(c.ur * r + c.ug * g + c.ub * bl + bias);
    v[pairs] = chroma(c.vr * r + c.vg * g + c.vb * bl + bias);
  }
}

[[gnu::always_inline]] inline void Yuv420(const std::uint8_t* src, int srcStride, int width, int height,
                                          AVFrame& frame, const RgbToYuv& k) {
  const auto row = [&](int r) {
    return reinterpret_cast<const std::uint32_t*>(src + static_cast<std::ptrdiff_t>(r) * srcStride);
  };
  for (int r = 0; r < height; r += 2) {
    const int next = std::min(r + 1, height - 1);
    LumaRow(row(r), frame.data[0] + static_cast<std::ptrdiff_t>(r) * frame.linesize[0], width, k);
    if (next != r) LumaRow(row(next), frame.data[0] + static_cast<std::ptrdiff_t>(next) * frame.linesize[0], width, k);
    ChromaRow(row(r), row(next), frame.data[1] + static_cast<std::ptrdiff_t>(r / 2) * frame.linesize[1],
              frame.data[2] + static_cast<std::ptrdiff_t>(r / 2) * frame.linesize[2], width, k);
  }
}

void Yuv420Plain(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame, const RgbToYuv& k) {
  Yuv420(src, srcStride, width, height, frame, k);
}

VQ_TARGET_AVX2 void Yuv420Avx2(const std::uint8_t* src, int srcStride, int width, int height,
                                                AVFrame& frame, const RgbToYuv& k) {
  Yuv420(src, srcStride, width, height, frame, k);
}

[[gnu::always_inline]] inline void ClearLoop(std::uint32_t* __restrict pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
}

void ClearPlain(std::uint32_t* pixels, std::size_t count) { ClearLoop(pixels, count); }

VQ_TARGET_AVX2 void ClearAvx2(std::uint32_t* pixels, std::size_t count) {
  ClearLoop(pixels, count);
}

// 4:2:0 and 4:2:2 rows in 16-bit lanes, twice as many per instruction as the
// 32-bit loop above: a 3840 × 1920 picture every frame makes this the
// movie's hottest loop after the decoder. Terms carry 6 fraction bits and are
// formed like _mm256_mulhrs_epi16, (a·b + 2^14) >> 15, with saturating sums;
// the plain loop does the same arithmetic, so both give the same bytes, within
// 0.53 of the formulas.
struct YuvToRgb16 {
  std::int16_t y, yOffset, vr, ug, vg, ub;  // coefficients · 16384 (y), · 8192 (colour)
};
constexpr YuvToRgb16 kFullRange16{16384, 0, 11485, 2819, 5850, 14516};
constexpr YuvToRgb16 kStudioRange16{19077, 16, 13075, 3209, 6660, 16525};

[[gnu::always_inline]] inline std::int32_t MulHrs(std::int32_t a, std::int32_t b) { return (a * b + 0x4000) >> 15; }
[[gnu::always_inline]] inline std::int32_t Sat16(std::int32_t v) { return std::clamp(v, -32768, 32767); }
[[gnu::always_inline]] inline std::uint32_t Out16(std::int32_t v) {
  return static_cast<std::uint32_t>(std::clamp(Sat16(v + 32) >> 6, 0, 255));
}

void HalfChromaRowPlain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out,
                        int width, const YuvToRgb16& k, bool /*stream*/ = false) {
  for (int x = 0; x < width; ++x) {
    const std::int32_t l = MulHrs((y[x] - k.yOffset) * 128, k.y);
    const std::int32_t cb = (u[x >> 1] - 128) * 256, cr = (v[x >> 1] - 128) * 256;
    const std::int32_t b = Sat16(l + MulHrs(cb, k.ub));
    const std::int32_t g = Sat16(Sat16(l - MulHrs(cb, k.ug)) - MulHrs(cr, k.vg));
    const std::int32_t r = Sat16(l + MulHrs(cr, k.vr));
    out[x] = Out16(b) | Out16(g) << 8 | Out16(r) << 16;
  }
}

#if defined(VQ_PIXELS_AVX2)
#define VQ_AVX2 __attribute__((target("avx2"), always_inline)) inline

VQ_AVX2 __m256i Luma16(__m128i bytes, __m256i offset, __m256i coefficient) {
  return _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), offset), 7),
                             coefficient);
}

// 16 colour samples in the order the two luma halves take them (quads 0, 2 | 1, 3), · 256.
VQ_AVX2 __m256i Chroma16(const std::uint8_t* p) {
  const __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  return _mm256_slli_epi16(_mm256_sub_epi16(_mm256_permute4x64_epi64(c, 0xD8), _mm256_set1_epi16(128)), 8);
}

// Two vectors of 6-fraction-bit values into bytes (lanes interleaved as packus does).
VQ_AVX2 __m256i Channel16(__m256i lo, __m256i hi) {
  const __m256i half = _mm256_set1_epi16(32);
  return _mm256_packus_epi16(_mm256_srai_epi16(_mm256_adds_epi16(lo, half), 6),
                             _mm256_srai_epi16(_mm256_adds_epi16(hi, half), 6));
}

// `stream`: past the caches (a whole picture that is read much later), else
// into them (rows converted just before they are read).
__attribute__((target("avx2"))) void HalfChromaRowAvx2(const std::uint8_t* y, const std::uint8_t* u,
                                                       const std::uint8_t* v, std::uint32_t* out, int width,
                                                       const YuvToRgb16& k, bool stream = true) {
  const __m256i cy = _mm256_set1_epi16(k.y), yOffset = _mm256_set1_epi16(k.yOffset);
  const __m256i cvr = _mm256_set1_epi16(k.vr), cug = _mm256_set1_epi16(k.ug);
  const __m256i cvg = _mm256_set1_epi16(k.vg), cub = _mm256_set1_epi16(k.ub);
  const __m256i zero = _mm256_setzero_si256();
  const bool aligned = stream && reinterpret_cast<std::uintptr_t>(out) % 32 == 0;
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i cb = Chroma16(u + x / 2), cr = Chroma16(v + x / 2);
    const __m256i tb = _mm256_mulhrs_epi16(cb, cub), tr = _mm256_mulhrs_epi16(cr, cvr);
    const __m256i tg = _mm256_adds_epi16(_mm256_mulhrs_epi16(cb, cug), _mm256_mulhrs_epi16(cr, cvg));
    const __m256i ys = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
    const __m256i l0 = Luma16(_mm256_castsi256_si128(ys), yOffset, cy);
    const __m256i l1 = Luma16(_mm256_extracti128_si256(ys, 1), yOffset, cy);
    // Each colour term twice, for two neighbouring pixels.
    const __m256i b0 = _mm256_unpacklo_epi16(tb, tb), b1 = _mm256_unpackhi_epi16(tb, tb);
    const __m256i r0 = _mm256_unpacklo_epi16(tr, tr), r1 = _mm256_unpackhi_epi16(tr, tr);
    const __m256i g0 = _mm256_unpacklo_epi16(tg, tg), g1 = _mm256_unpackhi_epi16(tg, tg);
    // B, G, R bytes of pixels 0-7, 16-23 | 8-15, 24-31.
    const __m256i b = Channel16(_mm256_adds_epi16(l0, b0), _mm256_adds_epi16(l1, b1));
    const __m256i g = Channel16(_mm256_subs_epi16(l0, g0), _mm256_subs_epi16(l1, g1));
    const __m256i r = Channel16(_mm256_adds_epi16(l0, r0), _mm256_adds_epi16(l1, r1));
    const __m256i bgLo = _mm256_unpacklo_epi8(b, g), bgHi = _mm256_unpackhi_epi8(b, g);
    const __m256i rxLo = _mm256_unpacklo_epi8(r, zero), rxHi = _mm256_unpackhi_epi8(r, zero);
    // Pixels 0-3 | 8-11, 4-7 | 12-15, 16-19 | 24-27, 20-23 | 28-31.
    const __m256i p0 = _mm256_unpacklo_epi16(bgLo, rxLo), p1 = _mm256_unpackhi_epi16(bgLo, rxLo);
    const __m256i p2 = _mm256_unpacklo_epi16(bgHi, rxHi), p3 = _mm256_unpackhi_epi16(bgHi, rxHi);
    auto* o = reinterpret_cast<__m256i*>(out + x);
    if (aligned) {
      _mm256_stream_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
      _mm256_stream_si256(o + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
      _mm256_stream_si256(o + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
      _mm256_stream_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    } else {
      _mm256_storeu_si256(o, _mm256_permute2x128_si256(p0, p1, 0x20));
      _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(p0, p1, 0x31));
      _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(p2, p3, 0x20));
      _mm256_storeu_si256(o + 3, _mm256_permute2x128_si256(p2, p3, 0x31));
    }
  }
  if (aligned) _mm_sfence();
  if (x < width) HalfChromaRowPlain(y + x, u + x / 2, v + x / 2, out + x, width - x, k);
}

#undef VQ_AVX2
#else
// Only the plain loop here.
void HalfChromaRowAvx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out,
                       int width, const YuvToRgb16& k, bool = true) {
  HalfChromaRowPlain(y, u, v, out, width, k);
}
#endif

using HalfChromaRowFunction = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                                       std::uint32_t*, int, const YuvToRgb16&, bool);

using RowFunction = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint32_t*, int,
                             const YuvToRgb&);

}  // namespace

bool CpuHasAvx2() {
#if defined(VQ_PIXELS_AVX2)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

bool IsYuv444(int format) { return format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUV444P; }

void Yuv444ToBgrx(const AVFrame& frame, std::uint8_t* dst, int dstStride) {
  static const RowFunction row = CpuHasAvx2() ? RowAvx2 : RowPlain;
  const YuvToRgb& k = frame.format == AV_PIX_FMT_YUVJ444P ? kFullRange : kStudioRange;
  for (int r = 0; r < frame.height; ++r)
    row(frame.data[0] + static_cast<std::ptrdiff_t>(r) * frame.linesize[0],
        frame.data[1] + static_cast<std::ptrdiff_t>(r) * frame.linesize[1],
        frame.data[2] + static_cast<std::ptrdiff_t>(r) * frame.linesize[2],
        reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(r) * dstStride), frame.width, k);
}

void Yuv444RowToBgrx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out,
                     int width, bool fullRange, bool avx2) {
  (avx2 ? RowAvx2 : RowPlain)(y, u, v, out, width, fullRange ? kFullRange : kStudioRange);
}

bool IsHalfChroma(int format) {
  return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV422P ||
         format == AV_PIX_FMT_YUVJ422P;
}

void HalfChromaToBgrx(const AVFrame& frame, int top, int rows, std::uint8_t* dst, int dstStride, bool readSoon) {
  static const HalfChromaRowFunction row = CpuHasAvx2() ? HalfChromaRowAvx2 : HalfChromaRowPlain;
  const bool full = frame.format == AV_PIX_FMT_YUVJ420P || frame.format == AV_PIX_FMT_YUVJ422P;
  const int chromaShift = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
  for (int r = top; r < top + rows; ++r)
    row(frame.data[0] + static_cast<std::ptrdiff_t>(r) * frame.linesize[0],
        frame.data[1] + static_cast<std::ptrdiff_t>(r >> chromaShift) * frame.linesize[1],
        frame.data[2] + static_cast<std::ptrdiff_t>(r >> chromaShift) * frame.linesize[2],
        reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(r - top) * dstStride), frame.width,
        full ? kFullRange16 : kStudioRange16, !readSoon);
}

void HalfChromaRowToBgrx(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint32_t* out,
                         int width, bool fullRange, bool avx2) {
  (avx2 ? HalfChromaRowAvx2 : HalfChromaRowPlain)(y, u, v, out, width, fullRange ? kFullRange16 : kStudioRange16,
                                                  true);
}

void ClearUnusedBytes(std::uint32_t* pixels, std::size_t count) {
  static const auto clear = CpuHasAvx2() ? ClearAvx2 : ClearPlain;
  clear(pixels, count);
}

bool IsYuv420(int format) { return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV420P; }

void BgrxToYuv420(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame) {
  static const bool avx2 = CpuHasAvx2();
  BgrxToYuv420(src, srcStride, width, height, frame, avx2);
}

void BgrxToYuv420(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame, bool avx2) {
  const RgbToYuv& k = frame.format == AV_PIX_FMT_YUVJ420P ? kToFullRange : kToStudioRange;
  (avx2 ? Yuv420Avx2 : Yuv420Plain)(src, srcStride, width, height, frame, k);
}

}  // namespace vq::avi::ffmpeg
