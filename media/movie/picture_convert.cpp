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
    m_workers->Run(m_bands, [&](int b) {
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

RowsOnDemand::RowsOnDemand(BitmapInfoHeader* header)
    : m_header(header),
      m_frame(av_frame_alloc()),
      m_bands(static_cast<std::size_t>((header->height + kBandRows - 1) / kBandRows)) {}

bool RowsOnDemand::Take(const AVFrame& frame, FrameConverter& whole) {
  av_frame_unref(m_frame.get());
  ++m_picture;
  m_whole = !(frame.width == m_header->width && frame.height == m_header->height && IsHalfChroma(frame.format)) ||
            av_frame_ref(m_frame.get(), &frame) < 0;
  return !m_whole || whole.Convert(frame, m_header);
}

void RowsOnDemand::TakeWhole() {
  av_frame_unref(m_frame.get());
  ++m_picture;
  m_whole = true;
}

void RowsOnDemand::Need(std::int32_t first, std::int32_t last) {
  if (m_whole) return;
  first = std::max(first, 0);
  last = std::min(last, m_header->height - 1);
  if (first > last) return;
  const std::uint32_t converting = m_picture << 1, converted = converting | 1;
  for (std::int32_t band = first / kBandRows; band <= last / kBandRows; ++band) {
    std::atomic<std::uint32_t>& state = m_bands[static_cast<std::size_t>(band)];
    std::uint32_t seen = state.load(std::memory_order_acquire);
    while (seen != converted) {
      if (seen == converting) {
        state.wait(converting, std::memory_order_acquire);
        seen = state.load(std::memory_order_acquire);
      } else if (state.compare_exchange_strong(seen, converting, std::memory_order_acquire)) {
        ConvertBand(band);
        state.store(converted, std::memory_order_release);
        state.notify_all();
        break;
      }
    }
  }
}

void RowsOnDemand::ConvertBand(std::int32_t band) {
  // Buffer rows b .. e − 1 hold picture rows H − e .. H − 1 − b, bottom-up.
  const std::int32_t height = m_header->height;
  const std::int32_t b = band * kBandRows, e = std::min(height, b + kBandRows);
  const int stride = 4 * m_header->width;
  auto* pixels = reinterpret_cast<std::uint8_t*>(m_header) + sizeof(BitmapInfoHeader);
  HalfChromaToBgrx(*m_frame, height - e, e - b, pixels + static_cast<std::ptrdiff_t>(e - 1) * stride, -stride, true);
}

}  // namespace vq::avi::ffmpeg
