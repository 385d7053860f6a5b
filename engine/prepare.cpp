// PreparePanorama: frame size, tables and initial view for a newly installed picture.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "engine/engine.h"
#include "engine/numbers.h"

namespace vq {
namespace {

using numbers::RoundEven;

// Wraps a column into [0, W): at most one turn either way is ever needed.
std::int32_t WrapColumn(std::int32_t c, std::int32_t w) {
  if (c < 0) c += w;
  if (c >= w) c -= w;
  return c;
}

void BuildRatioTables(EngineTables& t, std::int32_t w, std::int32_t h) {
  constexpr std::size_t n = kTableIndexMax + 1;
  for (auto* table : {&t.hyp, &t.angle, &t.angleFine, &t.rowUpper, &t.rowLower, &t.colFrontRight,
                      &t.colFrontLeft, &t.colBackRight, &t.colBackLeft})
    table->assign(n, 0);

  // x_i = (i+1)/4096, summed in single precision (every step is exact).
  float x = 0.0f;
  for (std::size_t i = 0; i < kTableIndexMax; ++i) {
    x += 1.0f / 4096.0f;
    const double xd = x;
    t.hyp[i] = RoundEven(4096.0 * std::sqrt(1.0 + xd * xd));
  }
  t.hyp[kTableIndexMax] = RoundEven(4096.0 * std::sqrt(2.0));

  t.product.assign(256 * 256, 0);
  for (std::int32_t p = 0; p < 256; ++p)
    for (std::int32_t q = 0; q < 256; ++q) t.product[static_cast<std::size_t>(p * 256 + q)] = p * q;

  const double s = t.columnsPerRadian;
  const std::int32_t cr = RoundEven(h / 2.0);
  const std::int32_t cc = RoundEven(w / 2.0);
  x = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    double radians;
    if (i < kTableIndexMax) {
      x += 1.0f / 4096.0f;
      const double rest = 1.0 - static_cast<double>(x);
      // At i = 4095 the quotient is infinite and the arc tangent is π/2.
      radians = rest == 0.0 ? std::numbers::pi / 2.0 : std::atan(static_cast<double>(x) / rest);
    } else {
      radians = static_cast<double>(numbers::kPi) / 2.0;  // the last entry uses the single π
    }
    // Entry 4096 is round(π·s/2 + 0.5): the product is formed before halving.
    const double columns = i < kTableIndexMax ? radians * s : static_cast<double>(numbers::kPi) * s / 2.0;
    const std::int32_t a = RoundEven(columns + 0.5);
    t.angle[i] = a;
    t.angleFine[i] = RoundEven(columns * 256.0 + 0.5);
    t.rowUpper[i] = std::clamp(cr + a, 0, h - 1);
    t.rowLower[i] = std::clamp(cr - a + 1, 1, h);
    t.colFrontRight[i] = WrapColumn(cc + a, w);
    t.colFrontLeft[i] = WrapColumn(cc - a, w);
    t.colBackRight[i] = WrapColumn(w - a, w);
    t.colBackLeft[i] = WrapColumn(a, w);
  }
  t.columnsByCase.clear();
  for (const auto* table : {&t.colFrontRight, &t.colFrontLeft, &t.colBackLeft, &t.colBackRight})
    t.columnsByCase.insert(t.columnsByCase.end(), table->begin(), table->end());
  t.halfTurnFine = 128 * w;
  t.quarterTurnFine = 64 * w;
}

}  // namespace

void SetFrameSize(FrameBuffer& frame, std::int32_t fw, std::int32_t fh) {
  frame.width = fw;
  frame.height = fh;
  frame.framePixels = fw * fh;
  frame.frameBytes = fw * fh * 4;
  frame.aspect = static_cast<float>(static_cast<double>(fh) / static_cast<double>(fw));
  frame.x0 = -((fw - 1) >> 1);
  frame.x1 = frame.x0 + fw - 1;
  frame.y0 = -(fh >> 1);
  frame.y1 = frame.y0 + fh - 1;
  frame.header = BitmapInfoHeader{};
  frame.header.biWidth = fw;
  frame.header.biHeight = fh;
  frame.header.biSizeImage = static_cast<std::uint32_t>(frame.frameBytes);
}

float verticalHalfFov(const Engine& engine, float fovDegrees) {
  constexpr float kHalfDegToRad = static_cast<float>(std::numbers::pi / 360.0);
  constexpr float kRadToDeg = static_cast<float>(180.0 / std::numbers::pi);
  const double half = std::tan(static_cast<double>(fovDegrees) * kHalfDegToRad);
  return static_cast<float>(std::atan(half * static_cast<double>(engine.frame.aspect)) * kRadToDeg);
}

void PreparePanorama(Engine& engine) {
  PanoramaImage& image = engine.image;
  const EngineProfile& profile = engine.profile;
  engine.prepared = false;
  if (image.pixels == nullptr || image.width < 1 || image.width > kMaxPanoramaWidth || image.height < 2 ||
      std::int64_t{image.width} * image.height >= kMaxPanoramaPixels)
    return;
  const std::int32_t w = image.width;
  const std::int32_t h = image.height;

  std::int32_t fw = profile.fullFrame.width;
  std::int32_t fh = profile.fullFrame.height;
  PixelSize picture = profile.pictureForFullFrame;
  if (h < profile.fullFrame.height && !profile.fullFrameAlways) {
    fh = h;
    fw = std::max(1, RoundEven(static_cast<double>(profile.smallFrameAspect) * h));
    picture = profile.pictureForSmallFrame;
  }
  // The effects read one row and one pixel beyond the frame.
  const std::int64_t needed = std::int64_t{fw} * (fh + 1) + 1;
  if (needed > static_cast<std::int64_t>(engine.frame.block.size())) return;

  EngineTables& t = engine.tables;
  t.columnsPerRadian =
      static_cast<float>(static_cast<double>(w) / (2.0 * static_cast<double>(numbers::kPi)));
  if (profile.resizePictureOnPrepare) {
    engine.picture.width = picture.width;
    engine.picture.height = picture.height;
    engine.host().ResizeVideoWindow(picture.width, picture.height);
  }
  SetFrameSize(engine.frame, fw, fh);
  image.rowStride = 4 * w;
  BuildRatioTables(t, w, h);

  ViewState& view = engine.view;
  view.fovMin = 25.0f;
  float f = profile.fovSearchStart;
  view.fovMax = profile.fovMaxBeforeSearch;

  const float k = static_cast<float>(180.0 * h / w);
  float tiltMax = 90.0f;
  float tiltMin = -90.0f;
  if (k < 90.0f) tiltMax = k;
  if (-k > -90.0f) tiltMin = -k;
  view.tiltMax = tiltMax;
  view.tiltMin = tiltMin;

  // Widest view whose height fits the panorama's coverage. The first test uses
  // the coverage itself, so the search always narrows at least once.
  float v = k;
  bool searched = false;
  while (2.0 * v >= static_cast<double>(tiltMax) - static_cast<double>(tiltMin)) {
    f = f / profile.fovSearchDivisor;
    v = verticalHalfFov(engine, f);
    searched = true;
  }
  if (searched) view.fovMax = f;

  view.fov = f;
  view.tilt = 0.0f;
  view.tiltTarget = 0.0f;
  view.pan = -90.0f;
  view.panTarget = -90.0f;
  // The aspect may have changed with the frame: the motion step recomputes vHalf.
  view.lastFov = 0.0f;
  engine.camera.cachedFov = 0.0f;
  // Another projection stays, and restarts at the view it opens with.
  if (view.projection != kFlat) ChooseProjection(engine, static_cast<Projection>(view.projection.load()));

  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  engine.host().ShowPictureInfo(size, "off", w == std::int64_t{2} * h ? "spherical" : "cylindrical");
  engine.prepared = true;
}

}  // namespace vq
