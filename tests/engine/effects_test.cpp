/*
 * Checks the frame effects byte by byte: Sharpen against hand-worked values and a reference
 * formula, then Soften, the point effects, FillRowsAfterFrame, the precedence inside ApplyEffects
 * and FadeFrameStep. Frame pads each buffer with one extra row and one extra pixel of 0xDEADBEEF,
 * so both reads beyond the frame and stray writes show up in the results. Tests that force a
 * render path run every available one and then restore kAuto, and VariantsAgree compares the
 * generic and AVX2 outputs directly. Applied runs ApplyEffects through a prepared engine whose 4 ×
 * 3 frame sits in a block of stale memory.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/effects.h"
#include "engine/render_path.h"
#include "fixture.h"

namespace vq {
namespace {

using test::Grey;

// A w × h frame plus the row and pixel beyond it that the effects may read.
std::vector<std::uint32_t> Frame(std::int32_t w, std::int32_t h, std::uint32_t value) {
  // For w = 3, h = 3 this is 13 entries, of which the first 9 take the value.
  std::vector<std::uint32_t> f(static_cast<std::size_t>(w) * (h + 1) + 1, 0xDEADBEEF);
  std::fill(f.begin(), f.begin() + w * h, value);
  return f;
}

TEST(Sharpen, WorkedValues) {
  struct Case {
    std::uint8_t centre, neighbours, expected;
  };
  // Each case fits the formula of the random test below: for centre 100 on 50s, 17·100 − 4·(4·50)
  // = 900 clamps to 255, and (255 + 15·100) >> 4 = 109.
  for (const Case& c : {Case{128, 128, 128}, Case{100, 50, 109}, Case{200, 100, 203}, Case{50, 100, 46},
                        Case{255, 0, 255}, Case{0, 255, 0}}) {
    // 3 × 3 picture: only the centre (index 4) is filtered.
    auto f = Frame(3, 3, Grey(c.neighbours) | (std::uint32_t{c.neighbours} << 24));
    // The alpha byte carries the same value, so all four bytes of the centre follow the formula
    // alike.
    f[4] = Grey(c.centre) | (std::uint32_t{c.centre} << 24);
    std::vector<std::uint32_t> work(f.size(), 0);
    Sharpen(reinterpret_cast<std::uint8_t*>(f.data()), reinterpret_cast<std::uint8_t*>(work.data()), 3, 3);
    EXPECT_EQ(f[4], Grey(c.expected) | (std::uint32_t{c.expected} << 24)) << int{c.centre} << "/" << int{c.neighbours};
  }
}

TEST(Sharpen, RandomPictureFollowsTheFormula) {
  // Written out byte by byte in plain int arithmetic, against every path.
  std::mt19937 rng(5);
  constexpr std::int32_t w = 37, h = 9;
  std::vector<std::uint8_t> in(static_cast<std::size_t>(w) * (h + 1) * 4 + 4);
  for (auto& b : in) b = static_cast<std::uint8_t>(rng());
  std::vector<std::uint8_t> expected = in;
  // The reference reads only the untouched copy `in`, so each output depends on pre-pass values;
  // it filters the contiguous indices w + 1 through (h − 1)·w, stepping i ± 1 straight across row
  // ends, and the last index reads i + w = h·w in the padding row.
  for (std::int32_t i = w + 1; i <= (h - 1) * w; ++i)
    for (std::int32_t k = 0; k < 4; ++k) {
      const auto at = [&](std::int32_t p) { return static_cast<int>(in[static_cast<std::size_t>(p * 4 + k)]); };
      const int c = at(i);
      const int s = std::clamp(17 * c - 4 * (at(i - w) + at(i + w) + at(i - 1) + at(i + 1)), 0, 255);
      // Each byte is a 1:15 blend of the clamped sharpened value and the original, shifted down by
      // 4.
      expected[static_cast<std::size_t>(i * 4 + k)] = static_cast<std::uint8_t>(std::min((s + 15 * c) >> 4, 255));
    }
  // Paths the CPU lacks are skipped, so on such machines only the generic path is checked.
  for (RenderPath path : {RenderPath::kGeneric, RenderPath::kAvx2}) {
    if (!RenderPathAvailable(path)) continue;
    ForceRenderPath(path);
    auto picture = in;
    std::vector<std::uint8_t> work(in.size(), 0);
    Sharpen(picture.data(), work.data(), w, h);
    EXPECT_EQ(picture, expected);
  }
  // Back to automatic selection so later tests are not tied to the last forced path.
  ForceRenderPath(RenderPath::kAuto);
}

TEST(Sharpen, SinglePixelOnBlackKeepsItsNeighboursBlack) {
  auto f = Frame(5, 5, 0);
  // Its black neighbours have c = 0, so s clamps to 0 and they stay 0, while 17·255 clamps to 255
  // and the centre keeps 255.
  f[12] = Grey(255);
  std::vector<std::uint32_t> work(f.size(), 0x77777777);  // stale scratch must not leak
  Sharpen(reinterpret_cast<std::uint8_t*>(f.data()), reinterpret_cast<std::uint8_t*>(work.data()), 5, 5);
  for (std::size_t i = 0; i < 25; ++i) EXPECT_EQ(f[i], i == 12 ? Grey(255) : 0u) << i;
}

TEST(Soften, CheckerboardAndHalfPixelShift) {
  auto f = Frame(4, 4, 0);
  // A pixel is white when row + column is odd.
  for (std::size_t i = 0; i < 16; ++i) f[i] = ((i / 4 + i % 4) % 2) ? 0xFFFFFFFF : 0;
  // Without this, Soften would read the 0xDEADBEEF padding row below the frame.
  FillRowsAfterFrame(f.data(), 4, 4);
  Soften(f.data(), 4, 4);
  // Two whites and two blacks everywhere the terms stay inside the frame;
  // every term is from before the pass.
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(f[i], 0x7F7F7F7Fu) << i;

  // A vertical edge moves half a pixel toward lower indices.
  auto edge = Frame(4, 2, 0);
  for (std::size_t i : {2u, 3u, 6u, 7u}) edge[i] = Grey(200);
  FillRowsAfterFrame(edge.data(), 4, 2);
  Soften(edge.data(), 4, 2);
  EXPECT_EQ(edge[0], 0u);
  // Index 1 lies between the black column 1 and the white column 2 and gets their mean, 100; index
  // 2 sees only 200s.
  EXPECT_EQ(edge[1], Grey(100));
  EXPECT_EQ(edge[2], Grey(200));
}

TEST(FillRowsAfterFrame, RepeatsTheLastRow) {
  auto f = Frame(3, 2, 0);
  for (std::uint32_t i = 0; i < 6; ++i) f[i] = i + 1;
  FillRowsAfterFrame(f.data(), 3, 2);
  // Frame(3, 2) has 10 entries: the last row 4, 5, 6 is copied into the padding row and the extra
  // pixel repeats its first value 4.
  EXPECT_EQ((std::vector<std::uint32_t>(f.begin() + 6, f.end())), (std::vector<std::uint32_t>{4, 5, 6, 4}));
}

TEST(PointEffects, ByteValues) {
  struct Case {
    void (*effect)(std::uint32_t*, std::int32_t, std::int32_t);
    std::uint32_t in, out;
  };
  // Inverse flips all four bytes; Noise adds 0x11 to each colour byte, saturating at 255, and
  // keeps alpha; Fog adds 15 (10 → 25, 100 → 115) yet 192, 200 and 255 all end at 207, also
  // keeping alpha.
  for (const Case& c : {Case{Inverse, 0x00000000, 0xFFFFFFFF}, Case{Inverse, 0x12345678, 0xEDCBA987},
                        Case{Noise, 0xAB000000, 0xAB111111}, Case{Noise, Grey(32), Grey(49)},
                        Case{Noise, 0x00FFFFFF, 0x00FFFFFF}, Case{Fog, 0xAB000000, 0xAB0F0F0F},
                        Case{Fog, Grey(10), Grey(25)}, Case{Fog, Grey(100), Grey(115)},
                        Case{Fog, Grey(192), Grey(207)}, Case{Fog, 0xFFC8FFC8, 0xFFCFCFCF}}) {
    auto f = Frame(7, 3, c.in);
    c.effect(f.data(), 7, 3);
    for (std::size_t i = 0; i < 21; ++i) ASSERT_EQ(f[i], c.out) << std::hex << c.in;
    // Index 21 is the first padding pixel after a 7 × 3 frame.
    EXPECT_EQ(f[21], 0xDEADBEEFu);  // nothing beyond the frame
  }
}

// Field order matches the positional initialisers used by the tests below.
struct EffectFlags {
  bool sharpen, soften, inverse, noise, fog;
};

// Runs ApplyEffects on a 4 × 4 frame (a bright centre on 100s, stale memory after it).
std::vector<std::uint32_t> Applied(const EffectFlags& flags) {
  // An 8 × 3 picture yields the 4 × 3 frame checked below.
  test::PreparedEngine p(std::vector<std::uint32_t>(8 * 3), 8, 3);
  Engine& e = *p.engine;
  EXPECT_EQ(e.frame.framePixels, 12);  // 4 × 3 frame
  const std::int32_t n = e.frame.framePixels;
  std::fill(e.frame.block.begin(), e.frame.block.end(), 0xDEADBEEF);
  std::fill(e.frame.block.begin(), e.frame.block.begin() + n, Grey(100));
  // Index 5 is row 1, column 1 of the 4-wide frame.
  e.frame.block[5] = Grey(200);
  e.view.sharpen = flags.sharpen;
  e.view.soften = flags.soften;
  e.view.inverse = flags.inverse;
  e.view.noise = flags.noise;
  e.view.fog = flags.fog;
  ApplyEffects(e);
  return {e.frame.block.begin(), e.frame.block.begin() + n};
}

// Sharpen wins over Soften, Inverse over Noise and Fog, and Noise over Fog; the inequalities show
// the compared effects really differ on this frame.
TEST(ApplyEffects, GroupPrecedence) {
  EXPECT_EQ(Applied({true, true, false, false, false}), Applied({true, false, false, false, false}));
  EXPECT_NE(Applied({true, false, false, false, false}), Applied({false, true, false, false, false}));
  EXPECT_EQ(Applied({false, false, true, true, true}), Applied({false, false, true, false, false}));
  EXPECT_EQ(Applied({false, false, false, true, true}), Applied({false, false, false, true, false}));
  EXPECT_NE(Applied({false, false, false, true, false}), Applied({false, false, false, false, true}));
}

TEST(ApplyEffects, EdgesSeeTheRenderedFrameNeverStaleMemory) {
  // Soften's last row reads beyond the frame: with the last row repeated a
  // uniform frame stays uniform. Sharpen's unfiltered border keeps the rendered values.
  for (const EffectFlags& flags : {EffectFlags{false, true, false, false, false}, EffectFlags{true, false, false, false, false}}) {
    const auto f = Applied(flags);
    EXPECT_EQ(f[8], Grey(100)) << flags.sharpen;
    EXPECT_EQ(f.back(), Grey(100)) << flags.sharpen;
    // Soften's first pixel takes in the bright 200 at index 5, (100 + 100 + 100 + 200) / 4 = 125,
    // while Sharpen leaves border pixels as rendered.
    EXPECT_EQ(f.front(), flags.sharpen ? Grey(100) : Grey(125)) << flags.sharpen;
  }
  // Sharpen then inverse on black: white everywhere, the border included.
  test::PreparedEngine p(std::vector<std::uint32_t>(1600 * 800), 1600, 800);
  Engine& e = *p.engine;
  std::fill(e.work.begin(), e.work.end(), 0x33333333);
  std::fill(e.frame.block.begin(), e.frame.block.end(), 0);
  e.view.sharpen = true;
  e.view.inverse = true;
  ApplyEffects(e);
  for (std::int32_t i = 0; i < e.frame.framePixels; ++i) ASSERT_EQ(e.frame.block[static_cast<std::size_t>(i)], 0xFFFFFFFFu) << i;
}

TEST(FadeFrameStep, SixtyFourStepsReachBlack) {
  test::PreparedEngine p(std::vector<std::uint32_t>(1600 * 800), 1600, 800);
  Engine& e = *p.engine;
  std::fill(e.frame.block.begin(), e.frame.block.begin() + e.frame.framePixels, 0xFFFE0503);
  FadeFrameStep(e);
  // Each byte drops by 4 and stops at 0: 0xFF → 0xFB, 0xFE → 0xFA, 0x05 → 0x01, 0x03 → 0x00.
  EXPECT_EQ(e.frame.block[0], 0xFBFA0100u);
  // 64 steps of 4 remove 256, more than any byte holds, so every pixel reaches 0.
  for (int i = 1; i < 64; ++i) FadeFrameStep(e);
  for (std::int32_t i = 0; i < e.frame.framePixels; ++i) ASSERT_EQ(e.frame.block[static_cast<std::size_t>(i)], 0u);
}

// The AVX2 variants of the filters against the generic ones on random
// frames of odd sizes, byte for byte.
TEST(Effects, VariantsAgree) {
  if (!RenderPathAvailable(RenderPath::kAvx2)) GTEST_SKIP() << "instruction set not available";
  std::mt19937 rng(3);
  for (const auto& [w, h] : {std::pair{400, 300}, std::pair{37, 5}, std::pair{3, 3}}) {
    // The padding row and pixel are random too, so reads beyond the frame must also match between
    // paths.
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(w) * (h + 1) + 1);
    for (auto& p : frame) p = static_cast<std::uint32_t>(rng());
    for (int effect = 0; effect < 3; ++effect) {
      std::vector<std::uint32_t> result[2];
      for (RenderPath path : {RenderPath::kGeneric, RenderPath::kAvx2}) {
        ForceRenderPath(path);
        auto f = frame;
        std::vector<std::uint32_t> work(f.size(), 0);
        if (effect == 0) Sharpen(reinterpret_cast<std::uint8_t*>(f.data()), reinterpret_cast<std::uint8_t*>(work.data()), w, h);
        if (effect == 1) Soften(f.data(), w, h);
        if (effect == 2) Fog(f.data(), w, h);
        // The bool index puts the generic result at 0 and the AVX2 one at 1.
        result[path == RenderPath::kAvx2] = f;
      }
      ForceRenderPath(RenderPath::kAuto);
      EXPECT_EQ(result[0], result[1]) << "effect " << effect << " on " << w << "x" << h;
      // An unchanged frame would make agreement trivial, so each effect must alter the random
      // frame.
      EXPECT_NE(result[0], frame) << "effect " << effect << " on " << w << "x" << h;
    }
  }
}

}  // namespace
}  // namespace vq
