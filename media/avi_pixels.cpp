// 4:4:4 YUV to BGRx, and BGRx to 4:2:0 YUV. swscale's fast unscaled
// conversions to RGB cover only 4:2:0 and 4:2:2 (MJPEG made from RGB pictures
// is 4:4:4, and swscale's general path takes longer for it than the decoder
// itself); from 32-bit RGB it has none, so encoding spent as long converting
// as coding.
#include "media/avi_pixels.h"

#include <algorithm>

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

__attribute__((target("avx2"))) void RowAvx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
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
  const int pairs = width / 2;
  for (int x = 0; x < pairs; ++x) {
    const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
    const std::int32_t r = Red(p0) + Red(p1) + Red(p2) + Red(p3);
    const std::int32_t g = Green(p0) + Green(p1) + Green(p2) + Green(p3);
    const std::int32_t bl = Blue(p0) + Blue(p1) + Blue(p2) + Blue(p3);
    u[x] = static_cast<std::uint8_t>((c.ur * r + c.ug * g + c.ub * bl + bias) >> 18);
    v[x] = static_cast<std::uint8_t>((c.vr * r + c.vg * g + c.vb * bl + bias) >> 18);
  }
  if (width % 2 != 0) {
    const std::uint32_t p0 = a[width - 1], p2 = b[width - 1];
    const std::int32_t r = 2 * (Red(p0) + Red(p2)), g = 2 * (Green(p0) + Green(p2)), bl = 2 * (Blue(p0) + Blue(p2));
    u[pairs] = static_cast<std::uint8_t>((c.ur * r + c.ug * g + c.ub * bl + bias) >> 18);
    v[pairs] = static_cast<std::uint8_t>((c.vr * r + c.vg * g + c.vb * bl + bias) >> 18);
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

__attribute__((target("avx2"))) void Yuv420Avx2(const std::uint8_t* src, int srcStride, int width, int height,
                                                AVFrame& frame, const RgbToYuv& k) {
  Yuv420(src, srcStride, width, height, frame, k);
}

[[gnu::always_inline]] inline void ClearLoop(std::uint32_t* __restrict pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
}

void ClearPlain(std::uint32_t* pixels, std::size_t count) { ClearLoop(pixels, count); }

__attribute__((target("avx2"))) void ClearAvx2(std::uint32_t* pixels, std::size_t count) {
  ClearLoop(pixels, count);
}

using RowFunction = void (*)(const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::uint32_t*, int,
                             const YuvToRgb&);

}  // namespace

bool IsYuv444(int format) { return format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUV444P; }

void Yuv444ToBgrx(const AVFrame& frame, std::uint8_t* dst, int dstStride) {
  static const RowFunction row = __builtin_cpu_supports("avx2") ? RowAvx2 : RowPlain;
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

void ClearUnusedBytes(std::uint32_t* pixels, std::size_t count) {
  static const auto clear = __builtin_cpu_supports("avx2") ? ClearAvx2 : ClearPlain;
  clear(pixels, count);
}

bool IsYuv420(int format) { return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUV420P; }

void BgrxToYuv420(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  BgrxToYuv420(src, srcStride, width, height, frame, avx2);
}

void BgrxToYuv420(const std::uint8_t* src, int srcStride, int width, int height, AVFrame& frame, bool avx2) {
  const RgbToYuv& k = frame.format == AV_PIX_FMT_YUVJ420P ? kToFullRange : kToStudioRange;
  (avx2 ? Yuv420Avx2 : Yuv420Plain)(src, srcStride, width, height, frame, k);
}

}  // namespace vq::avi::ffmpeg
