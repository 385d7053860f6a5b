#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <numbers>
#include <random>
#include <vector>

#include "engine/render_path.h"
#include "fixture.h"

namespace vq {
namespace {

using test::MakePicture;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// A fine position-coded panorama (each pixel names its column and row) and a
// small frame: every frame pixel spans several source pixels, so the source
// the nearest renderer picks tells the pixel's direction to a fraction of a
// frame pixel.
constexpr std::int32_t kW = 3600, kH = 1800;

EngineProfile SmallFrame(std::int32_t fw, std::int32_t fh) {
  EngineProfile p = PanorecProfile();
  p.fullFrame = {fw, fh};
  p.fullFrameAlways = true;
  p.frameBlockBytes = (fw * (fh + 1) + 1) * 4;
  p.resizePictureOnPrepare = false;
  return p;
}

struct Vec {
  double x, y, z;
};

// Each source pixel names its column (bits 0..11) and row (bits 12..22); the
// nearest renderer copies pixels whole.
std::uint32_t Position(std::int32_t c, std::int32_t r) {
  return static_cast<std::uint32_t>(c) | (static_cast<std::uint32_t>(r) << 12);
}

// The direction of the source pixel a frame pixel shows: column W/2 straight
// ahead, columns growing to the right (+x), rows upward (+y), W/2π pixels a
// radian both ways.
Vec SourceDirection(std::uint32_t pixel) {
  const double s = kW / (2.0 * kPi);
  const double lon = (static_cast<double>(pixel & 0xFFF) - kW / 2.0) / s;
  const double lat = (static_cast<double>((pixel >> 12) & 0x7FF) - kH / 2.0) / s;
  return {std::cos(lat) * std::sin(lon), std::sin(lat), std::cos(lat) * std::cos(lon)};
}

// Camera direction of a world direction: undo the pan about the vertical axis,
// then the tilt about the horizontal one (positive tilt looks down).
Vec ToCamera(Vec w, double panDeg, double tiltDeg) {
  const double p = panDeg * kDeg, t = tiltDeg * kDeg;
  const Vec a{std::cos(p) * w.x - std::sin(p) * w.z, w.y, std::sin(p) * w.x + std::cos(p) * w.z};
  return {a.x, std::cos(t) * a.y + std::sin(t) * a.z, -std::sin(t) * a.y + std::cos(t) * a.z};
}

// Forward projections written from their textbook definitions: where a camera
// direction lands, in frame pixels right of and above the frame's centre.
struct Point {
  double x, y;
};
Point Project(Projection projection, Vec d, double fovDeg, std::int32_t fw) {
  const double half = fovDeg * kDeg / 2.0;
  const double theta = std::atan2(std::hypot(d.x, d.y), d.z);
  const double azimuth = std::atan2(d.y, d.x);
  double rho = 0.0;
  switch (projection) {
    case kStereographic:  // ρ = 2f·tan(θ/2), the edge at half the fov
      rho = fw / 2.0 * std::tan(theta / 2.0) / std::tan(half / 2.0);
      break;
    case kFisheye:  // ρ = f·θ
      rho = fw / 2.0 * theta / half;
      break;
    case kPannini: {  // x = f·S·sin λ, y = f·S·tan φ, S = 2 / (1 + cos λ)
      const double lambda = std::atan2(d.x, d.z);
      const double phi = std::atan2(d.y, std::hypot(d.x, d.z));
      const double f = fw / 2.0 / (2.0 * std::tan(half / 2.0));
      const double cylinder = 2.0 / (1.0 + std::cos(lambda));
      return {f * cylinder * std::sin(lambda), f * cylinder * std::tan(phi)};
    }
    case kFlat:
      rho = fw / 2.0 * std::tan(theta) / std::tan(half);
      break;
  }
  return {rho * std::cos(azimuth), rho * std::sin(azimuth)};
}

struct GeometryCase {
  const char* name;
  Projection projection;
  float pan, tilt, fov;
};

class ProjectionGeometry : public testing::TestWithParam<RenderPath> {
 protected:
  void SetUp() override {
    if (!RenderPathAvailable(GetParam())) GTEST_SKIP() << "instruction set not available";
    ForceRenderPath(GetParam());
  }
  void TearDown() override { ForceRenderPath(RenderPath::kAuto); }
};

TEST_P(ProjectionGeometry, PixelsLookWhereTheTextbookFormulaPutsThem) {
  test::PreparedEngine p(MakePicture(kW, kH, Position), kW, kH, SmallFrame(160, 120));
  Engine& e = *p.engine;
  e.view.quality = kDraft;
  for (const GeometryCase& c : {
           GeometryCase{"little planet at the nadir", kStereographic, -90.0f, 90.0f, 240.0f},
           GeometryCase{"tunnel at the zenith", kStereographic, 30.0f, -90.0f, 200.0f},
           GeometryCase{"stereographic across the seam", kStereographic, 180.0f, 20.0f, 150.0f},
           GeometryCase{"fisheye hemisphere", kFisheye, 10.0f, 0.0f, 180.0f},
           GeometryCase{"fisheye down across the seam", kFisheye, 179.0f, 90.0f, 260.0f},
           GeometryCase{"fisheye narrow", kFisheye, -45.0f, -30.0f, 60.0f},
           GeometryCase{"pannini wide", kPannini, 0.0f, 0.0f, 200.0f},
           GeometryCase{"pannini tilted over the seam", kPannini, -170.0f, -40.0f, 120.0f},
       }) {
    SCOPED_TRACE(c.name);
    e.view.projection = c.projection;
    e.view.perspective = 1.0f;
    SetView(e, c.pan, c.tilt, c.fov);
    RenderStep(e);
    const FrameBuffer& f = e.frame;
    double worst = 0.0;
    for (std::int32_t r = 0; r < f.height; r += 3) {
      for (std::int32_t col = 0; col < f.width; col += 3) {
        const std::uint32_t px = f.pixels()[static_cast<std::size_t>(r) * f.width + col];
        const Point at = Project(c.projection, ToCamera(SourceDirection(px), c.pan, c.tilt), c.fov, f.width);
        worst = std::max(worst, std::hypot(at.x - (col - (f.width - 1) / 2.0), at.y - (r - (f.height - 1) / 2.0)));
      }
    }
    // Source pixels are 0.1 degree, a frame pixel at least 0.37.
    EXPECT_LT(worst, 0.6) << c.name;
  }
}

TEST_P(ProjectionGeometry, BothVariantsAndEveryQualityGiveTheSameFrames) {
  std::mt19937 rng(7);
  test::PreparedEngine p(MakePicture(1000, 500, [&](std::int32_t, std::int32_t) { return rng() & 0xFFFFFFu; }),
                         1000, 500, SmallFrame(300, 200));
  Engine& e = *p.engine;
  for (const Projection projection : {kStereographic, kFisheye, kPannini}) {
    for (const std::int32_t quality : {kDraft, kHigh}) {
      e.view.projection = projection;
      e.view.quality = quality;
      SetView(e, 177.0f, 63.0f, projection == kPannini ? 170.0f : 250.0f);
      std::vector<std::vector<std::uint32_t>> frames;
      for (const RenderPath path : {RenderPath::kGeneric, GetParam()}) {
        ForceRenderPath(path);
        RenderStep(e);
        frames.emplace_back(e.frame.pixels(), e.frame.pixels() + e.frame.framePixels);
      }
      EXPECT_EQ(frames[0], frames[1]) << ProjectionName(projection) << " quality " << quality;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, ProjectionGeometry, testing::Values(RenderPath::kGeneric, RenderPath::kAvx2),
                         [](const testing::TestParamInfo<RenderPath>& i) {
                           return i.param == RenderPath::kGeneric ? "Generic" : "Avx2";
                         });

// A flat view rendered by an engine that has shown other projections is the
// flat view of a fresh engine, byte for byte, in every quality.
TEST(Projections, FlatViewAfterOtherProjectionsIsUnchanged) {
  std::mt19937 rng(3);
  const auto picture = MakePicture(1600, 800, [&](std::int32_t, std::int32_t) { return rng() & 0xFFFFFFu; });
  test::PreparedEngine fresh(picture, 1600, 800), used(picture, 1600, 800);
  for (const std::int32_t quality : {kDraft, kHigh}) {
    for (Engine* e : {fresh.engine.get(), used.engine.get()}) e->view.quality = quality;
    for (const Projection projection : {kStereographic, kFisheye, kPannini}) {
      used.engine->view.projection = projection;
      RenderStep(*used.engine);
    }
    used.engine->view.projection = kFlat;
    for (Engine* e : {fresh.engine.get(), used.engine.get()}) {
      SetView(*e, 33.0f, -12.0f, 80.0f);
      RenderStep(*e);
    }
    const FrameBuffer& a = fresh.engine->frame;
    const FrameBuffer& b = used.engine->frame;
    EXPECT_TRUE(std::equal(a.pixels(), a.pixels() + a.framePixels, b.pixels())) << "quality " << quality;
  }
}

// The perspective family at parameter 0 is the flat view's geometry, pixel
// centres included: each pixel looks where the flat view's pixel looks. The
// flat view's integer camera itself strays up to two pixels from the exact
// rectilinear formula at the edges of a wide view, so the bound there is
// loose; on average the two agree to a fraction of a pixel.
TEST(Projections, PerspectiveFamilyStartsAtTheFlatView) {
  const auto picture = MakePicture(kW, kH, Position);
  test::PreparedEngine flat(picture, kW, kH), family(picture, kW, kH);
  family.engine->view.projection = kStereographic;
  family.engine->view.perspective = 0.0f;
  for (Engine* e : {flat.engine.get(), family.engine.get()}) {
    e->view.quality = kDraft;
    SetView(*e, 100.0f, 35.0f, 118.0f);
    RenderStep(*e);
  }
  const FrameBuffer& a = flat.engine->frame;
  const FrameBuffer& b = family.engine->frame;
  double worst = 0.0, sum = 0.0;
  for (std::int32_t i = 0; i < a.framePixels; ++i) {
    // Both pixels' sources as seen in the flat view, in frame pixels.
    const Point u = Project(kFlat, ToCamera(SourceDirection(a.pixels()[i]), 100.0, 35.0), 118.0, a.width);
    const Point v = Project(kFlat, ToCamera(SourceDirection(b.pixels()[i]), 100.0, 35.0), 118.0, a.width);
    const double apart = std::hypot(u.x - v.x, u.y - v.y);
    worst = std::max(worst, apart);
    sum += apart;
  }
  EXPECT_LT(worst, 2.5);
  EXPECT_LT(sum / a.framePixels, 0.4);
}

// Mean absolute difference of the colour bytes of two frames.
double MeanDifference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      sum += std::abs(static_cast<int>((a[i] >> shift) & 255) - static_cast<int>((b[i] >> shift) & 255));
  return sum / (3.0 * static_cast<double>(a.size()));
}

// Zooming out of the flat view into the little planet and back: the frames
// at the switch differ from their neighbours no more than the frames inside
// either projection differ from theirs.
TEST(Projections, ZoomCarriesOnAcrossTheSwitchWithoutAJump) {
  // A generated landscape: sky above, ground below, with detail of all sizes.
  const auto picture = MakePicture(1600, 800, [](std::int32_t c, std::int32_t r) {
    const double lon = c * 2.0 * kPi / 1600.0, lat = (r - 400) * kPi / 800.0;
    const double v = 128 + 60 * std::sin(3 * lon) * std::cos(2 * lat) + 40 * std::sin(17 * lon + 5 * lat) +
                     20 * std::sin(61 * lon - 29 * lat);
    const auto g = static_cast<std::uint32_t>(std::clamp(v, 0.0, 255.0));
    return r < 400 ? (g << 8) | (g / 2) : (g << 16) | (g << 8) | 255u;
  });
  test::PreparedEngine p(picture, 1600, 800);
  Engine& e = *p.engine;
  ViewState& v = e.view;
  v.widenIntoPlanet = true;
  SetView(e, 20.0f, 30.0f, v.fovMax / std::pow(1.012f, 8.0f));
  for (const bool widening : {true, false}) {
    v.fovIncreasing = widening;
    v.fovDecreasing = !widening;
    std::vector<std::uint32_t> before;
    Projection shownBefore = kFlat;
    double inside = 0.0, across = 0.0;
    int switches = 0;
    for (int step = 0; step < 24; ++step) {
      const auto shown = static_cast<Projection>(v.projection.load());
      RenderStep(e);  // renders, then the motion step zooms
      std::vector<std::uint32_t> frame(e.frame.pixels(), e.frame.pixels() + e.frame.framePixels);
      if (!before.empty()) {
        const double d = MeanDifference(before, frame);
        if (shown != shownBefore) ++switches, across = std::max(across, d);
        else inside = std::max(inside, d);
      }
      before = std::move(frame);
      shownBefore = shown;
    }
    EXPECT_EQ(switches, 1) << (widening ? "widening" : "narrowing");
    EXPECT_LE(across, inside) << (widening ? "widening" : "narrowing");
    EXPECT_EQ(v.projection, widening ? kStereographic : kFlat);
  }
}

// Holding the down key: how far each projection lets the view tilt.
TEST(ProjectionMotion, TiltLimitsFollowTheProjection) {
  struct Case {
    std::int32_t w, h;
    Projection projection;
    float perspective, limit;
  };
  test::PreparedEngine partial(std::vector<std::uint32_t>(2400 * 400), 2400, 400);  // covers ±30
  const float flatLimit = 30.0f - verticalHalfFov(*partial.engine, partial.engine->view.fovMax);
  for (const Case& c : {Case{1600, 800, kFlat, 1.0f, 90.0f}, Case{1600, 800, kStereographic, 1.0f, 180.0f},
                        Case{1600, 800, kFisheye, 1.0f, 180.0f}, Case{1600, 800, kPannini, 1.0f, 90.0f},
                        Case{2400, 400, kStereographic, 0.0f, flatLimit},
                        Case{2400, 400, kStereographic, 0.5f, (flatLimit + 180.0f) / 2.0f}}) {
    test::PreparedEngine p(std::vector<std::uint32_t>(static_cast<std::size_t>(c.w) * c.h), c.w, c.h);
    ViewState& v = p.engine->view;
    v.projection = c.projection;
    v.perspective = c.perspective;
    v.anchorY = 0;
    v.cursorY = 100;  // 5 degrees a frame, 400 in all
    v.moving = true;
    for (int i = 0; i < 80; ++i) MotionStep(*p.engine);
    EXPECT_FLOAT_EQ(v.tilt, c.limit) << ProjectionName(c.projection) << " " << c.perspective << " on " << c.w;
    v.cursorY = -100;
    for (int i = 0; i < 80; ++i) MotionStep(*p.engine);
    EXPECT_FLOAT_EQ(v.tilt, -c.limit) << ProjectionName(c.projection) << " " << c.perspective << " on " << c.w;
  }
}

// A full sphere in the default frame.
class FullSphereMotion : public testing::Test {
 protected:
  test::PreparedEngine p{std::vector<std::uint32_t>(1600 * 800), 1600, 800};
  Engine& e = *p.engine;
  ViewState& v = e.view;
  const float fovMax = v.fovMax;
};

TEST_F(FullSphereMotion, WideningRunsIntoTheLittlePlanetAndNarrowingComesBack) {
  v.fovIncreasing = true;
  for (int i = 0; i < 10; ++i) MotionStep(e);  // without the viewers' switch the flat view stops
  EXPECT_EQ(v.projection, kFlat);
  EXPECT_LE(v.fov, fovMax * 1.012f);

  v.widenIntoPlanet = true;
  float lastPerspective = 0.0f;
  for (int i = 0; i < 100; ++i) {
    MotionStep(e);
    ASSERT_EQ(v.projection, kStereographic) << i;
    EXPECT_GE(v.perspective, lastPerspective);
    EXPECT_LE(v.fov, MaxProjectionFov(kStereographic, v.perspective)) << i;
    lastPerspective = v.perspective;
  }
  EXPECT_EQ(v.perspective, 1.0f);
  EXPECT_EQ(v.fov, MaxProjectionFov(kStereographic, 1.0f));  // 330, and no further

  v.fovIncreasing = false;
  v.fovDecreasing = true;
  int steps = 0;
  while (v.projection != kFlat && steps < 200) MotionStep(e), ++steps;
  EXPECT_EQ(v.projection, kFlat);
  EXPECT_LE(v.fov, fovMax);
  EXPECT_GT(v.fov, fovMax / 1.013f);

  // Fisheye and Pannini zoom within their own range and stay what they are.
  for (const Projection projection : {kFisheye, kPannini}) {
    v.projection = projection;
    v.fovDecreasing = false;
    v.fovIncreasing = true;
    for (int i = 0; i < 150; ++i) MotionStep(e);
    EXPECT_EQ(v.projection, projection);
    EXPECT_EQ(v.fov, MaxProjectionFov(projection, 1.0f));
  }
}

TEST_F(FullSphereMotion, DoubleClickFliesBackToTheFlatViewAtTheHorizon) {
  // Along the way: from the planet at progress 0 to the flat view at 1,
  // each step a small change.
  v.projection = kStereographic;
  SetFlightView(e, 90.0f, 240.0f, 1.0f, 0.0);
  EXPECT_EQ(v.projection, kStereographic);
  EXPECT_FLOAT_EQ(v.tilt, 90.0f);
  EXPECT_FLOAT_EQ(v.fov, 240.0f);
  EXPECT_FLOAT_EQ(v.perspective, 1.0f);
  float tilt = v.tilt, fov = v.fov;
  for (int i = 1; i <= 50; ++i) {
    SetFlightView(e, 90.0f, 240.0f, 1.0f, i / 50.0);
    EXPECT_LE(std::fabs(v.tilt - tilt), 3.0f) << i;
    EXPECT_LE(std::fabs(v.fov - fov), 5.0f) << i;
    tilt = v.tilt;
    fov = v.fov;
  }
  EXPECT_EQ(v.projection, kFlat);
  EXPECT_EQ(v.tilt, 0.0f);
  EXPECT_EQ(v.fov, fovMax);

  // The request starts a flight of about half a second; inputs wait for it.
  v.projection = kStereographic;
  v.perspective = 1.0f;
  SetView(e, 10.0f, 90.0f, 240.0f);
  v.flyToFlat = true;
  v.anchorX = 0;
  v.cursorX = 100;
  v.moving = true;
  const auto start = std::chrono::steady_clock::now();
  MotionStep(e);
  EXPECT_EQ(v.projection, kStereographic);
  EXPECT_FLOAT_EQ(v.pan, 10.0f);
  while (v.projection != kFlat && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    MotionStep(e);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(v.projection, kFlat);
  EXPECT_EQ(v.tilt, 0.0f);
  EXPECT_FLOAT_EQ(v.pan, 10.0f);
  MotionStep(e);  // flown: the inputs move the view again
  EXPECT_FLOAT_EQ(v.pan, 15.0f);
}

TEST_F(FullSphereMotion, ChoosingAProjectionOpensItsView) {
  struct Case {
    Projection from;
    float tilt, fov;
    Projection to;
    float wantTilt, wantFov;
  };
  for (const Case& c : {Case{kFlat, 20.0f, 60.0f, kStereographic, 90.0f, 240.0f},
                        Case{kFlat, 20.0f, 60.0f, kFisheye, 20.0f, 180.0f},
                        Case{kStereographic, 120.0f, 240.0f, kPannini, 0.0f, 150.0f},
                        Case{kStereographic, 120.0f, 240.0f, kFlat, 0.0f, fovMax},
                        Case{kFisheye, 120.0f, 60.0f, kPannini, 90.0f, 150.0f},
                        Case{kFisheye, -30.0f, 60.0f, kFlat, -30.0f, 60.0f}}) {
    v.projection = c.from;
    SetView(e, 33.0f, c.tilt, c.fov);
    e.flight.active = true;
    ChooseProjection(e, c.to);
    EXPECT_EQ(v.projection, c.to);
    EXPECT_EQ(v.perspective, 1.0f);
    EXPECT_FLOAT_EQ(v.pan, 33.0f);
    EXPECT_FLOAT_EQ(v.tilt, c.wantTilt) << ProjectionName(c.from) << " to " << ProjectionName(c.to);
    EXPECT_FLOAT_EQ(v.fov, c.wantFov) << ProjectionName(c.from) << " to " << ProjectionName(c.to);
    EXPECT_FALSE(e.flight.active);
  }
}

TEST_F(FullSphereMotion, ANewPictureKeepsTheProjectionAndOpensItsView) {
  ChooseProjection(e, kStereographic);
  SetView(e, 50.0f, -30.0f, 300.0f);
  const std::vector<std::uint32_t> next(800 * 400);
  e.image = {800, 400, next.data(), 0};
  PreparePanorama(e);
  EXPECT_EQ(v.projection, kStereographic);
  EXPECT_FLOAT_EQ(v.pan, -90.0f);
  EXPECT_FLOAT_EQ(v.tilt, kLittlePlanetTilt);
  EXPECT_FLOAT_EQ(v.fov, DefaultProjectionFov(kStereographic));
}

}  // namespace
}  // namespace vq
