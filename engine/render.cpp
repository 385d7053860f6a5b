// The render step: camera from pan, tilt and fov; one ray per frame pixel,
// met with the panorama through the ratio tables; nearest or bilinear colour.
//
// Each frame row is worked in chunks and in passes: the divisions of all
// pixels first (plain loops the compiler turns into packed division, exact
// for these ranges, see RatioIndex), then the table reads and the pixel
// writes. The result is the same as working pixel by pixel.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/band_workers.h"
#include "engine/effects.h"
#include "engine/engine.h"
#include "engine/numbers.h"
#include "engine/ratio.h"
#include "engine/simd.h"

namespace vq {
namespace {

using numbers::RoundEven;

// Fields of view beyond this would let ray components outgrow the 2^19 that
// the 32-bit ratio arithmetic allows; none of the view commands reach it.
constexpr float kMaxCameraFov = 150.0f;
constexpr float kMinCameraFov = 0.01f;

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

// Per-chunk values of the passes.
struct ChunkScratch {
  alignas(64) std::int32_t x[kChunk];
  alignas(64) std::int32_t y[kChunk];  // lens rays only: Y varies along a row
  alignas(64) std::int32_t z[kChunk];
  alignas(64) std::int32_t larger[kChunk];    // max(|X|, |Z|)
  alignas(64) std::int32_t hypIndex[kChunk];  // min·4096 / max
  alignas(64) std::int32_t column[kChunk];    // column ratio index
  alignas(64) std::int32_t dist[kChunk];      // horizontal distance D
  alignas(64) std::int32_t row[kChunk];       // |Y|·4096 / (|Y| + D)
  alignas(64) std::int32_t srcColumn[kChunk];
  alignas(64) std::int32_t srcRow[kChunk];
  alignas(64) std::int32_t fx[kChunk];
  alignas(64) std::int32_t fy[kChunk];
};

// The bilinear blend of one pixel, each colour byte k:
//   ((T & ~15)·(255−fy) + (B & ~15)·fy) >> 16, T = fx·P10[k] + (255−fx)·P00[k], B likewise.
// The first weighting of blue and red runs in the two 16-bit halves of one
// word (each result is at most 255·255); the second needs 24 bits, so it runs
// per byte. The fourth byte is 0.
VQ_ALWAYS_INLINE std::uint32_t BlendPixel(std::uint32_t p00, std::uint32_t p10, std::uint32_t p01,
                                          std::uint32_t p11, std::uint32_t fx, std::uint32_t fy) {
  constexpr std::uint32_t kBlueRed = 0x00FF00FFu;
  const std::uint32_t gx = 255 - fx;
  const std::uint32_t gy = 255 - fy;
  const std::uint32_t topBR = fx * (p10 & kBlueRed) + gx * (p00 & kBlueRed);
  const std::uint32_t bottomBR = fx * (p11 & kBlueRed) + gx * (p01 & kBlueRed);
  const std::uint32_t topG = fx * ((p10 >> 8) & 255) + gx * ((p00 >> 8) & 255);
  const std::uint32_t bottomG = fx * ((p11 >> 8) & 255) + gx * ((p01 >> 8) & 255);
  const auto down = [gy, fy](std::uint32_t top, std::uint32_t bottom) {
    return ((top & 0xFFF0u) * gy + (bottom & 0xFFF0u) * fy) >> 16;
  };
  return down(topBR, bottomBR) | (down(topG, bottomG) << 8) | (down(topBR >> 16, bottomBR >> 16) << 16);
}

VQ_ALWAYS_INLINE std::int32_t MinOf(const std::int32_t* v, std::int32_t n) {
  std::int32_t m = INT32_MAX;
  for (std::int32_t j = 0; j < n; ++j) m = std::min(m, v[j]);
  return m;
}

VQ_ALWAYS_INLINE std::int32_t MaxOf(const std::int32_t* v, std::int32_t n) {
  std::int32_t m = INT32_MIN;
  for (std::int32_t j = 0; j < n; ++j) m = std::max(m, v[j]);
  return m;
}

// Lens rays of pixels c0 .. c0 + n − 1 of frame row r: the camera direction
// from the lens tables, turned by the rotation and truncated to integers.
// Plain IEEE single-precision arithmetic (no contraction), so every compiled
// variant gives the same rays.
VQ_ALWAYS_INLINE void LensRays(const LensTables& lens, std::int32_t r, std::int32_t c0, std::int32_t n,
                               ChunkScratch& c) {
  const float* __restrict rot = lens.rotation;
  const float y = static_cast<float>(r) + lens.yOffset;
  const auto turn = [&](std::int32_t j, float dx, float dy, float dz) {
    c.x[j] = static_cast<std::int32_t>(rot[0] * dx + rot[1] * dy + rot[2] * dz);
    c.y[j] = static_cast<std::int32_t>(rot[3] * dx + rot[4] * dy + rot[5] * dz);
    c.z[j] = static_cast<std::int32_t>(rot[6] * dx + rot[7] * dy + rot[8] * dz);
  };
  if (lens.projection == kPannini) {
    const float* __restrict side = lens.columnSide.data() + c0;
    const float* __restrict forward = lens.columnForward.data() + c0;
    const float* __restrict height = lens.columnHeight.data() + c0;
    VQ_IVDEP
    for (std::int32_t j = 0; j < n; ++j) {
      const float q = y * height[j];
      const float unit = 1.0f / std::sqrt(1.0f + q * q);
      turn(j, side[j] * unit, q * unit, forward[j] * unit);
    }
  } else {
    const float* __restrict side = lens.radialSide.data();
    const float* __restrict forward = lens.radialForward.data();
    const float yy = y * y;
    const float x0 = static_cast<float>(c0) + lens.xOffset;
    VQ_IVDEP
    for (std::int32_t j = 0; j < n; ++j) {
      const float x = x0 + static_cast<float>(j);
      const auto i = static_cast<std::int32_t>(std::sqrt(x * x + yy) * kLensRadialDensity + 0.5f);
      const float g = side[i];
      turn(j, x * g, y * g, forward[i]);
    }
  }
}

// Frame rows rowBegin .. rowEnd − 1, chunk by chunk and pass by pass. Pixel (c, r) has the ray
// X = m0·(x0+1+c) + m1·(y0+1+r) + m2 (Y and Z likewise), the values the
// renderers' running sums reach; with kLens, the ray of LensRays instead, and
// Y then varies along the row. Inlined into each instruction-set wrapper
// below, so every loop is compiled for that wrapper's target.
template <bool kNearest, bool kLens>
VQ_ALWAYS_INLINE void RenderFrame(Engine& engine, std::int32_t rowBegin, std::int32_t rowEnd) {
  const FrameBuffer& f = engine.frame;
  const EngineTables& t = engine.tables;
  const std::int32_t* m = engine.camera.m;
  const std::int32_t w = engine.image.width;
  // Nothing the passes read aliases the frame they write.
  const std::uint32_t* __restrict src = engine.image.pixels;
  const std::int32_t* __restrict hyp = t.hyp.data();
  const std::int32_t* __restrict fine = t.angleFine.data();
  const std::int32_t* __restrict columns = t.columnsByCase.data();
  const std::int32_t* __restrict rowsUp = t.rowUpper.data();
  const std::int32_t* __restrict rowsDown = t.rowLower.data();
  const std::int32_t half = t.halfTurnFine;
  const std::int32_t quarter = t.quarterTurnFine;
  const std::int32_t sideRight = 3 * (w >> 2);
  const std::int32_t sideLeft = w >> 2;
  const std::int32_t cx = w >> 1;
  const std::int32_t cy = (engine.image.height - 1) >> 1;
  const std::int32_t colMax = w - 1;
  const std::int32_t rowMax = engine.image.height - 2;

  ChunkScratch c;
  // A picture made on demand is asked for the rows of each chunk before they are read.
  PanoramaRows* const rowSource = engine.image.rows;
  std::uint32_t* __restrict frame = engine.frame.block.data();
  // The lens works in strips of 128 columns, top to bottom: the rows of a
  // strip meet neighbouring parts of the panorama, which a wide view's
  // frame-wide rows do not (they sweep across the whole picture). Narrower
  // strips cost more in loop overhead than they save in cache misses.
  const std::int32_t stripWidth = kLens ? kChunk / 2 : f.width;
  for (std::int32_t strip = 0; strip < f.width; strip += stripWidth) {
    const std::int32_t stripEnd = std::min(f.width, strip + stripWidth);
    std::int32_t xr = m[1] * (f.y0 + rowBegin) + m[2];
    std::int32_t yr = m[4] * (f.y0 + rowBegin) + m[5];
    std::int32_t zr = m[7] * (f.y0 + rowBegin) + m[8];
    for (std::int32_t r = rowBegin; r < rowEnd; ++r) {
      xr += m[1];
      yr += m[4];
      zr += m[7];
      const std::int32_t y = yr;
      const std::int32_t v = y < 0 ? -y : y;
      const std::int32_t v4096 = v * 4096;
      const std::int32_t* __restrict rows = y >= 0 ? t.rowUpper.data() : t.rowLower.data();
      for (std::int32_t c0 = strip; c0 < stripEnd; c0 += kChunk) {
        const std::int32_t n = std::min(kChunk, stripEnd - c0);
        const std::int32_t xs = m[0] * (f.x0 + 1 + c0) + xr;
        const std::int32_t zs = m[6] * (f.x0 + 1 + c0) + zr;
        std::uint32_t* __restrict out = frame + static_cast<std::ptrdiff_t>(r) * f.width + c0;
        if constexpr (kLens) LensRays(engine.lens, r, c0, n, c);

        // Divisions: hypotenuse index and column angle index.
        for (std::int32_t j = 0; j < n; ++j) {
          const std::int32_t x = kLens ? c.x[j] : xs + j * m[0];
          const std::int32_t z = kLens ? c.z[j] : zs + j * m[6];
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
            // idx(s, l) from the far side when |X| is the larger: 4096 − idx(Z, X).
            const std::int32_t q = RatioIndex(s * 4096, ab);
            c.column[j] = a > b ? kTableIndexMax - q : q;
          } else {
            c.column[j] = RatioIndex(a * 4096, ab);
          }
        }
        // Horizontal distance D = hyp(l, s); the product can pass 2^31.
        for (std::int32_t j = 0; j < n; ++j)
          c.dist[j] = static_cast<std::int32_t>(
              (static_cast<std::uint32_t>(hyp[c.hypIndex[j]]) * static_cast<std::uint32_t>(c.larger[j])) >> 12);
        // Elevation index idx(|Y|, D).
        if constexpr (kLens) {
          for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t yj = c.y[j];
            const std::int32_t vj = yj < 0 ? -yj : yj;
            const std::int32_t den = vj + c.dist[j];
            c.row[j] = RatioIndex(vj * 4096, den > 0 ? den : 1);
          }
        } else {
          for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t den = v + c.dist[j];
            c.row[j] = RatioIndex(v4096, den > 0 ? den : 1);
          }
        }

        // The per-pixel choices below are written with sign masks (all ones
        // for a negative value) so that they compile to selects, not branches.
        if constexpr (kNearest) {
          VQ_IVDEP
          for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t x = c.x[j];
            const std::int32_t z = c.z[j];
            const std::int32_t xNeg = x >> 31, xPos = -x >> 31, zNeg = z >> 31, zPos = -z >> 31;
            // Case: 0 front right, 1 front left, 2 back left, 3 back right.
            const std::int32_t which = (zPos & (1 + xPos)) | (~zPos & (3 + xNeg));
            const std::int32_t fromTable = columns[which * (kTableIndexMax + 1) + c.column[j]];
            const std::int32_t side = (xPos & sideRight) | (~xPos & sideLeft);  // Z = 0
            const std::int32_t zNonZero = zPos | zNeg;
            const std::int32_t col = (zNonZero & fromTable) | (~zNonZero & side);
            std::int32_t srcRow;
            if constexpr (kLens) {
              const std::int32_t below = c.y[j] >> 31;
              srcRow = (~below & rowsUp[c.row[j]]) | (below & rowsDown[c.row[j]]);
            } else {
              srcRow = rows[c.row[j]];
            }
            c.srcColumn[j] = srcRow * w + col;
          }
          if (rowSource) rowSource->Need(MinOf(c.srcColumn, n) / w, MaxOf(c.srcColumn, n) / w);
          VQ_IVDEP
          for (std::int32_t j = 0; j < n; ++j) out[j] = src[c.srcColumn[j]];
        } else {
          // FineAtan2(X, Z) and FineAtan2(Y, D) from the indices above; a
          // negation is (v ^ m) − m with m all ones.
          const std::int32_t rowFlip = y <= 0 ? -1 : 0;
          VQ_IVDEP
          for (std::int32_t j = 0; j < n; ++j) {
            const std::int32_t x = c.x[j];
            const std::int32_t z = c.z[j];
            const std::int32_t yFlip = kLens ? (c.y[j] - 1) >> 31 : rowFlip;
            const std::int32_t xNeg = x >> 31, xPos = -x >> 31, zNeg = z >> 31, zPos = -z >> 31;
            const std::int32_t dPos = -c.dist[j] >> 31;
            const std::int32_t at = fine[c.column[j]];
            const std::int32_t up = fine[c.row[j]];
            const std::int32_t turn = (zPos & at) | (zNeg & (half - at)) | (~(zPos | zNeg) & quarter);
            const std::int32_t xFlip = (~zNeg & ~xPos) | (zNeg & xNeg);  // Z >= 0 ? X <= 0 : X < 0
            const std::int32_t theta = (turn ^ xFlip) - xFlip;
            const std::int32_t phi = (((dPos & up) | (~dPos & quarter)) ^ yFlip) - yFlip;
            c.srcColumn[j] = cx + (theta >> 8);
            c.srcRow[j] = cy + (phi >> 8);
            c.fx[j] = theta & 255;
            c.fy[j] = phi & 255;
          }
          if (rowSource) {
            // The rows of the squares that are blended: a lens row past the
            // top or bottom is the edge row, a flat view's square outside
            // the picture is not read.
            std::int32_t lo = INT32_MAX, hi = -1;
            for (std::int32_t j = 0; j < n; ++j) {
              const std::int32_t row = c.srcRow[j];
              if constexpr (kLens) {
                const std::int32_t inRow = std::clamp(row, 0, rowMax);
                lo = std::min(lo, inRow);
                hi = std::max(hi, inRow);
              } else {
                const std::int32_t col = c.srcColumn[j];
                const bool outside = (col | (colMax - col) | row | (rowMax - row)) < 0;
                lo = std::min(lo, outside ? INT32_MAX : row);
                hi = std::max(hi, outside ? -1 : row);
              }
            }
            if (lo <= hi) rowSource->Need(lo, hi + 1);
          }
          if constexpr (kLens) {
            // The lens sees every direction: a column past either end wraps
            // round, and a row past the top or bottom repeats the edge row, so
            // every pixel is written (as the nearest renderer clamps its rows).
            VQ_IVDEP
            for (std::int32_t j = 0; j < n; ++j) {
              std::int32_t col = c.srcColumn[j];
              col += (col >> 31) & w;
              col -= ((colMax - col) >> 31) & w;
              const std::int32_t row = c.srcRow[j];
              const std::int32_t low = row >> 31, high = (rowMax - row) >> 31;
              const std::int32_t inRow = (row & ~low & ~high) | (rowMax & high);
              const auto fy = static_cast<std::uint32_t>((c.fy[j] & ~low & ~high) | (255 & high));
              const std::int32_t lastColumn = (colMax - col - 1) >> 31;  // col == W - 1
              const auto index = static_cast<std::uint32_t>(inRow) * static_cast<std::uint32_t>(w) +
                                 static_cast<std::uint32_t>(col);
              const auto at = static_cast<std::int32_t>(index);
              const std::int32_t right = at + ((lastColumn & -col) | (~lastColumn & 1));
              const std::uint32_t p00 = src[at], p10 = src[right], p01 = src[at + w], p11 = src[right + w];
              out[j] = BlendPixel(p00, p10, p01, p11, static_cast<std::uint32_t>(c.fx[j]), fy);
            }
          } else {
            // Fetch and blend; pixels whose square leaves the picture keep their
            // value (and read from pixel 0 instead, harmlessly).
            VQ_IVDEP
            for (std::int32_t j = 0; j < n; ++j) {
              const std::int32_t col = c.srcColumn[j];
              const std::int32_t row = c.srcRow[j];
              const std::int32_t outside = (col | (colMax - col) | row | (rowMax - row)) >> 31;
              const std::int32_t lastColumn = ~outside & ((colMax - col - 1) >> 31);  // col == W - 1
              const auto index = static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(w) +
                                 static_cast<std::uint32_t>(col);
              const std::int32_t at = static_cast<std::int32_t>(index) & ~outside;
              // The seam wraps; the stand-in square of an outside pixel is pixel 0 alone.
              const std::int32_t right = at + ((lastColumn & -col) | (~lastColumn & ~outside & 1));
              const std::uint32_t p00 = src[at], p10 = src[right], p01 = src[at + w], p11 = src[right + w];
              const auto fx = static_cast<std::uint32_t>(c.fx[j]);
              const auto fy = static_cast<std::uint32_t>(c.fy[j]);
              const std::uint32_t blended = BlendPixel(p00, p10, p01, p11, fx, fy);
              const auto keep = static_cast<std::uint32_t>(outside);
              out[j] = (blended & ~keep) | (out[j] & keep);
            }
          }
        }
      }
    }
  }
}

// Which of the four frame loops: nearest or bilinear, flat camera or lens.
template <bool kNearest>
VQ_ALWAYS_INLINE void RenderFrameFor(Engine& engine, bool lens, std::int32_t rowBegin, std::int32_t rowEnd) {
  if (lens) RenderFrame<kNearest, true>(engine, rowBegin, rowEnd);
  else RenderFrame<kNearest, false>(engine, rowBegin, rowEnd);
}

void RenderFrameGeneric(Engine& engine, bool nearest, bool lens, std::int32_t rowBegin, std::int32_t rowEnd) {
  if (nearest) RenderFrameFor<true>(engine, lens, rowBegin, rowEnd);
  else RenderFrameFor<false>(engine, lens, rowBegin, rowEnd);
}

#if defined(VQ_HAVE_AVX2_PATH)
// The same code compiled for AVX2: the table reads and pixel fetches become gathers.
VQ_TARGET_AVX2 void RenderFrameAvx2(Engine& engine, bool nearest, bool lens, std::int32_t rowBegin,
                                    std::int32_t rowEnd) {
  if (nearest) RenderFrameFor<true>(engine, lens, rowBegin, rowEnd);
  else RenderFrameFor<false>(engine, lens, rowBegin, rowEnd);
}
#endif

// Bands of frame rows on the render threads. Each band writes only its own
// rows and works them as the whole frame would, so the frame is the same for
// any number of bands and threads.
void RenderFrameDispatch(Engine& engine, bool nearest) {
  if (!engine.prepared) return;  // no tables, no picture
  // The lens is what UpdateCamera last built, whatever the view says now.
  const bool lens = engine.lens.projection != kFlat;
#if defined(VQ_HAVE_AVX2_PATH)
  const bool avx2 = UseAvx2Path();
#endif
  BandWorkers& workers = RenderWorkers(engine);
  const std::int32_t height = engine.frame.height;
  const int parts = PartsFor(workers, height);
  workers.Run(parts, [&](int part) {
    const std::int32_t begin = BandStart(height, part, parts);
    const std::int32_t end = BandStart(height, part + 1, parts);
    if (begin >= end) return;
#if defined(VQ_HAVE_AVX2_PATH)
    if (avx2) return RenderFrameAvx2(engine, nearest, lens, begin, end);
#endif
    RenderFrameGeneric(engine, nearest, lens, begin, end);
  });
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
  if (engine.view.projection != kFlat) return UpdateLens(engine);
  engine.lens.projection = kFlat;  // the renderers take the flat camera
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

void RenderNearest(Engine& engine) { RenderFrameDispatch(engine, true); }

void RenderBilinear(Engine& engine) { RenderFrameDispatch(engine, false); }

namespace {

// Renderer by quality, then the effects, on the frame the engine holds.
void RenderWithEffects(Engine& engine) {
  const ViewState& view = engine.view;
  const std::int32_t quality = view.quality;
  if (quality == kDraft || (quality == kMixed && view.moving))
    RenderNearest(engine);
  else
    RenderBilinear(engine);
  ApplyEffects(engine);
}

// Puts the sharp frame, with its camera, lens and work buffer, in the place
// of the specified one (and back): the renderers and effects then work on it
// unchanged. Swapping moves no pixels and allocates nothing.
void SwapScreenFrame(Engine& engine) {
  std::swap(engine.frame, engine.screen.frame);
  std::swap(engine.work, engine.screen.work);
  std::swap(engine.camera, engine.screen.camera);
  std::swap(engine.lens, engine.screen.lens);
}

}  // namespace

void RenderStep(Engine& engine) {
  if (!engine.prepared) return;
  EngineHost& host = engine.host();
  ViewState& view = engine.view;
  const bool raise = engine.profile.raisePriorityWhileRendering;
  if (raise) host.SetRenderPriority(true);

  // The specified frame unless the screen shows the sharp one and nobody
  // else takes the specified frame.
  const bool sharp = PrepareScreenFrame(engine);
  const bool specified = !sharp || engine.screen.specifiedToo.load();
  if (specified) UpdateCamera(engine);
  if (!view.frozen) host.ShowFrameNumber(view.frameNumber);
  if (!view.renderSuppressed) {
    if (specified) RenderWithEffects(engine);
    if (sharp) {
      SwapScreenFrame(engine);
      UpdateCamera(engine);
      RenderWithEffects(engine);
      SwapScreenFrame(engine);
    }
    // The motion step keeps to the specified frame's shape; the host draws ShownFrame.
    Present(engine);
  }

  if (raise) host.SetRenderPriority(false);
  host.DispatchPendingMessage();
}

}  // namespace vq
