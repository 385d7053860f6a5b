/*
 * Checks the ring unwrap against a reference written pixel by pixel from its formula: the fast and
 * the portable Unwrap must match it bit for bit, CutFromFrame must copy the cut area turned by
 * half a turn, pixels without a full 4 × 4 neighbourhood stay black, cubic overshoot is clamped,
 * and sharpening leaves flat areas alone. PrepareRingUnwrap builds the state the tests share:
 * geometry, cut buffer, tap plan and unwrap buffer. A last test unwraps coloured sectors into
 * vertical bands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "converter/ring_geometry.h"
#include "converter/unwrap.h"

namespace {

using vq::ConversionGeometry;
using vq::RingGeometry;

// Channel 0 is blue, 1 green, 2 red, 3 the top byte.
std::uint8_t Byte(std::uint32_t px, int ch) { return static_cast<std::uint8_t>(px >> (8 * ch)); }

// The unwrap computed pixel by pixel, straight from its definition: a sine and
// a cosine per pixel, the cubic weights written out, sums left to right.
struct ReferencePixel {
  bool mapped = false;
  std::array<float, 3> sum{};  // blue, green, red before rounding and clamping
};

// Cubic weights for the four taps at −1, 0, +1 and +2 from the nearest pixel, with t the fraction
// in [−0.5, 0.5]. They sum to 1 up to the rounding of the sixths and thirds; at t = 0 they are 0,
// 1, 0, 0, so the nearest pixel is taken as it is.
std::array<float, 4> Weights(float t) {
  return {((-0.16667f * t + 0.5f) * t - 0.33333f) * t, ((0.5f * t - 1.0f) * t - 0.5f) * t + 1.0f,
          ((1.0f - t) * t * 0.5f + 1.0f) * t, (t * t - 1.0f) * t * 0.16667f};
}

std::vector<ReferencePixel> ReferenceSums(const std::vector<std::uint32_t>& cut,
                                          const ConversionGeometry& g) {
  std::vector<ReferencePixel> out(static_cast<std::size_t>(g.n) * g.outW);
  // For the default 600 × 440 ring n = 190, so h = 94; with outW = 478 the panorama's middle xo is
  // 238.5.
  const int h = (g.n - 2) / 2;
  const float xo = static_cast<float>(g.outW) / 2.0f - 0.5f;
  const float yo = static_cast<float>(g.n) / 2.0f - 0.5f;
  const float cx = static_cast<float>(g.cutW) / 2.0f - 0.5f;
  const float cy = static_cast<float>(g.cutH) / 2.0f - 0.5f;
  for (int y = 0; y < g.n; ++y) {
    for (int x = 0; x < g.outW; ++x) {
      const float dx = static_cast<float>(x) - xo, dy = static_cast<float>(y) - yo;
      const float theta = g.k * (static_cast<float>(h) + dx);
      const float rho = static_cast<float>(h) + dy;
      // The column gives the angle θ and the row the radius ρ from the cut centre; θ = 0 points
      // along increasing v.
      const float u = cx + std::sin(theta) * rho;
      const float v = cy + std::cos(theta) * rho;
      // nearbyint rounds to nearest in the default mode, so u − iu lies in [−0.5, 0.5].
      const int iu = static_cast<int>(std::nearbyint(u));
      const int iv = static_cast<int>(std::nearbyint(v));
      // Skipped unless the 4 × 4 window from (iu − 1, iv − 1) lies inside the cut: iu − 1 ≥ 0 and
      // iu + 2 ≤ cutW − 1, and likewise down.
      if (iu - 1 < 0 || iv - 1 < 0 || iu - 1 > g.cutW - 4 || iv - 1 > g.cutH - 4) continue;
      const auto wx = Weights(u - static_cast<float>(iu));
      const auto wy = Weights(v - static_cast<float>(iv));
      ReferencePixel& p = out[static_cast<std::size_t>(y) * g.outW + x];
      p.mapped = true;
      for (int ch = 0; ch < 3; ++ch) {
        float s[4];
        for (int r = 0; r < 4; ++r) {
          const std::uint32_t* row = &cut[static_cast<std::size_t>(iv - 1 + r) * g.cutW + (iu - 1)];
          // Sums run left to right in a fixed order; bit equality is required, and float additions
          // in another order can round differently.
          s[r] = wx[0] * Byte(row[0], ch) + wx[1] * Byte(row[1], ch) + wx[2] * Byte(row[2], ch) +
                 wx[3] * Byte(row[3], ch);
        }
        p.sum[ch] = wy[0] * s[0] + wy[1] * s[1] + wy[2] * s[2] + wy[3] * s[3];
      }
    }
  }
  return out;
}

void ReferenceUnwrap(const std::vector<std::uint32_t>& cut, const ConversionGeometry& g,
                     std::vector<std::uint32_t>& unwrap) {
  const auto sums = ReferenceSums(cut, g);
  for (std::size_t i = 0; i < sums.size(); ++i) {
    if (!sums[i].mapped) continue;
    // Only the three colour bytes are written; the destination's top byte is kept and unmapped
    // pixels are left as they were.
    std::uint32_t px = unwrap[i] & 0xFF000000u;
    for (int ch = 0; ch < 3; ++ch)
      px |= static_cast<std::uint32_t>(std::clamp(std::nearbyint(sums[i].sum[ch]), 0.0f, 255.0f))
            << (8 * ch);
    unwrap[i] = px;
  }
}

// A refused preparation fails the current test but still returns the state as it is.
vq::RingUnwrap Prepare(const RingGeometry& ring, int srcW, int srcH) {
  vq::RingUnwrap state;
  std::string error;
  EXPECT_TRUE(vq::PrepareRingUnwrap(ring, srcW, srcH, state, error)) << error;
  return state;
}

TEST(Unwrap, MatchesThePixelByPixelDefinitionBitForBit) {
  struct Case {
    const char* what;
    RingGeometry ring;
    int srcW, srcH;
  };
  const Case cases[] = {
      {"600x440 defaults", vq::DefaultRingGeometry(), 600, 440},
      {"640x480 defaults", vq::DefaultRingGeometry(), 640, 480},
      {"small odd sizes", {13, 9, 211, 187, 17}, 97, 61},
      {"tall thin cut", {200, 10, 60, 420, 2}, 600, 440},
  };
  // Fixed seed, so a failure reproduces.
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vq::RingUnwrap state = Prepare(c.ring, c.srcW, c.srcH);
    const ConversionGeometry& g = state.geometry;
    // Random cut pixels cover every channel value, including a top byte that must not reach the
    // output.
    for (auto& px : state.cut) px = rng();
    // Pixels the unwrap leaves alone must keep whatever they held.
    std::vector<std::uint32_t> fast(static_cast<std::size_t>(g.n) * g.outW);
    for (auto& px : fast) px = rng();
    std::vector<std::uint32_t> expected = fast;
    std::vector<std::uint32_t> portable = fast;

    vq::Unwrap(state.plan, state.cut.data(), fast.data());
    vq::UnwrapPortable(state.plan, state.cut.data(), portable.data());
    ReferenceUnwrap(state.cut, g, expected);
    ASSERT_EQ(fast, expected);
    ASSERT_EQ(portable, expected);
  }
}

TEST(Unwrap, CutAreaIsTurnedByHalfATurnAndOutsideStaysUntouched) {
  // 7 × 5 frame whose pixels name their picture column and row (top-down).
  const int srcW = 7, srcH = 5;
  // A distinct value per pixel, 0x100·(column + 1) + row + 1, never equal to kUntouched.
  const auto named = [](int px, int py) { return static_cast<std::uint32_t>(0x100 * (px + 1) + py + 1); };
  std::vector<std::uint32_t> frame(srcW * srcH);
  for (int py = 0; py < srcH; ++py)
    for (int px = 0; px < srcW; ++px) frame[(srcH - 1 - py) * srcW + px] = named(px, py);

  struct Case {
    const char* what;
    int cutX, cutY, cutW, cutH;
  };
  const Case cases[] = {
      {"inside", 1, 1, 4, 3},
      {"over the left and bottom edges", -2, 3, 6, 4},
      {"over the right and top edges", 4, -2, 5, 4},
      {"entirely outside", 9, 0, 4, 4},
  };
  constexpr std::uint32_t kUntouched = 0xDEADBEEF;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConversionGeometry g;
    g.srcW = srcW, g.srcH = srcH, g.cutX = c.cutX, g.cutY = c.cutY, g.cutW = c.cutW, g.cutH = c.cutH;
    // Prefilled so unwritten cut pixels show.
    std::vector<std::uint32_t> cut(c.cutW * c.cutH, kUntouched);
    vq::CutFromFrame(frame.data(), g, cut.data());
    for (int m = 0; m < c.cutH; ++m) {
      for (int col = 0; col < c.cutW; ++col) {
        // Cut element (col, m) holds picture pixel (cutX + cutW − 1 − col, cutY + cutH − 1 − m):
        // both axes reversed.
        const int px = c.cutX + c.cutW - 1 - col, py = c.cutY + c.cutH - 1 - m;
        // Parts of the cut area beyond the frame are not written, so the caller must fill them.
        const bool inside = px >= 0 && px < srcW && py >= 0 && py < srcH;
        EXPECT_EQ(cut[m * c.cutW + col], inside ? named(px, py) : kUntouched) << col << "," << m;
      }
    }
  }
  // Turned by 180° into a bottom-up buffer: the cut area's top-left pixel ends
  // up last in memory, its bottom-right pixel first.
  ConversionGeometry g;
  g.srcW = srcW, g.srcH = srcH, g.cutX = 1, g.cutY = 1, g.cutW = 4, g.cutH = 3;
  std::vector<std::uint32_t> cut(12);
  vq::CutFromFrame(frame.data(), g, cut.data());
  // cut.back() is col 3, m 2: px = 1 + 4 − 1 − 3 = 1 and py = 1 + 3 − 1 − 2 = 1.
  EXPECT_EQ(cut.back(), named(1, 1));
  EXPECT_EQ(cut.front(), named(4, 3));
}

TEST(Unwrap, PixelsWithoutAFullNeighbourhoodStayBlack) {
  vq::RingUnwrap state = Prepare(vq::DefaultRingGeometry(), 600, 440);
  const ConversionGeometry& g = state.geometry;
  // An all-white frame, so each mapped pixel must come out exactly white in its colour bytes.
  const std::vector<std::uint32_t> white(600 * 440, 0xFFFFFFFFu);
  // false: no sharpening, so the plain unwrap is checked.
  vq::UnwrapFrame(state, white.data(), false);

  std::size_t mapped = 0, black = 0;
  for (std::size_t i = 0; i < state.plan.tap.size(); ++i) {
    // A negative tap marks a pixel the plan never writes.
    if (state.plan.tap[i] >= 0) {
      ++mapped;
      ASSERT_EQ(state.unwrap[i], 0x00FFFFFFu) << i;  // fourth byte never written
    } else {
      ++black;
      // Unmapped pixels read zero, so the unwrap buffer starts cleared.
      ASSERT_EQ(state.unwrap[i], 0u) << i;
    }
  }
  EXPECT_GT(mapped, 0u);
  EXPECT_GT(black, 0u);
  // Straight up (θ ≈ 0, column 145) the outermost row reaches cut row
  // iv = 378 = cutH − 2, whose 4 × 4 neighbourhood would leave the cut buffer.
  EXPECT_EQ(state.unwrap[static_cast<std::size_t>(g.n - 1) * g.outW + 145], 0u);
  // Two rows further in, ρ = 186.5 gives v ≈ 376 and iv − 1 = 375 ≤ cutH − 4 = 376, so the window
  // fits.
  EXPECT_EQ(state.unwrap[static_cast<std::size_t>(g.n - 3) * g.outW + 145], 0x00FFFFFFu);
  // The buffer holds a row past the last unwrap row, and the plan leaves it black.
  for (int x = 0; x < g.outW; ++x) EXPECT_EQ(state.unwrap[static_cast<std::size_t>(g.n) * g.outW + x], 0u);
}

TEST(Unwrap, OvershootAtHardEdgesIsClamped) {
  vq::RingUnwrap state = Prepare(vq::DefaultRingGeometry(), 600, 440);
  const ConversionGeometry& g = state.geometry;
  // Hard 0/255 steps every three columns and rows make the cubic overshoot.
  for (int m = 0; m < g.cutH; ++m)
    for (int c = 0; c < g.cutW; ++c)
      state.cut[m * g.cutW + c] = ((c / 3 + m / 3) % 2) ? 0x00FFFFFFu : 0u;
  // Unwrap runs on the filled cut buffer directly, without a frame.
  vq::Unwrap(state.plan, state.cut.data(), state.unwrap.data());
  const auto sums = ReferenceSums(state.cut, g);
  int above = 0, below = 0;
  for (std::size_t i = 0; i < sums.size(); ++i) {
    if (!sums[i].mapped) continue;
    for (int ch = 0; ch < 3; ++ch) {
      // A margin of one beyond 0..255 keeps rounding out: only sums that must clamp are counted.
      if (sums[i].sum[ch] > 256.0f) {
        ++above;
        ASSERT_EQ(Byte(state.unwrap[i], ch), 255) << i;
      }
      if (sums[i].sum[ch] < -1.0f) {
        ++below;
        ASSERT_EQ(Byte(state.unwrap[i], ch), 0) << i;
      }
    }
  }
  // Both must occur, or the pattern made no overshoot to clamp.
  EXPECT_GT(above, 0);
  EXPECT_GT(below, 0);
}

TEST(Unwrap, SharpenKeepsAFlatAreaAndCarriesTheUnfilteredBorder) {
  // Uniform grey: sharpening a flat area must give back the same value.
  const std::vector<std::uint32_t> grey(600 * 440, 0x00808080u);
  vq::RingUnwrap plain = Prepare(vq::DefaultRingGeometry(), 600, 440);
  vq::RingUnwrap sharp = Prepare(vq::DefaultRingGeometry(), 600, 440);
  vq::UnwrapFrame(plain, grey.data(), false);
  vq::UnwrapFrame(sharp, grey.data(), true);
  const int w = plain.geometry.outW, n = plain.geometry.n;

  int flat = 0, changed = 0;
  // Each index in this run has a neighbour one row above and one row below inside the buffer.
  for (int i = w + 1; i <= (n - 1) * w; ++i) {
    const auto& u = plain.unwrap;
    // Flat means the pixel and its four neighbours all hold the grey.
    const bool flatHere = u[i] == 0x808080u && u[i - 1] == u[i] && u[i + 1] == u[i] &&
                          u[i - w] == u[i] && u[i + w] == u[i];
    if (flatHere) {
      ++flat;
      ASSERT_EQ(sharp.unwrap[i], 0x808080u) << i;
    }
    if (sharp.unwrap[i] != u[i]) ++changed;
  }
  // More than half the buffer must be flat, so the check is not empty.
  EXPECT_GT(flat, w * n / 2);
  EXPECT_GT(changed, 0) << "grey next to the black corners must be sharpened";
  // The pixels the filter does not reach keep their unfiltered values.
  for (int i = 0; i <= w; ++i) ASSERT_EQ(sharp.unwrap[i], plain.unwrap[i]) << i;
  // After index (n − 1)·w: the rest of the last row.
  for (int i = (n - 1) * w + 1; i < n * w; ++i) ASSERT_EQ(sharp.unwrap[i], plain.unwrap[i]) << i;
}

TEST(Unwrap, RingOfColourSectorsBecomesVerticalBands) {
  // A 600 × 440 doughnut frame: six angular sectors of distinct red/green, and
  // blue only beyond radius 120. The angle is measured from straight up,
  // growing anticlockwise as the picture is seen.
  const int srcW = 600, srcH = 440;
  vq::RingUnwrap state = Prepare(vq::DefaultRingGeometry(), srcW, srcH);
  const ConversionGeometry& g = state.geometry;
  // The cut centre in frame coordinates: for the defaults 115 + 195 − 0.5 = 309.5 and 35 + 190 −
  // 0.5 = 224.5.
  const float pcx = g.cutX + g.cutW / 2.0f - 0.5f, pcy = g.cutY + g.cutH / 2.0f - 0.5f;
  constexpr double kTwoPi = 2 * std::numbers::pi;
  constexpr int kSectors = 6;
  const std::uint32_t sectorColour[kSectors] = {0x000000, 0x006400, 0x00C800, 0xFF0000,
                                                0xFF6400, 0xFFC800};
  // Two fmods map any angle, negatives too, into [0, 2π).
  const auto wrap = [&](double a) { return std::fmod(std::fmod(a, kTwoPi) + kTwoPi, kTwoPi); };
  std::vector<std::uint32_t> frame(srcW * srcH);
  for (int py = 0; py < srcH; ++py) {
    for (int px = 0; px < srcW; ++px) {
      // atan2(pcx − px, pcy − py) is 0 for a pixel above the centre and π/2 for one to its left,
      // in top-down picture coordinates.
      const double angle = wrap(std::atan2(pcx - px, pcy - py));
      const double radius = std::hypot(px - pcx, py - pcy);
      // The % maps an index of 6, from an angle rounding up to 2π, back to 0.
      const int sector = static_cast<int>(angle / (kTwoPi / kSectors)) % kSectors;
      // Stored bottom-up, as the unwrap reads frames.
      frame[(srcH - 1 - py) * srcW + px] = sectorColour[sector] | (radius > 120 ? 0xFFu : 0u);
    }
  }
  vq::UnwrapFrame(state, frame.data(), false);

  // Panorama column x looks at angle K·(h + x − xo); unwrap row y at radius ≈ y − 0.5.
  const int h = (g.n - 2) / 2;
  const double xo = g.outW / 2.0 - 0.5;
  int checked = 0;
  for (int x = 0; x < g.outW; ++x) {
    const double angle = wrap(g.k * (h + x - xo));
    const double inSector = std::fmod(angle, kTwoPi / kSectors);
    // Columns within 0.1 rad of a sector edge are skipped, where interpolation mixes two colours.
    if (inSector < 0.1 || inSector > kTwoPi / kSectors - 0.1) continue;  // near a boundary
    const int sector = static_cast<int>(angle / (kTwoPi / kSectors)) % kSectors;
    // Rows from two past the inner radius to seven before the end keep clear of the black edge
    // pixels.
    for (int y = g.innerSrc + 2; y < g.n - 6; ++y) {
      // Radius 120 falls at row 120.5; rows 117 to 125 may blend across the blue step.
      if (y > 116 && y < 126) continue;  // the blue boundary
      const std::uint32_t expected = sectorColour[sector] | (y >= 126 ? 0xFFu : 0u);
      ASSERT_EQ(state.unwrap[static_cast<std::size_t>(y) * g.outW + x], expected)
          << "column " << x << " row " << y;
      ++checked;
    }
  }
  // A lower bound on the pixels checked, so the skipping cannot leave the test empty.
  EXPECT_GT(checked, g.outW * (g.outH - 20) / 2);
}

}  // namespace
