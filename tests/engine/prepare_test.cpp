/*
 * Checks what PreparePanorama derives from a picture: lookup tables for its width and height, the
 * frame and window picture sizes, the bitmap header, the field-of-view and tilt ranges and the
 * starting view. It also checks the values an Engine holds before any picture, and that unusable
 * pictures leave it unprepared so nothing renders. Most tests build a PreparedEngine, whose
 * RecordingHost shows what the engine reported. The size and range cases run as parameterised
 * suites named after their cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"

namespace vq {
namespace {

using test::PreparedEngine;

// The contents do not matter to any value checked here.
std::vector<std::uint32_t> Black(std::int32_t w, std::int32_t h) {
  return std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0);
}

TEST(PreparePanorama, TablesForWidth1600) {
  PreparedEngine p(Black(1600, 800), 1600, 800);
  const EngineTables& t = p.engine->tables;
  EXPECT_EQ(t.angle[0], 1);
  EXPECT_EQ(t.angle[1], 1);
  // angle[4095] = 400 is a quarter of the 1600 columns, matching angleFine[4095] =
  // quarterTurnFine; entry 4096 lies one beyond.
  EXPECT_EQ(t.angle[2047], 200);
  EXPECT_EQ(t.angle[4094], 400);
  EXPECT_EQ(t.angle[4095], 400);
  EXPECT_EQ(t.angle[4096], 401);
  EXPECT_EQ((std::vector<std::int32_t>(t.angleFine.begin(), t.angleFine.begin() + 4)),
            (std::vector<std::int32_t>{16, 32, 48, 64}));
  EXPECT_EQ(t.angleFine[4095], 102400);
  EXPECT_EQ(t.angleFine[4096], 102401);
  EXPECT_EQ(t.hyp[0], 4096);
  // 5793 is 4096·√2 rounded.
  EXPECT_EQ(t.hyp[4095], 5793);
  EXPECT_EQ(t.hyp[4096], 5793);
  // product is a 256 × 256 multiplication table indexed by a·256 + b.
  EXPECT_EQ(t.product[255 * 256 + 254], 255 * 254);
  // halfTurnFine is twice quarterTurnFine.
  EXPECT_EQ(t.halfTurnFine, 204800);
  EXPECT_EQ(t.quarterTurnFine, 102400);

  // Row tables around cr = 400, column tables around cc = 800, wrapped into [0, W).
  EXPECT_EQ(t.rowUpper[0], 401);
  EXPECT_EQ(t.rowUpper[4096], 799);  // 400 + 401 clamped to H - 1
  EXPECT_EQ(t.rowLower[0], 400);
  EXPECT_EQ(t.rowLower[4096], 1);    // 400 - 401 + 1 clamped to 1
  // colFrontRight[4096] = 800 + 401 and colFrontLeft[4096] = 800 − 401; the back tables start at
  // the wrapped ends 1599 and 1.
  EXPECT_EQ(t.colFrontRight[4096], 1201);
  EXPECT_EQ(t.colFrontLeft[4096], 399);
  EXPECT_EQ(t.colBackRight[0], 1599);
  EXPECT_EQ(t.colBackLeft[0], 1);
  for (const auto* table : {&t.colFrontRight, &t.colFrontLeft, &t.colBackRight, &t.colBackLeft})
    for (std::int32_t v : *table) ASSERT_TRUE(v >= 0 && v < 1600);
}

TEST(PreparePanorama, ColumnTablesWrapOnNarrowPictures) {
  // W = 3: offsets reach a full width and more, every entry still a column.
  PreparedEngine p(Black(3, 2), 3, 2);
  const EngineTables& t = p.engine->tables;
  for (const auto* table : {&t.colFrontRight, &t.colFrontLeft, &t.colBackRight, &t.colBackLeft})
    for (std::int32_t v : *table) ASSERT_TRUE(v >= 0 && v < 3);
  // With H = 2 every rowLower entry clamps to 1 and rowUpper stays within rows 0 and 1.
  for (std::int32_t v : t.rowUpper) ASSERT_TRUE(v >= 0 && v <= 1);
  for (std::int32_t v : t.rowLower) ASSERT_EQ(v, 1);
}

struct SizeCase {
  const char* name;
  bool panoview;
  std::int32_t w, h;
  std::int32_t fw, fh;
  PixelSize picture;  // window picture after the prepare
  const char* type;
};

class FrameSize : public testing::TestWithParam<SizeCase> {};

// In these cases the frame height is the picture height capped at 300 for panorec and 240 for
// panoview, and the width is 4/3 of it rounded (299 → 399, 200 → 267, 2 → 3); panorec's window
// picture grows from 400 × 300 to 480 × 360 only at a 300-row frame.
TEST_P(FrameSize, FollowsPictureHeight) {
  const SizeCase& c = GetParam();
  PreparedEngine p(Black(c.w, c.h), c.w, c.h, c.panoview ? PanoviewProfile() : PanorecProfile());
  const Engine& e = *p.engine;
  ASSERT_TRUE(e.prepared);
  EXPECT_EQ(e.frame.width, c.fw);
  EXPECT_EQ(e.frame.height, c.fh);
  EXPECT_EQ(e.picture.width, c.picture.width);
  EXPECT_EQ(e.picture.height, c.picture.height);
  // Panoview never asks the host to resize the window; panorec asks once, with the window picture
  // size.
  if (c.panoview) {
    EXPECT_TRUE(p.host.resized.empty());
  } else {
    ASSERT_EQ(p.host.resized.size(), 1u);
    EXPECT_EQ(p.host.resized[0].width, c.picture.width);
    EXPECT_EQ(p.host.resized[0].height, c.picture.height);
  }
  EXPECT_EQ(p.host.size, std::to_string(c.w) + "x" + std::to_string(c.h));
  EXPECT_EQ(p.host.audio, "off");
  // The type is spherical when W = 2·H (1600 × 800, 400 × 200, 4 × 2) and cylindrical otherwise,
  // as a single extra column shows.
  EXPECT_EQ(p.host.type, c.type);
  // rowStride counts bytes, four per pixel.
  EXPECT_EQ(e.image.rowStride, 4 * c.w);
  EXPECT_EQ(e.frame.header.biWidth, c.fw);
  EXPECT_EQ(e.frame.header.biHeight, c.fh);
  EXPECT_EQ(e.frame.header.biSizeImage, static_cast<std::uint32_t>(c.fw * c.fh * 4));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, FrameSize,
    testing::Values(SizeCase{"spherical", false, 1600, 800, 400, 300, {480, 360}, "spherical"},
                    SizeCase{"oneColumnMore", false, 1601, 800, 400, 300, {480, 360}, "cylindrical"},
                    SizeCase{"h300", false, 1200, 300, 400, 300, {480, 360}, "cylindrical"},
                    SizeCase{"h299", false, 1200, 299, 399, 299, {400, 300}, "cylindrical"},
                    SizeCase{"h200", false, 400, 200, 267, 200, {400, 300}, "spherical"},
                    SizeCase{"h2", false, 4, 2, 3, 2, {400, 300}, "spherical"},
                    SizeCase{"viewLarge", true, 1600, 800, 320, 240, {320, 240}, "spherical"},
                    SizeCase{"viewSmall", true, 1200, 200, 267, 200, {320, 240}, "cylindrical"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreparePanorama, DerivedFrameValues) {
  PreparedEngine p(Black(1600, 800), 1600, 800);
  const FrameBuffer& f = p.engine->frame;
  // The 400 × 300 frame spans x from −199 to 200 and y from −150 to 149; 400·300 pixels of 4 bytes
  // give 480000, and aspect is 300 / 400.
  EXPECT_EQ(f.x0, -199);
  EXPECT_EQ(f.x1, 200);
  EXPECT_EQ(f.y0, -150);
  EXPECT_EQ(f.y1, 149);
  EXPECT_EQ(f.frameBytes, 480000);
  EXPECT_EQ(f.framePixels, 120000);
  EXPECT_EQ(f.aspect, 0.75f);
  // A 40-byte header describing an uncompressed 32-bit bitmap with one plane.
  EXPECT_EQ(f.header.biSize, 40u);
  EXPECT_EQ(f.header.biPlanes, 1);
  EXPECT_EQ(f.header.biBitCount, 32);
  EXPECT_EQ(f.header.biCompression, 0u);
}

// F divided `n` times as the search does it.
float Divided(float f, float divisor, int n) {
  // Repeated division rather than one division by a power, so float rounding matches the search
  // step by step.
  for (int i = 0; i < n; ++i) f = f / divisor;
  return f;
}

struct RangeCase {
  const char* name;
  bool panoview;
  std::int32_t w, h;
  float tiltMax;
  int divisions;
};

class ViewRange : public testing::TestWithParam<RangeCase> {};

TEST_P(ViewRange, WidestViewFitsCoverage) {
  const RangeCase& c = GetParam();
  PreparedEngine p(Black(c.w, c.h), c.w, c.h, c.panoview ? PanoviewProfile() : PanorecProfile());
  const ViewState& v = p.engine->view;
  // fovMax starts from 120 and is divided by 1.01 for panorec or 1.02 for panoview the given
  // number of times; the view then opens at fovMax, pan −90 and tilt 0.
  const float fovMax = Divided(120.0f, c.panoview ? 1.02f : 1.01f, c.divisions);
  EXPECT_EQ(v.fovMax, fovMax);
  EXPECT_EQ(v.fov, fovMax);
  EXPECT_EQ(v.fovMin, 25.0f);
  // The tilt range is 180·H/W degrees each way, capped at 90: 2400 × 400 gives ±30, 20000 × 1000
  // gives ±9, and 800 × 800 stays at 90.
  EXPECT_EQ(v.tiltMax, c.tiltMax);
  EXPECT_EQ(v.tiltMin, -c.tiltMax);
  EXPECT_EQ(v.pan, -90.0f);
  EXPECT_EQ(v.panTarget, -90.0f);
  EXPECT_EQ(v.tilt, 0.0f);
  EXPECT_EQ(v.tiltTarget, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, ViewRange,
    testing::Values(RangeCase{"spherical", false, 1600, 800, 90.0f, 1},
                    RangeCase{"square", false, 800, 800, 90.0f, 1},
                    RangeCase{"coverage30", false, 2400, 400, 30.0f, 47},
                    RangeCase{"veryFlat", false, 20000, 1000, 9.0f, 163},
                    RangeCase{"viewSpherical", true, 1600, 800, 90.0f, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreparePanorama, WorkedFieldOfViewFigures) {
  PreparedEngine spherical(Black(1600, 800), 1600, 800);
  // 120 / 1.01 = 118.81188, a single division.
  EXPECT_NEAR(spherical.engine->view.fovMax, 118.81188f, 1e-4);
  PreparedEngine band(Black(2400, 400), 2400, 400);
  EXPECT_NEAR(band.engine->view.fovMax, 75.18f, 0.01);
  PreparedEngine flat(Black(20000, 1000), 20000, 1000);
  EXPECT_NEAR(flat.engine->view.fovMax, 23.70f, 0.01);
  // On the very flat picture the search ends below fovMin, at 23.70 after 163 divisions.
  EXPECT_LT(flat.engine->view.fovMax, flat.engine->view.fovMin);
}

TEST(PreparePanorama, NewPictureRestartsTheView) {
  PreparedEngine p(Black(1600, 800), 1600, 800);
  Engine& e = *p.engine;
  SetView(e, 33.0f, 12.0f, 50.0f);
  e.view.quality = kDraft;
  e.view.fog = true;
  PreparePanorama(e);
  EXPECT_EQ(e.view.pan, -90.0f);
  EXPECT_EQ(e.view.tilt, 0.0f);
  EXPECT_EQ(e.view.fov, e.view.fovMax);
  EXPECT_EQ(e.view.quality, kDraft);  // quality and effects stay
  EXPECT_TRUE(e.view.fog);
}

// Before any picture the profiles differ in fov, fovMin, speed, window width and block size (2 000
// 000 bytes for panorec, 8 000 000 for panoview); fovMin is 24 or 22 here but 25 after a prepare.
TEST(PreparePanorama, StartUpValuesBeforeAnyPicture) {
  Engine rec(PanorecProfile());
  EXPECT_EQ(rec.view.fov, 96.0f);
  EXPECT_EQ(rec.view.fovMin, 24.0f);
  EXPECT_EQ(rec.view.speed, 5);
  EXPECT_EQ(rec.view.quality, kHigh);
  EXPECT_EQ(rec.picture.width, 480);
  EXPECT_EQ(rec.frame.block.size() * 4, 2'000'000u);
  EXPECT_FALSE(rec.prepared);
  Engine view(PanoviewProfile());
  EXPECT_EQ(view.view.fov, 98.0f);
  EXPECT_EQ(view.view.fovMin, 22.0f);
  EXPECT_EQ(view.view.speed, 2);
  EXPECT_EQ(view.picture.width, 320);
  EXPECT_EQ(view.frame.block.size() * 4, 8'000'000u);
  // sin/cos tables: entry i is (i/100) degrees.
  EXPECT_EQ(rec.tables.sin[kSinTableHalf], 0.0f);
  EXPECT_EQ(rec.tables.cos[kSinTableHalf], 1.0f);
  EXPECT_NEAR(rec.tables.sin[kSinTableHalf + 9000], 1.0f, 1e-7);
  EXPECT_NEAR(rec.tables.sin[kSinTableHalf - 3000], -0.5f, 1e-7);
}

TEST(PreparePanorama, RefusesPicturesTheTablesCannotDescribe) {
  std::vector<std::uint32_t> row(1600, 0x00FFFFFF);
  struct Bad {
    std::int32_t w, h;
    const std::uint32_t* pixels;
  };
  // Refused: a single row, zero or negative width, no pixels, a width past kMaxPanoramaWidth, and
  // 65536 × 32768, whose 2^31 pixels do not fit in std::int32_t.
  for (const Bad& bad : {Bad{1600, 1, row.data()}, Bad{0, 2, row.data()}, Bad{-5, 2, row.data()},
                         Bad{800, 2, nullptr}, Bad{kMaxPanoramaWidth + 1, 2, row.data()},
                         Bad{1 << 16, 1 << 15, row.data()}}) {
    test::RecordingHost host;
    Engine e(PanorecProfile(), &host);
    e.image = {bad.w, bad.h, bad.pixels, 0};
    PreparePanorama(e);
    EXPECT_FALSE(e.prepared) << bad.w << "x" << bad.h;
    // A marker pixel and the draw count show that RenderStep neither writes the frame nor calls
    // the host while unprepared.
    e.frame.block[0] = 0x12345678;
    RenderStep(e);
    EXPECT_EQ(e.frame.block[0], 0x12345678u);
    EXPECT_EQ(host.draws, 0);
  }
}

TEST(PreparePanorama, RefusalAfterAGoodPictureStopsRendering) {
  PreparedEngine p(Black(1600, 800), 1600, 800);
  ASSERT_TRUE(p.engine->prepared);
  p.engine->image.height = 1;
  // A failed prepare clears prepared even after a good one, so rendering stops just as in the
  // refusal test above.
  PreparePanorama(*p.engine);
  EXPECT_FALSE(p.engine->prepared);
}

}  // namespace
}  // namespace vq
