// 4:4:4 YUV to BGRx. swscale's fast unscaled conversions to RGB cover only
// 4:2:0 and 4:2:2; MJPEG made from RGB pictures is 4:4:4, and swscale's general
// path takes ten times as long for it as the decoder itself.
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

}  // namespace vq::avi::ffmpeg
