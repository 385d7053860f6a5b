/*
 * Checks the panorama renderers two ways: against a pixel-by-pixel reference, and against known
 * source positions. Reference replays the engine's camera rays through the engine's own tables.
 * The parameterized suite forces each compiled render path, renders random views with
 * RenderNearest and RenderBilinear, and requires identical frames. The other tests render pictures
 * whose pixels encode their own position, or uniform and single-column pictures, then read back
 * which source column and row each frame pixel took. Before rendering, each check calls SetView
 * and then UpdateCamera, or RenderStep, because the renderers read e.camera.m.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "engine/effects.h"
#include "engine/render_path.h"
#include "fixture.h"

namespace vq {
namespace {

using test::Grey;
using test::MakePicture;
using test::PositionPixel;
using test::PreparedEngine;

// The renderers written out pixel by pixel as the definition reads: the
// incremental rays, the eight-way case table, FineAtan2's table and
// ProductTable weights. The engine's renderers must match this bit for bit.
struct Reference {
  // Reads the camera matrix, frame geometry, source picture and tables straight from the engine,
  // so it must be built after UpdateCamera for the view being checked.
  const Engine& e;
  const EngineTables& t = e.tables;

  // Share of p in p + q, scaled to 0..4096 in unsigned arithmetic: Idx(3, 3) is 2048 and Idx(1, 3)
  // is 1024. p + q must be positive.
  static std::int32_t Idx(std::int32_t p, std::int32_t q) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(p) * 4096u) / static_cast<std::uint32_t>(p + q));
  }
  // Length of a vector whose longer leg is l and shorter leg s. The index is s relative to l on a
  // 4096 scale, and the entry found there is multiplied by l and shifted back by 12 bits. l must
  // be nonzero and s at most l, so the index stays in 0..4096.
  std::int32_t Hyp(std::int32_t l, std::int32_t s) const {
    return static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(t.hyp[static_cast<std::size_t>((s * 4096) / l)]) * static_cast<std::uint32_t>(l)) >> 12);
  }
  // Fine angle of (a, b), with b as the forward leg. Each quadrant reuses the first-quadrant table
  // through Idx of absolute values. When b == 0 the result is plus a quarter turn for a > 0, and
  // minus a quarter turn otherwise, including a == 0; the FineAtan2 test below pins the same
  // cases.
  std::int32_t Atan(std::int32_t a, std::int32_t b) const {
    const auto& f = t.angleFine;
    if (b > 0 && a > 0) return f[Idx(a, b)];
    if (b > 0) return -f[Idx(-a, b)];
    if (b == 0 && a > 0) return t.quarterTurnFine;
    if (b == 0) return -t.quarterTurnFine;
    if (a < 0) return f[Idx(-a, -b)] - t.halfTurnFine;
    return t.halfTurnFine - f[Idx(a, -b)];
  }

  // Visits every frame pixel with its camera ray. Both the row term and the column term are
  // advanced before use, so row r and column c stand at image-plane offsets y0 + r + 1 and x0 + c
  // + 1. The frame centre at offset 0 is therefore column -x0 - 1, row -y0 - 1, as the tests use.
  // y takes no term from the column, which is why the test asserts m[3] is 0.
  template <typename PixelFn>
  void Walk(PixelFn&& pixel) const {
    const std::int32_t* m = e.camera.m;
    const FrameBuffer& f = e.frame;
    std::int32_t xr = m[1] * f.y0 + m[2], yr = m[4] * f.y0 + m[5], zr = m[7] * f.y0 + m[8];
    for (std::int32_t r = 0; r < f.height; ++r) {
      xr += m[1];
      yr += m[4];
      zr += m[7];
      std::int32_t x = m[0] * f.x0 + xr, z = m[6] * f.x0 + zr;
      for (std::int32_t c = 0; c < f.width; ++c) {
        x += m[0];
        z += m[6];
        pixel(x, yr, z, static_cast<std::size_t>(r) * f.width + c);
      }
    }
  }

  // Nearest-neighbour rendering. The signs of z and x pick one of four table quadrants. Hyp gives
  // the horizontal length d and Idx the column fraction h. The sign of y chooses the row table,
  // and |y| against d picks the row.
  void Nearest(std::uint32_t* out) const {
    const std::int32_t w = e.image.width;
    Walk([&](std::int32_t x, std::int32_t y, std::int32_t z, std::size_t i) {
      const auto& rows = y >= 0 ? t.rowUpper : t.rowLower;
      const std::int32_t v = y >= 0 ? y : -y;
      std::int32_t d = 0, h = 0, col = 0, row = 0;
      const std::vector<std::int32_t>* cols = nullptr;
      if (z > 0 && x > 0) {
        cols = &t.colFrontRight;
        // In every branch the smaller leg is the numerator of Idx. When x is longer, h = 4096 -
        // Idx(z, x); for x = 3000, z = 1000 that is 4096 - 1024 = 3072.
        if (x > z) d = Hyp(x, z), h = 4096 - Idx(z, x);
        else d = Hyp(z, x), h = Idx(x, z);
      } else if (z > 0) {
        // x == 0 with z > 0 falls here and uses the front-left table with u = 0.
        cols = &t.colFrontLeft;
        const std::int32_t u = -x;
        if (u > z) d = Hyp(u, z), h = 4096 - Idx(z, u);
        else d = Hyp(z, u), h = Idx(u, z);
      } else if (z < 0 && x < 0) {
        cols = &t.colBackLeft;
        const std::int32_t u = -x, q = -z;
        if (u > q) d = Hyp(u, q), h = 4096 - Idx(q, u);
        else d = Hyp(q, u), h = Idx(u, q);
      } else if (z < 0) {
        cols = &t.colBackRight;
        const std::int32_t q = -z;
        if (x > q) d = Hyp(x, q), h = 4096 - Idx(q, x);
        else d = Hyp(q, x), h = Idx(x, q);
      }
      // cols stays null only when z == 0. Such rays take a fixed quarter column (with w = 1600,
      // column 1200 for x > 0 and 400 otherwise), and their row comes from |y| against |x|.
      if (cols) {
        row = rows[Idx(v, d)];
        col = (*cols)[h];
      } else if (x > 0) {
        col = 3 * (w >> 2);
        row = rows[(v * 4096) / (v + x)];
      } else {
        col = w >> 2;
        row = rows[(v * 4096) / (v - x)];
      }
      out[i] = e.image.pixels[static_cast<std::size_t>(row) * w + col];
    });
  }

  // Bilinear rendering. The ray's longitude theta and latitude phi, in fine angle units, are
  // centred on column w >> 1 and row (h - 1) >> 1. The high bits pick the column and row, and the
  // low 8 bits give 256 blend steps toward the right and lower neighbours.
  void Bilinear(std::uint32_t* out) const {
    const std::int32_t w = e.image.width, h = e.image.height;
    const std::int32_t cx = w >> 1, cy = (h - 1) >> 1;
    Walk([&](std::int32_t x, std::int32_t y, std::int32_t z, std::size_t i) {
      const std::int32_t theta = Atan(x, z);
      const std::int32_t ax = std::abs(x), az = std::abs(z);
      std::int32_t d;
      // The longer of |x| and |z| goes first to Hyp. If x is 0 and |z| is not greater, then z is 0
      // too and d is 0.
      if (az > ax) d = Hyp(az, ax);
      else if (x == 0) d = 0;
      else d = Hyp(ax, az);
      const std::int32_t phi = Atan(y, d);
      // >> on a negative angle rounds toward minus infinity, so an angle of -1 lands on column cx
      // - 1 with fx = 255.
      const std::int32_t col = cx + (theta >> 8), row = cy + (phi >> 8);
      const std::int32_t fx = theta & 255, fy = phi & 255;
      // Rays needing a column outside the picture, or a row past h - 2, write nothing and leave
      // the fill value. The comparison checks those untouched pixels too.
      if (col < 0 || row < 0 || col > w - 1 || row > h - 2) return;
      // Column w - 1 blends with column 0, which closes the seam of the panorama.
      const std::int32_t right = col == w - 1 ? 0 : col + 1;
      const auto px = [&](std::int32_t c, std::int32_t r) { return e.image.pixels[static_cast<std::size_t>(r) * w + c]; };
      const std::uint32_t p00 = px(col, row), p10 = px(right, row), p01 = px(col, row + 1), p11 = px(right, row + 1);
      std::uint32_t result = 0;
      // Only the three low bytes are blended; the top byte of the result stays 0. Products are
      // looked up at a * 256 + b. The horizontal sums drop their low 4 bits before the vertical
      // blend, and >> 16 brings the result back to a byte.
      for (int k = 0; k < 3; ++k) {
        const auto byte = [k](std::uint32_t p) { return static_cast<std::int32_t>((p >> (8 * k)) & 255); };
        const auto prod = [&](std::int32_t a, std::int32_t b) { return t.product[static_cast<std::size_t>(a * 256 + b)]; };
        const std::int32_t top = prod(fx, byte(p10)) + prod(255 - fx, byte(p00));
        const std::int32_t bottom = prod(fx, byte(p11)) + prod(255 - fx, byte(p01));
        result |= static_cast<std::uint32_t>(((top & ~15) * (255 - fy) + (bottom & ~15) * fy) >> 16) << (8 * k);
      }
      out[i] = result;
    });
  }
};

// The same seed gives the same picture, so engines built from one seed hold identical pixels.
std::vector<std::uint32_t> RandomPicture(std::int32_t w, std::int32_t h, std::uint32_t seed) {
  std::mt19937 rng(seed);
  return MakePicture(w, h, [&](std::int32_t, std::int32_t) { return static_cast<std::uint32_t>(rng()); });
}

// One picture shape for the bit-for-bit test; panoview selects PanoviewProfile instead of
// PanorecProfile.
struct Picture {
  std::int32_t w, h;
  bool panoview;
};

// Random views, including tilts past the coverage and narrow fields of view
// where the scale is capped, on pictures of several shapes; every compiled
// variant of the renderers the processor can run.
class RenderersOnPath : public testing::TestWithParam<RenderPath> {
 protected:
  // Skips the test on processors without the instruction set, then forces that path for every
  // render in the test.
  void SetUp() override {
    if (!RenderPathAvailable(GetParam())) GTEST_SKIP() << "instruction set not available";
    ForceRenderPath(GetParam());
  }
  // Restores automatic selection so the forced path does not leak into later tests.
  void TearDown() override { ForceRenderPath(RenderPath::kAuto); }
};

INSTANTIATE_TEST_SUITE_P(Paths, RenderersOnPath, testing::Values(RenderPath::kGeneric, RenderPath::kAvx2),
                         [](const auto& info) { return info.param == RenderPath::kGeneric ? "generic" : "avx2"; });

TEST_P(RenderersOnPath, MatchTheReferenceBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pan(-180.0f, 180.0f), tilt(-90.0f, 90.0f), fov(5.0f, 121.0f);
  // The shapes cover odd widths, a very wide picture, tiny pictures down to 1 × 2, and the
  // panoview profile.
  for (const Picture& pic : {Picture{1600, 800, false}, Picture{1601, 800, false}, Picture{997, 311, false},
                             Picture{2400, 400, false}, Picture{61, 23, false}, Picture{4, 2, false}, Picture{1, 2, false},
                             Picture{1600, 800, true}}) {
    PreparedEngine p(RandomPicture(pic.w, pic.h, 99), pic.w, pic.h, pic.panoview ? PanoviewProfile() : PanorecProfile());
    Engine& e = *p.engine;
    const std::size_t n = static_cast<std::size_t>(e.frame.framePixels);
    std::vector<std::uint32_t> expected(n);
    for (int view = 0; view < 24; ++view) {
      // The first view keeps the engine's current field of view; the others draw it from 5 to 121
      // degrees.
      SetView(e, pan(rng), tilt(rng), view == 0 ? e.view.fov.load() : fov(rng));
      UpdateCamera(e);
      ASSERT_EQ(e.camera.m[3], 0);
      Reference ref{e};
      for (bool nearest : {true, false}) {
        // A fresh random fill in both buffers makes the pixels the renderer skips count in the
        // comparison as well.
        const std::uint32_t fill = static_cast<std::uint32_t>(rng());
        std::fill(e.frame.block.begin(), e.frame.block.begin() + static_cast<std::ptrdiff_t>(n), fill);
        std::fill(expected.begin(), expected.end(), fill);
        if (nearest) {
          RenderNearest(e);
          ref.Nearest(expected.data());
        } else {
          RenderBilinear(e);
          ref.Bilinear(expected.data());
        }
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), e.frame.block.begin()))
            << pic.w << "x" << pic.h << " pan " << e.view.pan << " tilt " << e.view.tilt << " fov " << e.view.fov
            << (nearest ? " nearest" : " bilinear");
      }
    }
  }
}

TEST(FineAtan2, QuadrantsAndAxes) {
  PreparedEngine p(std::vector<std::uint32_t>(1600 * 800), 1600, 800);
  const EngineTables& t = p.engine->tables;
  // Idx(3, 3) is 2048, so the diagonal is the table entry at 2048. A quarter turn is 102400 and a
  // half turn 204800 in these units. (0, 0) and (-5, 0) give minus a quarter turn, and (0, 5)
  // gives minus the entry at 0.
  const std::int32_t diag = t.angleFine[2048];
  struct Case {
    std::int32_t a, b, expected;
  };
  for (const Case& c : {Case{3, 3, diag}, Case{-3, 3, -diag}, Case{0, 5, -16}, Case{5, 0, 102400},
                        Case{0, 0, -102400}, Case{-5, 0, -102400}, Case{-3, -3, diag - 204800},
                        Case{3, -3, 204800 - diag}, Case{0, -5, 204800 - 16}})
    EXPECT_EQ(FineAtan2(t, c.a, c.b), c.expected) << c.a << "," << c.b;
}

// Source column and row of the nearest-rendered pixel at frame position (c, r).
std::pair<std::int32_t, std::int32_t> SourceAt(const Engine& e, std::int32_t c, std::int32_t r) {
  // The low 16 bits hold the source column and bits 16 to 23 the low byte of the source row, so
  // expected rows are compared modulo 256.
  const std::uint32_t px = e.frame.block[static_cast<std::size_t>(r) * e.frame.width + c];
  return {static_cast<std::int32_t>(px & 0xFFFF), static_cast<std::int32_t>((px >> 16) & 0xFF)};
}

TEST(RenderNearest, CentreOfTheFrameFollowsPan) {
  // Both the sine tables (panorec) and the direct sine and cosine (panoview).
  for (const EngineProfile& profile : {PanorecProfile(), PanoviewProfile()}) {
    PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800, profile);
    Engine& e = *p.engine;
    const std::int32_t cc = -e.frame.x0 - 1, cr = -e.frame.y0 - 1;  // image-plane offsets 0, 0
    struct Case {
      float pan;
      std::int32_t column;
    };
    // 1600 columns span 360 degrees, about 4.44 per degree. Pan 0 centres on column 800, -90 on
    // 400, +90 on 1200, and +45 on 800 + 200 = 1000.
    for (const Case& c : {Case{0.0f, 800}, Case{-90.0f, 400}, Case{90.0f, 1200}, Case{45.0f, 1000}}) {
      SetView(e, c.pan, 0.0f, 60.0f);
      UpdateCamera(e);
      RenderNearest(e);
      const auto [col, row] = SourceAt(e, cc, cr);
      EXPECT_NEAR(col, c.column, 1) << c.pan << " direct " << profile.directSinCos;
      EXPECT_NEAR(row, 400 & 255, 1) << c.pan << " direct " << profile.directSinCos;
    }
    // Positive tilt looks down: the centre shows a row below the horizon.
    SetView(e, 0.0f, 20.0f, 60.0f);
    UpdateCamera(e);
    RenderNearest(e);
    // 800 rows span 180 degrees, so 20 degrees is about 89 rows from row 400.
    EXPECT_NEAR(SourceAt(e, cc, cr).second, (400 - 89) & 255, 1) << "direct " << profile.directSinCos;
  }
}

TEST(RenderNearest, SeamContinuesWithoutAGap) {
  PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800);
  Engine& e = *p.engine;
  for (float pan : {180.0f, -179.5f, 179.0f}) {
    SetView(e, pan, 0.0f, e.view.fovMax);
    UpdateCamera(e);
    RenderNearest(e);
    const std::int32_t r = e.frame.height / 2;
    bool crossed = false;
    for (std::int32_t c = 1; c < e.frame.width; ++c) {
      // Adding 1600 before % 1600 turns the jump across the seam, from column 1599 to a small
      // column, into a small positive step.
      const std::int32_t step = (SourceAt(e, c, r).first - SourceAt(e, c - 1, r).first + 1600) % 1600;
      // About 2.2 columns per frame pixel; across the seam the nearest
      // tables skip column 0 (offsets are at least one column).
      ASSERT_LE(step, 4) << "pan " << pan << " column " << c;
      // The source column can decrease only at the seam, so crossed proves the seam was in view.
      crossed |= SourceAt(e, c, r).first < SourceAt(e, c - 1, r).first;
    }
    EXPECT_TRUE(crossed) << pan;
  }
}

TEST(RenderBilinear, BlendsAcrossTheSeam) {
  // Only column 0 is bright: pixels that sample column W-1 pick it up from the right.
  PreparedEngine p(MakePicture(1600, 800, [](std::int32_t c, std::int32_t) { return c == 0 ? Grey(255) : 0u; }), 1600, 800);
  Engine& e = *p.engine;
  // Pan 180 faces column 0, so the bright column sits near the frame centre.
  SetView(e, 180.0f, 0.0f, 30.0f);
  UpdateCamera(e);
  RenderBilinear(e);
  const std::int32_t r = e.frame.height / 2;
  std::vector<std::uint32_t> row(e.frame.width);
  for (std::int32_t c = 0; c < e.frame.width; ++c)
    row[c] = e.frame.block[static_cast<std::size_t>(r) * e.frame.width + c] & 255;
  // Source columns grow to the right: the rising edge left of the brightest
  // pixel blends column W-1 with column 0, the falling edge column 0 with 1.
  const auto peak = std::max_element(row.begin(), row.end());
  // The brightest pixel may itself sample across the seam, close to column 0.
  ASSERT_GE(*peak, 200u) << "column 0 never shows at nearly full strength";
  // Partial values on both sides of the peak show blending: on the left with column W-1 through
  // the wrap, on the right with column 1.
  const auto partial = [&](std::uint32_t b) { return b > 0 && b < *peak; };
  EXPECT_GT(std::count_if(row.begin(), peak, partial), 0) << "nothing of column 0 reaches across the seam";
  EXPECT_GT(std::count_if(peak + 1, row.end(), partial), 0);
}

TEST(RenderNearest, PolesShowTheClampedRows) {
  PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800);
  Engine& e = *p.engine;
  const std::int32_t cc = -e.frame.x0 - 1, cr = -e.frame.y0 - 1;
  SetView(e, 0.0f, 90.0f, 90.0f);  // looking down
  UpdateCamera(e);
  RenderNearest(e);
  // Straight down, the centre shows row 1; straight up, row 799, reduced to its low byte.
  EXPECT_EQ(SourceAt(e, cc, cr).second, 1);
  SetView(e, 0.0f, -90.0f, 90.0f);  // looking up
  UpdateCamera(e);
  RenderNearest(e);
  EXPECT_EQ(SourceAt(e, cc, cr).second, 799 & 255);
}

TEST(RenderBilinear, LeavesPixelsBeyondThePolesUnchanged) {
  PreparedEngine p(MakePicture(1600, 800, [](std::int32_t, std::int32_t) { return Grey(100); }), 1600, 800);
  Engine& e = *p.engine;
  const std::uint32_t marker = 0xA5A5A5A5;
  for (float tilt : {-90.0f, 90.0f}) {
    std::fill(e.frame.block.begin(), e.frame.block.end(), marker);
    SetView(e, 0.0f, tilt, 90.0f);
    UpdateCamera(e);
    RenderBilinear(e);
    const std::size_t centre = static_cast<std::size_t>(-e.frame.y0 - 1) * e.frame.width + (-e.frame.x0 - 1);
    int kept = 0, rendered = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(e.frame.framePixels); ++i) {
      kept += e.frame.block[i] == marker;
      // Grey(100) comes back as Grey(99) through the blend, so every frame pixel is either
      // rendered grey or the untouched marker.
      rendered += e.frame.block[i] == Grey(99);
    }
    EXPECT_EQ(kept + rendered, e.frame.framePixels) << tilt;
    EXPECT_GT(rendered, 0) << tilt;
    // At the pole the source row is H - 1 (up) or -1 (down): outside 0..H-2.
    EXPECT_EQ(e.frame.block[centre], marker) << tilt;
  }
}

TEST(RenderNearest, SidewaysRaysTakeTheQuarterColumns) {
  PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800);
  Engine& e = *p.engine;
  struct Case {
    std::int32_t x, y;  // every ray of the frame is (x, y, 0)
    std::int32_t column, row;
  };
  for (const Case& c : {Case{1000, 0, 1200, 401}, Case{-1000, 0, 400, 401}, Case{1000, 1000, 1200, 601},
                        Case{0, 500, 400, 799}, Case{0, -500, 400, 1}}) {
    // With only m[2] and m[5] nonzero, every pixel gets the same ray (x, y, 0), so z == 0 takes
    // the sideways branch. (1000, 0) gives column 1200 = 3 × (1600 >> 2), (-1000, 0) gives column
    // 400, and (1000, 1000) reads the row table at index 2048.
    std::fill(std::begin(e.camera.m), std::end(e.camera.m), 0);
    e.camera.m[2] = c.x;
    e.camera.m[5] = c.y;
    RenderNearest(e);
    // Sampling every 997th pixel is enough because every pixel gets the same ray.
    for (std::int32_t i = 0; i < e.frame.framePixels; i += 997) {
      const std::uint32_t px = e.frame.block[static_cast<std::size_t>(i)];
      ASSERT_EQ(px & 0xFFFF, static_cast<std::uint32_t>(c.column)) << c.x << "," << c.y;
      ASSERT_EQ(px >> 16, static_cast<std::uint32_t>(c.row & 255)) << c.x << "," << c.y;
    }
  }
}

TEST(Renderers, UniformPanoramas) {
  struct Case {
    std::uint32_t source, draft, high;
  };
  // Bilinear drops the top byte and loses a little in the blend: all-ones becomes Grey(253),
  // Grey(128) becomes Grey(127), and Grey(1) becomes black. Nearest copies the source pixel
  // unchanged.
  for (const Case& c : {Case{0xFFFFFFFF, 0xFFFFFFFF, Grey(253)}, Case{Grey(128), Grey(128), Grey(127)},
                        Case{Grey(1), Grey(1), 0}}) {
    PreparedEngine p(MakePicture(1600, 800, [&](std::int32_t, std::int32_t) { return c.source; }), 1600, 800);
    Engine& e = *p.engine;
    UpdateCamera(e);
    for (bool nearest : {true, false}) {
      if (nearest) RenderNearest(e);
      else RenderBilinear(e);
      const std::uint32_t want = nearest ? c.draft : c.high;
      for (std::int32_t i = 0; i < e.frame.framePixels; ++i)
        ASSERT_EQ(e.frame.block[static_cast<std::size_t>(i)], want) << std::hex << c.source << " at " << std::dec << i;
    }
  }
}

TEST(RenderStep, QualityChoosesTheRenderer) {
  const auto pixels = RandomPicture(1600, 800, 5);
  PreparedEngine mixed(pixels, 1600, 800), draft(pixels, 1600, 800), high(pixels, 1600, 800);
  draft.engine->view.quality = kDraft;
  high.engine->view.quality = kHigh;
  mixed.engine->view.quality = kMixed;
  // With moving set, kMixed renders like kDraft; with it cleared, like kHigh.
  mixed.engine->view.moving = true;  // no displacement: the view stays
  const auto frame = [](const PreparedEngine& p) {
    return std::vector<std::uint32_t>(p.engine->frame.block.begin(),
                                      p.engine->frame.block.begin() + p.engine->frame.framePixels);
  };
  RenderStep(*draft.engine);
  RenderStep(*high.engine);
  RenderStep(*mixed.engine);
  ASSERT_NE(frame(draft), frame(high));
  EXPECT_EQ(frame(mixed), frame(draft));
  mixed.engine->view.moving = false;
  RenderStep(*mixed.engine);
  EXPECT_EQ(frame(mixed), frame(high));
  // Zooming does not count as moving.
  mixed.engine->view.fovDecreasing = true;
  high.engine->view.fovDecreasing = true;
  RenderStep(*mixed.engine);
  RenderStep(*high.engine);
  EXPECT_EQ(frame(mixed), frame(high));
}

TEST(RenderStep, ReportsPresentsAndHonoursSuppression) {
  PreparedEngine p(RandomPicture(800, 400, 3), 800, 400);
  Engine& e = *p.engine;
  e.view.frameNumber = 7;
  RenderStep(e);
  EXPECT_EQ(p.host.frameNumbers, std::vector<std::int32_t>{7});
  EXPECT_EQ(p.host.draws, 1);
  EXPECT_EQ(p.host.dispatches, 1);
  EXPECT_TRUE(p.host.priority.empty());  // panorec leaves priorities alone

  // Frozen and suppressed, RenderStep still counts a dispatch but reports no frame number, draws
  // nothing and leaves the frame buffer untouched.
  e.view.frozen = true;
  e.view.renderSuppressed = true;
  const std::uint32_t marker = 0x5A5A5A5A;
  std::fill(e.frame.block.begin(), e.frame.block.end(), marker);
  RenderStep(e);
  EXPECT_EQ(p.host.frameNumbers.size(), 1u);
  EXPECT_EQ(p.host.draws, 1);
  EXPECT_EQ(p.host.dispatches, 2);
  EXPECT_EQ(e.frame.block[0], marker);
}

TEST(RenderStep, PanoviewRaisesPriorityForEachStep) {
  PreparedEngine p(RandomPicture(800, 400, 3), 800, 400, PanoviewProfile());
  RenderStep(*p.engine);
  // Panoview raises the priority for the step and lowers it afterwards, in that order.
  EXPECT_EQ(p.host.priority, (std::vector<bool>{true, false}));
}

TEST(RenderStep, FirstStepShowsTheInitialView) {
  // Heading -90 is column W/4 at the centre, on the horizon.
  PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800);
  Engine& e = *p.engine;
  e.view.quality = kDraft;
  RenderStep(e);
  // Without SetView, the first step uses the initial heading -90, which is column 1600 / 4 = 400.
  const auto [col, row] = SourceAt(e, -e.frame.x0 - 1, -e.frame.y0 - 1);
  EXPECT_NEAR(col, 400, 1);
  EXPECT_NEAR(row, 400 & 255, 1);
}

TEST(RenderStep, NewFrameSizeRefreshesTheCamera) {
  PreparedEngine p(RandomPicture(1600, 800, 1), 1600, 800);
  Engine& e = *p.engine;
  SetView(e, 0.0f, 0.0f, 60.0f);
  RenderStep(e);
  const float wide = e.camera.focal;
  const auto small = RandomPicture(400, 200, 2);
  // After the 400 × 200 picture and PreparePanorama, RenderStep must rebuild the camera. At the
  // same fov, the focal length comes out scaled by 267/400.
  e.image = {400, 200, small.data(), 0};
  PreparePanorama(e);
  SetView(e, 0.0f, 0.0f, 60.0f);
  RenderStep(e);
  EXPECT_NEAR(e.camera.focal, wide * 267.0f / 400.0f, 0.01f);
}

TEST(RenderStep, OutOfRangeViewValuesStayInsideTheTables) {
  PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800);
  Engine& e = *p.engine;
  // Huge, infinite and NaN view values must still yield source columns below the picture width.
  for (float v : {1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    SetView(e, v, v, v);
    UpdateCamera(e);
    RenderNearest(e);
    // Every pixel still names a source pixel of the picture.
    for (std::int32_t i = 0; i < e.frame.framePixels; ++i)
      ASSERT_LT(e.frame.block[static_cast<std::size_t>(i)] & 0xFFFF, 1600u) << v;
  }
}

}  // namespace
}  // namespace vq
