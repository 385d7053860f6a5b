// The render step: camera from pan, tilt and fov; one ray per frame pixel,
// met with the panorama through the ratio tables; nearest or bilinear colour.
//
// Each frame row is worked in chunks and in passes: the divisions of all
// pixels first (plain loops the compiler turns into packed double division,
// exact for these ranges, see RatioIndex), then the table reads and the pixel
// writes. The result is the same as working pixel by pixel.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/numbers.h"

namespace vq {
namespace {

using numbers::RoundEven;

// Fields of view beyond this would let ray components outgrow the 2^19 that
// the 32-bit ratio arithmetic allows; none of the view commands reach it.
constexpr float kMaxCameraFov = 150.0f;
constexpr float kMinCameraFov = 0.01f;

// (num / den) truncated, for 0 <= num < 2^31 and 0 < den < 2^31 whose quotient
// is at most 4096: the double quotient is correctly rounded and lies at least
// 1/den below the next integer, far more than its rounding error, so the
// truncation equals integer division. Written so it vectorises.
inline std::int32_t RatioIndex(std::int32_t num, std::int32_t den) {
  return static_cast<std::int32_t>(static_cast<double>(num) / static_cast<double>(den));
}

// Table index of an angle in hundredths of a degree, kept inside the tables.
std::int32_t AngleIndex(float degrees) {
  double v = 100.0 * static_cast<double>(degrees);
  if (!(std::fabs(v) <= kSinTableHalf)) v = std::isfinite(v) ? std::remainder(v, 36000.0) : 0.0;
  return RoundEven(v);
}

double Radians(float degrees) {
  return std::isfinite(degrees) ? static_cast<double>(degrees) * numbers::kDegToRad : 0.0;
}

constexpr std::int32_t kChunk = 256;

// Per-chunk values of the division passes.
struct ChunkScratch {
  alignas(64) std::int32_t x[kChunk];
  alignas(64) std::int32_t z[kChunk];
  alignas(64) std::int32_t larger[kChunk];   // max(|X|, |Z|)
  alignas(64) std::int32_t hypIndex[kChunk];  // min·4096 / max
  alignas(64) std::int32_t column[kChunk];    // column ratio index
  alignas(64) std::int32_t dist[kChunk];      // horizontal distance D
  alignas(64) std::int32_t row[kChunk];       // |Y|·4096 / (|Y| + D)
};

// Division passes for `n` pixels whose first ray is (xs, Y, zs). kNearest
// selects the column index of the nearest renderer (the angle from the larger
// component's side when |X| > |Z|), else idx(|X|, |Z|).
template <bool kNearest>
void RayRatios(const EngineTables& t, std::int32_t xs, std::int32_t zs, std::int32_t m0,
               std::int32_t m6, std::int32_t v, std::int32_t n, ChunkScratch& c) {
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int32_t x = xs + j * m0;
    const std::int32_t z = zs + j * m6;
    const std::int32_t a = x < 0 ? -x : x;
    const std::int32_t b = z < 0 ? -z : z;
    const std::int32_t l = a > b ? a : b;
    const std::int32_t s = a > b ? b : a;
    c.x[j] = x;
    c.z[j] = z;
    c.larger[j] = l;
    c.hypIndex[j] = RatioIndex(s * 4096, l > 0 ? l : 1);
    const std::int32_t ab = a + b > 0 ? a + b : 1;
    if constexpr (kNearest) {
      // idx(s, l) taken from the far side when |X| is the larger: 4096 − idx(Z, X).
      const std::int32_t q = RatioIndex(s * 4096, ab);
      c.column[j] = a > b ? kTableIndexMax - q : q;
    } else {
      c.column[j] = RatioIndex(a * 4096, ab);
    }
  }
  const std::int32_t* hyp = t.hyp.data();
  for (std::int32_t j = 0; j < n; ++j)
    c.dist[j] = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(hyp[c.hypIndex[j]]) * static_cast<std::uint32_t>(c.larger[j])) >> 12);
  const std::int32_t v4096 = v * 4096;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int32_t den = v + c.dist[j];
    c.row[j] = RatioIndex(v4096, den > 0 ? den : 1);
  }
}

// Walks the frame rows and chunks with the incremental ray of the renderers:
// pixel (c, r) has X = m0·(x0+1+c) + m1·(y0+1+r) + m2, and so on.
template <bool kNearest, typename PixelFn>
void ForEachChunk(Engine& engine, PixelFn&& pixels) {
  const FrameBuffer& f = engine.frame;
  const std::int32_t* m = engine.camera.m;
  std::int32_t xr = m[1] * f.y0 + m[2];
  std::int32_t yr = m[4] * f.y0 + m[5];
  std::int32_t zr = m[7] * f.y0 + m[8];
  ChunkScratch scratch;
  std::uint32_t* out = engine.frame.block.data();
  for (std::int32_t r = 0; r < f.height; ++r) {
    xr += m[1];
    yr += m[4];
    zr += m[7];
    const std::int32_t y = yr;
    const std::int32_t v = y < 0 ? -y : y;
    for (std::int32_t c0 = 0; c0 < f.width; c0 += kChunk) {
      const std::int32_t n = std::min(kChunk, f.width - c0);
      const std::int32_t xs = m[0] * (f.x0 + 1 + c0) + xr;
      const std::int32_t zs = m[6] * (f.x0 + 1 + c0) + zr;
      RayRatios<kNearest>(engine.tables, xs, zs, m[0], m[6], v, n, scratch);
      pixels(y, scratch, n, out + static_cast<std::ptrdiff_t>(r) * f.width + c0);
    }
  }
}

// The colour bytes of four pixels blended, each byte k:
//   ((T & ~15)·(255−fy) + (B & ~15)·fy) >> 16, T = fx·P10[k] + (255−fx)·P00[k], B likewise.
// Blue and red travel together in two lanes of one word (a fx-weighted pair
// fits 16 bits; the fy-weighted sum fits 24, so the second pass uses 32-bit
// lanes of a 64-bit word); green goes alone. The fourth byte is 0.
inline std::uint32_t Blend(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01, std::uint32_t p11,
                           std::uint32_t fx, std::uint32_t fy) {
  constexpr std::uint32_t kBlueRed = 0x00FF00FFu;
  const std::uint32_t gx = 255 - fx;
  const std::uint32_t gy = 255 - fy;
  const std::uint32_t topBR = fx * (p10 & kBlueRed) + gx * (p00 & kBlueRed);
  const std::uint32_t bottomBR = fx * (p11 & kBlueRed) + gx * (p01 & kBlueRed);
  const auto spread = [](std::uint32_t pair) {
    return static_cast<std::uint64_t>(pair & 0xFFF0u) | (static_cast<std::uint64_t>(pair & 0xFFF00000u) << 16);
  };
  const std::uint64_t br = spread(topBR) * gy + spread(bottomBR) * fy;
  const std::uint32_t topG = fx * ((p10 >> 8) & 255) + gx * ((p00 >> 8) & 255);
  const std::uint32_t bottomG = fx * ((p11 >> 8) & 255) + gx * ((p01 >> 8) & 255);
  const std::uint32_t g = ((topG & ~15u) * gy + (bottomG & ~15u) * fy) >> 16;
  return static_cast<std::uint32_t>((br >> 16) & 255) | (g << 8) | (static_cast<std::uint32_t>((br >> 48) & 255) << 16);
}

}  // namespace

std::int32_t FineAtan2(const EngineTables& t, std::int32_t a, std::int32_t b) {
  const auto idx = [](std::int32_t p, std::int32_t q) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(p) * 4096u) / static_cast<std::uint32_t>(p + q));
  };
  if (b > 0) return a > 0 ? t.angleFine[idx(a, b)] : -t.angleFine[idx(-a, b)];
  if (b == 0) return a > 0 ? t.quarterTurnFine : -t.quarterTurnFine;
  return a < 0 ? t.angleFine[idx(-a, -b)] - t.halfTurnFine : t.halfTurnFine - t.angleFine[idx(a, -b)];
}

void UpdateCamera(Engine& engine) {
  CameraCache& cam = engine.camera;
  float fov = engine.view.fov;
  if (!(fov >= kMinCameraFov)) fov = kMinCameraFov;  // also NaN
  if (fov > kMaxCameraFov) fov = kMaxCameraFov;
  if (engine.profile.cameraEveryStep || fov != cam.cachedFov) {
    cam.cachedFov = fov;
    cam.fovRad = static_cast<float>(static_cast<double>(fov) * numbers::kDegToRad);
    cam.focal = static_cast<float>(engine.frame.width / (2.0 * std::tan(static_cast<double>(cam.fovRad) / 2.0)));
    cam.scale = cam.fovRad > 0.3f ? static_cast<float>(131072.0 / cam.fovRad) : 436906.65625f;
  }

  const float tilt = engine.view.tilt;
  const float pan = engine.view.pan;
  double c1, s1, c2, s2;
  if (engine.profile.directSinCos) {
    c1 = static_cast<float>(std::cos(Radians(tilt)));
    s1 = static_cast<float>(std::sin(Radians(tilt)));
    c2 = static_cast<float>(std::cos(Radians(pan)));
    s2 = static_cast<float>(std::sin(Radians(pan)));
  } else {
    const auto it = static_cast<std::size_t>(AngleIndex(tilt) + kSinTableHalf);
    const auto ip = static_cast<std::size_t>(AngleIndex(pan) + kSinTableHalf);
    c1 = engine.tables.cos[it];
    s1 = engine.tables.sin[it];
    c2 = engine.tables.cos[ip];
    s2 = engine.tables.sin[ip];
  }

  // M = B·A (pan about the vertical axis after tilt about the horizontal one),
  // single-precision entries; then its first two columns over focal.
  float mat[9] = {
      static_cast<float>(c2), static_cast<float>(s2 * s1), static_cast<float>(s2 * c1),
      0.0f, static_cast<float>(c1), static_cast<float>(-s1),
      static_cast<float>(-s2), static_cast<float>(c2 * s1), static_cast<float>(c2 * c1),
  };
  const double focal = cam.focal;
  for (int row = 0; row < 3; ++row) {
    mat[row * 3] = static_cast<float>(mat[row * 3] / focal);
    mat[row * 3 + 1] = static_cast<float>(mat[row * 3 + 1] / focal);
  }
  for (int k = 0; k < 9; ++k)
    cam.m[k] = RoundEven(static_cast<double>(mat[k]) * static_cast<double>(cam.scale) + 0.5);
}

void RenderNearest(Engine& engine) {
  const EngineTables& t = engine.tables;
  const std::int32_t w = engine.image.width;
  const std::uint32_t* src = engine.image.pixels;
  const std::int32_t sideRight = 3 * (w >> 2);
  const std::int32_t sideLeft = w >> 2;
  ForEachChunk<true>(engine, [&](std::int32_t y, const ChunkScratch& c, std::int32_t n, std::uint32_t* out) {
    const std::int32_t* rows = y >= 0 ? t.rowUpper.data() : t.rowLower.data();
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int32_t x = c.x[j];
      const std::int32_t z = c.z[j];
      std::int32_t col;
      if (z > 0)
        col = (x > 0 ? t.colFrontRight : t.colFrontLeft)[static_cast<std::size_t>(c.column[j])];
      else if (z < 0)
        col = (x < 0 ? t.colBackLeft : t.colBackRight)[static_cast<std::size_t>(c.column[j])];
      else
        col = x > 0 ? sideRight : sideLeft;
      out[j] = src[static_cast<std::ptrdiff_t>(rows[c.row[j]]) * w + col];
    }
  });
}

void RenderBilinear(Engine& engine) {
  const EngineTables& t = engine.tables;
  const std::int32_t w = engine.image.width;
  const std::uint32_t* src = engine.image.pixels;
  const std::int32_t cx = w >> 1;
  const std::int32_t cy = (engine.image.height - 1) >> 1;
  const auto colMax = static_cast<std::uint32_t>(w - 1);
  const auto rowMax = static_cast<std::uint32_t>(engine.image.height - 2);
  const std::int32_t* fine = t.angleFine.data();
  const std::int32_t half = t.halfTurnFine;
  const std::int32_t quarter = t.quarterTurnFine;
  ForEachChunk<false>(engine, [&](std::int32_t y, const ChunkScratch& c, std::int32_t n, std::uint32_t* out) {
    for (std::int32_t j = 0; j < n; ++j) {
      const std::int32_t x = c.x[j];
      const std::int32_t z = c.z[j];
      // FineAtan2(X, Z) and FineAtan2(Y, D) from the ratio indices of the passes.
      const std::int32_t at = fine[c.column[j]];
      std::int32_t theta = z > 0 ? at : (z < 0 ? half - at : quarter);
      if (z >= 0 ? x <= 0 : x < 0) theta = -theta;
      std::int32_t phi = c.dist[j] > 0 ? fine[c.row[j]] : quarter;
      if (y <= 0) phi = -phi;

      const auto col = static_cast<std::uint32_t>(cx + (theta >> 8));
      const auto row = static_cast<std::uint32_t>(cy + (phi >> 8));
      if (col > colMax || row > rowMax) continue;  // negatives wrap above the limits
      const std::uint32_t* top = src + static_cast<std::ptrdiff_t>(row) * w;
      const std::uint32_t* bottom = top + w;
      const std::uint32_t right = col == colMax ? 0 : col + 1;
      out[j] = Blend(top[col], top[right], bottom[col], bottom[right], static_cast<std::uint32_t>(theta & 255),
                     static_cast<std::uint32_t>(phi & 255));
    }
  });
}

void RenderStep(Engine& engine) {
  if (!engine.prepared) return;
  EngineHost& host = engine.host();
  ViewState& view = engine.view;
  const bool raise = engine.profile.raisePriorityWhileRendering;
  if (raise) host.SetRenderPriority(true);

  UpdateCamera(engine);
  if (!view.frozen) host.ShowFrameNumber(view.frameNumber);
  if (!view.renderSuppressed) {
    const std::int32_t quality = view.quality;
    if (quality == kDraft || (quality == kMixed && view.moving))
      RenderNearest(engine);
    else
      RenderBilinear(engine);
    ApplyEffects(engine);
    Present(engine);
  }

  if (raise) host.SetRenderPriority(false);
  host.DispatchPendingMessage();
}

}  // namespace vq
