#include "media/movie/picture_convert.h"

#include <algorithm>
#include <cstring>

#include "media/movie/yuv_pixels.h"

namespace vq::avi::ffmpeg {
namespace {

// Smaller pictures convert in well under a millisecond: not worth a hand-over.
constexpr std::int64_t kBandedPixels = 1 << 20;
// Band tops are even, so that 4:2:0 chroma rows are not shared between bands.
constexpr int kBandAlign = 2;

}  // namespace

FrameConverter::FrameConverter(int bands) : m_bands(bands > 0 ? bands : DefaultBandCount()) {}

bool FrameConverter::Convert(const AVFrame& frame, BitmapInfoHeader* header) {
  const int width = header->width, height = header->height;
  // Bottom-up: the top picture row goes into the last buffer row.
  auto* pixels = reinterpret_cast<std::uint8_t*>(header) + sizeof(BitmapInfoHeader);
  const int stride = 4 * width;
  std::uint8_t* top = pixels + static_cast<std::ptrdiff_t>(height - 1) * stride;
  const auto fmt = static_cast<AVPixelFormat>(frame.format);
  const bool sameSize = frame.width == width && frame.height == height;
  if (sameSize && IsYuv444(fmt)) {
    Yuv444ToBgrx(frame, top, -stride);
    return true;
  }
  if (sameSize && IsHalfChroma(fmt)) {
    if (m_bands < 2 || std::int64_t{width} * height < kBandedPixels) {
      HalfChromaToBgrx(frame, 0, height, top, -stride);
      return true;
    }
    if (!m_workers) m_workers = std::make_unique<BandWorkers>(m_bands);
    const int per = (height / m_bands + kBandAlign - 1) / kBandAlign * kBandAlign;
    m_workers->Run([&](int b) {
      const int first = std::min(height, b * per);
      const int rows = b == m_bands - 1 ? height - first : std::min(per, height - first);
      if (rows > 0) HalfChromaToBgrx(frame, first, rows, top - static_cast<std::ptrdiff_t>(first) * stride, -stride);
    });
    return true;
  }
  // swscale writes whole vectors, up to several pixels past a row's end: into
  // the start of the row above in a bottom-up buffer, and past the end of the
  // buffer after the top row. It gets a roomy top-down picture of its own.
  m_sws.reset(sws_getCachedContext(m_sws.release(), frame.width, frame.height, fmt, width, height, AV_PIX_FMT_BGR0,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!m_sws) return false;
  const int roomyStride = FFALIGN(stride, 64) + 64;
  const std::size_t roomyBytes = static_cast<std::size_t>(roomyStride) * static_cast<std::size_t>(height);
  if (m_scratch.size() < roomyBytes) m_scratch.assign(roomyBytes, 0);
  std::uint8_t* dst[4] = {m_scratch.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {roomyStride, 0, 0, 0};
  if (sws_scale(m_sws.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride) != height) return false;
  for (int r = 0; r < height; ++r)
    std::memcpy(top - static_cast<std::ptrdiff_t>(r) * stride, m_scratch.data() + static_cast<std::ptrdiff_t>(r) * roomyStride,
                static_cast<std::size_t>(stride));
  return true;
}

}  // namespace vq::avi::ffmpeg
