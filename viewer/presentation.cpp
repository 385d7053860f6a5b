/*
 * Scales bottom-up 32-bit frames into top-down RGB32 images. StretchFrame stretches on the calling
 * thread. Presenter keeps its taps until the source size, picture size or smoothing changes, holds
 * one scratch line per band, and splits large pictures into row bands. Sharp only flips rows and
 * sets opaque alpha. FrameHandoff passes the latest image between threads under a mutex, with a
 * change counter.
 */
#include "viewer/presentation.h"


#include <algorithm>
#include <thread>
#include <utility>

namespace vq::viewer {
namespace {

// Source positions of each target column or row in 16.16 fixed point, pixel
// centres aligned, clamped to the source; `smooth` keeps the fraction.
void MakeTaps(StretchTaps& taps, std::int32_t source, std::int32_t target, bool smooth) {
  taps.index.resize(std::size_t(target));
  taps.weight.resize(std::size_t(target));
  // Source pixels per target pixel in 16.16 fixed point: a 1600-pixel source on an 800-pixel
  // target gives a step of 131072, that is 2.0.
  const std::int64_t step = (std::int64_t(source) << 16) / target;
  for (std::int32_t i = 0; i < target; ++i) {
    if (!smooth) {
      // Nearest neighbour without fixed point: target 3 of 800 from a 1600-pixel source takes
      // source pixel 6.
      taps.index[std::size_t(i)] = std::int32_t((std::int64_t(i) * source) / target);
      taps.weight[std::size_t(i)] = 0;
      continue;
    }
    // Adding half a step and subtracting half a pixel aligns pixel centres: a step of 2.0 at
    // target 0 gives 0 + 1.0 − 0.5 = 0.5, which is index 0 with weight 128.
    std::int64_t pos = step * i + step / 2 - (1 << 15);  // centre of target i in source units
    // Clamping keeps index + 1 inside the source when enlarging, where the first and last centres
    // fall outside it.
    pos = std::clamp<std::int64_t>(pos, 0, std::int64_t(source - 1) << 16);
    taps.index[std::size_t(i)] = std::int32_t(pos >> 16);
    taps.weight[std::size_t(i)] = std::int32_t((pos & 0xffff) >> 8);
  }
}

inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::int32_t w) {
  // Blue and red together, then green: two multiplies per pair of pixels.
  const std::uint32_t rb = ((a & 0xff00ffu) * std::uint32_t(256 - w) + (b & 0xff00ffu) * std::uint32_t(w)) >> 8;
  const std::uint32_t g = ((a & 0x00ff00u) * std::uint32_t(256 - w) + (b & 0x00ff00u) * std::uint32_t(w)) >> 8;
  return (rb & 0xff00ffu) | (g & 0x00ff00u);
}

// Target rows y0 .. y1 − 1 of a stretch; `line` holds fw pixels.
void StretchRows(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, std::int32_t shown,
                 const StretchTaps& columns, const StretchTaps& rows, uchar* target, qsizetype stride,
                 std::int32_t targetWidth, std::int32_t y0, std::int32_t y1, std::uint32_t* line) {
  // As-seen row r (0 at the top) is memory row fh − 1 − r.
  auto row = [&](std::int32_t r) { return pixels + std::size_t(fh - 1 - std::min(r, shown - 1)) * std::size_t(fw); };
  for (std::int32_t y = y0; y < y1; ++y) {
    const std::int32_t r = rows.index[std::size_t(y)];
    const std::int32_t wy = rows.weight[std::size_t(y)];
    const std::uint32_t* upper = row(r);
    const std::uint32_t* source = upper;
    // The two source rows are blended once into the scratch line, and the columns then read from
    // it; unblended rows are read in place.
    if (wy != 0) {
      const std::uint32_t* lower = row(r + 1);
      for (std::int32_t x = 0; x < fw; ++x) line[x] = Mix(upper[x], lower[x], wy);
      source = line;
    }
    auto* out = reinterpret_cast<std::uint32_t*>(target + stride * y);
    for (std::int32_t x = 0; x < targetWidth; ++x) {
      const std::int32_t c = columns.index[std::size_t(x)];
      const std::int32_t wx = columns.weight[std::size_t(x)];
      const std::uint32_t p = wx == 0 ? source[c] : Mix(source[c], source[std::min(c + 1, fw - 1)], wx);
      out[x] = 0xff000000u | (p & 0x00ffffffu);
    }
  }
}


// Gives one to four bands from the reported core count; a report of 0 gives 1.
int DefaultBands() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Below this many target pixels a stretch takes well under a millisecond:
// handing rows over would cost more than it saves.
constexpr std::int64_t kBandedPixels = 256 * 1024;

}  // namespace

QImage StretchFrame(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, QSize picture,
                    const PresentOptions& options) {
  const std::int32_t shown = fh - options.hiddenBottomRows;
  // hiddenBottomRows are left out of the vertical scaling: fh 960 with 1 hidden row scales 959
  // rows.
  if (!pixels || fw <= 0 || shown <= 0 || picture.isEmpty()) return {};
  QImage target(picture, QImage::Format_RGB32);
  if (target.isNull()) return {};
  StretchTaps columns, rows;
  MakeTaps(columns, fw, picture.width(), options.smooth);
  MakeTaps(rows, shown, picture.height(), options.smooth);
  std::vector<std::uint32_t> line(static_cast<std::size_t>(fw));
  StretchRows(pixels, fw, fh, shown, columns, rows, target.bits(), target.bytesPerLine(), picture.width(), 0,
              picture.height(), line.data());
  return target;
}

Presenter::Presenter(int bands) : m_bands(bands > 0 ? bands : DefaultBands()), m_workers(m_bands) {
  m_lines.resize(std::size_t(m_bands));
}

Presenter::~Presenter() = default;

QImage Presenter::Stretch(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, QSize picture,
                          const PresentOptions& options) {
  const std::int32_t shown = fh - options.hiddenBottomRows;
  if (!pixels || fw <= 0 || shown <= 0 || picture.isEmpty()) return {};
  QImage target(picture, QImage::Format_RGB32);
  if (target.isNull()) return {};
  // The taps depend only on these four values, so repeated frames of one size reuse them.
  if (m_tapsSource[0] != fw || m_tapsSource[1] != shown || m_tapsPicture != picture ||
      m_tapsSmooth != options.smooth) {
    MakeTaps(m_columns, fw, picture.width(), options.smooth);
    MakeTaps(m_rows, shown, picture.height(), options.smooth);
    m_tapsSource[0] = fw;
    m_tapsSource[1] = shown;
    m_tapsPicture = picture;
    m_tapsSmooth = options.smooth;
  }
  for (auto& line : m_lines) line.resize(std::size_t(fw));
  // bits() once here: it detaches, and the bands must not.
  uchar* bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  const std::int32_t height = picture.height();
  // A 640 × 400 picture (256,000 pixels) stays on this thread, while an 800 × 600 picture (480,000
  // pixels) is split into bands.
  const int bands = std::int64_t{picture.width()} * height < kBandedPixels ? 1 : m_bands;
  // Each band writes only its own rows, from BandStart(band) up to BandStart(band + 1), and only
  // its own scratch line.
  const auto job = [&](int band) {
    StretchRows(pixels, fw, fh, shown, m_columns, m_rows, bits, stride, picture.width(),
                BandStart(height, band, bands), BandStart(height, band + 1, bands), m_lines[std::size_t(band)].data());
  };
  if (bands == 1) job(0);
  else m_workers.Run(bands, job);
  return target;
}

QImage Presenter::Sharp(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, qreal pixelRatio) {
  if (!pixels || fw <= 0 || fh <= 0) return {};
  QImage target(fw, fh, QImage::Format_RGB32);
  if (target.isNull()) return {};
  target.setDevicePixelRatio(pixelRatio);
  // One thread: the copy runs at memory speed (0.8 ms for 1600 × 959), and
  // handing half of it over measured slower (1.8 ms).
  uchar* bits = target.bits();
  const qsizetype stride = target.bytesPerLine();
  for (std::int32_t y = 0; y < fh; ++y) {
    // Row y of the image comes from memory row fh − 1 − y, because the frame is stored bottom-up.
    const std::uint32_t* in = pixels + std::size_t(fh - 1 - y) * std::size_t(fw);
    auto* out = reinterpret_cast<std::uint32_t*>(bits + stride * y);
    for (std::int32_t x = 0; x < fw; ++x) out[x] = 0xff000000u | in[x];
  }
  return target;
}

void FrameHandoff::Publish(QImage image) {
  {
    std::lock_guard lock(m_mutex);
    m_image = std::move(image);
  }
  // The counter rises only after the image is stored, so a reader that sees the new count gets at
  // least that image from Latest.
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
