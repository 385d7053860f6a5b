#include "viewer/presentation.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vq::viewer {
namespace {

// Source positions of each target column or row in 16.16 fixed point, pixel
// centres aligned, clamped to the source; `smooth` keeps the fraction.
struct Taps {
  std::vector<std::int32_t> index;   // first source sample
  std::vector<std::int32_t> weight;  // weight of the second sample, 0..256
};

Taps MakeTaps(std::int32_t source, std::int32_t target, bool smooth) {
  Taps taps;
  taps.index.resize(std::size_t(target));
  taps.weight.resize(std::size_t(target));
  const std::int64_t step = (std::int64_t(source) << 16) / target;
  for (std::int32_t i = 0; i < target; ++i) {
    if (!smooth) {
      taps.index[std::size_t(i)] = std::int32_t((std::int64_t(i) * source) / target);
      taps.weight[std::size_t(i)] = 0;
      continue;
    }
    std::int64_t pos = step * i + step / 2 - (1 << 15);  // centre of target i in source units
    pos = std::clamp<std::int64_t>(pos, 0, std::int64_t(source - 1) << 16);
    taps.index[std::size_t(i)] = std::int32_t(pos >> 16);
    taps.weight[std::size_t(i)] = std::int32_t((pos & 0xffff) >> 8);
  }
  return taps;
}

inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::int32_t w) {
  // Blue and red together, then green: two multiplies per pair of pixels.
  const std::uint32_t rb = ((a & 0xff00ffu) * std::uint32_t(256 - w) + (b & 0xff00ffu) * std::uint32_t(w)) >> 8;
  const std::uint32_t g = ((a & 0x00ff00u) * std::uint32_t(256 - w) + (b & 0x00ff00u) * std::uint32_t(w)) >> 8;
  return (rb & 0xff00ffu) | (g & 0x00ff00u);
}

}  // namespace

QImage StretchFrame(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, QSize picture,
                    const PresentOptions& options) {
  const std::int32_t shown = fh - options.hiddenBottomRows;
  if (!pixels || fw <= 0 || shown <= 0 || picture.isEmpty()) return {};
  QImage target(picture, QImage::Format_RGB32);
  if (target.isNull()) return {};
  // Our own stretch rather than QPainter's: it runs on the playback thread and
  // stays single-threaded, plain (nearest) or smooth (bilinear).
  const Taps columns = MakeTaps(fw, picture.width(), options.smooth);
  const Taps rows = MakeTaps(shown, picture.height(), options.smooth);
  // As-seen row r (0 at the top) is memory row fh − 1 − r.
  auto row = [&](std::int32_t r) { return pixels + std::size_t(fh - 1 - std::min(r, shown - 1)) * std::size_t(fw); };
  std::vector<std::uint32_t> line(static_cast<std::size_t>(fw));
  for (int y = 0; y < picture.height(); ++y) {
    const std::int32_t r = rows.index[std::size_t(y)];
    const std::int32_t wy = rows.weight[std::size_t(y)];
    const std::uint32_t* upper = row(r);
    const std::uint32_t* source = upper;
    if (wy != 0) {
      const std::uint32_t* lower = row(r + 1);
      for (std::int32_t x = 0; x < fw; ++x) line[std::size_t(x)] = Mix(upper[x], lower[x], wy);
      source = line.data();
    }
    auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      const std::int32_t c = columns.index[std::size_t(x)];
      const std::int32_t wx = columns.weight[std::size_t(x)];
      const std::uint32_t p = wx == 0 ? source[c] : Mix(source[c], source[std::min(c + 1, fw - 1)], wx);
      out[x] = 0xff000000u | (p & 0x00ffffffu);
    }
  }
  return target;
}

void FrameHandoff::Publish(QImage image) {
  {
    std::lock_guard lock(m_mutex);
    m_image = std::move(image);
  }
  m_serial.fetch_add(1);
}

QImage FrameHandoff::Latest() const {
  std::lock_guard lock(m_mutex);
  return m_image;
}

void FrameHandoff::Clear() {
  std::lock_guard lock(m_mutex);
  m_image = QImage();
}

}  // namespace vq::viewer
