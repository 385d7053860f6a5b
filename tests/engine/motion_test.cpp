#include <gtest/gtest.h>

#include "fixture.h"

namespace vq {
namespace {

using test::PreparedEngine;

PreparedEngine Prepared(std::int32_t w, std::int32_t h) {
  return PreparedEngine(std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h), w, h);
}

void Displace(Engine& e, std::int32_t dx, std::int32_t dy) {
  e.view.anchorX = 10;
  e.view.anchorY = 20;
  e.view.cursorX = 10 + dx;
  e.view.cursorY = 20 + dy;
  e.view.moving = true;
}

TEST(MotionStep, ArrowKeyTurnsAndWrapsAtTheSeam) {
  auto p = Prepared(1600, 800);
  Engine& e = *p.engine;
  SetView(e, 179.5f, 0.0f, 90.0f);
  Displace(e, 5, 0);  // right arrow at speed 5
  MotionStep(e);
  EXPECT_EQ(e.view.pan, 179.75f);
  MotionStep(e);
  EXPECT_EQ(e.view.pan, 180.0f);
  MotionStep(e);
  EXPECT_EQ(e.view.pan, -179.75f);
  EXPECT_EQ(e.view.panTarget, e.view.pan.load());
  // Dragging 100 pixels to the left turns 5 degrees per frame, across the seam again.
  Displace(e, -100, 0);
  MotionStep(e);
  EXPECT_FLOAT_EQ(e.view.pan, 175.25f);
  e.view.moving = false;
  MotionStep(e);
  EXPECT_FLOAT_EQ(e.view.pan, 175.25f);
}

TEST(MotionStep, FullSphereLetsTheCentreReachThePole) {
  auto p = Prepared(1600, 800);
  Engine& e = *p.engine;
  Displace(e, 0, 50);  // down, 2.5 degrees per frame
  for (int i = 0; i < 40; ++i) MotionStep(e);
  EXPECT_EQ(e.view.tilt, 90.0f);
  MotionStep(e);
  EXPECT_EQ(e.view.tilt, 90.0f);
}

TEST(ClampTilt, Rules) {
  auto p = Prepared(2400, 400);  // coverage ±30
  Engine& e = *p.engine;
  e.view.vHalf = 20.0f;
  struct Case {
    float in, out;
  };
  for (const Case& c : {Case{0.0f, 0.0f}, Case{9.0f, 9.0f}, Case{10.5f, 10.0f}, Case{45.0f, 10.0f},
                        Case{-10.5f, -10.0f}, Case{-80.0f, -10.0f}})
    EXPECT_EQ(clampTilt(e, c.in), c.out) << c.in;
  auto full = Prepared(1600, 800);  // ±90: only the poles bound the centre
  full.engine->view.vHalf = 20.0f;
  for (const Case& c : {Case{80.0f, 80.0f}, Case{95.0f, 90.0f}, Case{-89.0f, -89.0f}, Case{-95.0f, -90.0f}})
    EXPECT_EQ(clampTilt(*full.engine, c.in), c.out) << c.in;
}

TEST(MotionStep, PartialPanoramaKeepsTheViewInside) {
  auto p = Prepared(2400, 400);
  Engine& e = *p.engine;
  SetView(e, 0.0f, 0.0f, 50.0f);
  Displace(e, 0, -200);  // up, fast
  for (int i = 0; i < 10; ++i) MotionStep(e);
  const float vHalf = verticalHalfFov(e, 50.0f);
  EXPECT_EQ(e.view.tilt, -30.0f + vHalf);
  // Widening at the upper limit pushes the view back so its top edge stays at -30.
  e.view.moving = false;
  e.view.fovIncreasing = true;
  MotionStep(e);
  EXPECT_FLOAT_EQ(e.view.fov, 50.0f * 1.012f);
  EXPECT_EQ(e.view.tilt, -30.0f + verticalHalfFov(e, e.view.fov));
  EXPECT_GT(e.view.tilt, -30.0f + vHalf);
}

TEST(MotionStep, ZoomBounds) {
  auto p = Prepared(1600, 800);
  Engine& e = *p.engine;
  SetView(e, 0.0f, 0.0f, 25.2f);
  e.view.fovDecreasing = true;
  e.view.fovIncreasing = true;  // narrowing wins
  MotionStep(e);
  EXPECT_NEAR(e.view.fov, 24.90f, 0.005f);
  MotionStep(e);
  EXPECT_NEAR(e.view.fov, 24.90f, 0.005f);  // below fovMin: no further step

  e.view.fovDecreasing = false;
  SetView(e, 0.0f, 0.0f, 118.0f);
  MotionStep(e);
  EXPECT_FLOAT_EQ(e.view.fov, 118.0f * 1.012f);  // passes fovMax by less than a step
  MotionStep(e);
  EXPECT_FLOAT_EQ(e.view.fov, 118.0f * 1.012f);

  auto flat = Prepared(20000, 1000);  // fovMax below fovMin
  Engine& f = *flat.engine;
  const float start = f.view.fov;
  for (bool narrowing : {true, false}) {
    f.view.fovDecreasing = narrowing;
    f.view.fovIncreasing = !narrowing;
    MotionStep(f);
    EXPECT_EQ(f.view.fov, start);
  }
}

TEST(MotionStep, VHalfFollowsFovAndNewFrames) {
  auto p = Prepared(1600, 800);
  Engine& e = *p.engine;
  Displace(e, 0, 0);
  MotionStep(e);
  EXPECT_EQ(e.view.vHalf, verticalHalfFov(e, e.view.fov));
  EXPECT_EQ(e.view.lastFov, e.view.fov.load());
  // A new picture with another frame aspect at the same fov gets a fresh vHalf.
  const std::vector<std::uint32_t> small(400 * 200);
  e.image = {400, 200, small.data(), 0};
  PreparePanorama(e);
  SetView(e, 0.0f, 0.0f, 60.0f);
  MotionStep(e);
  EXPECT_EQ(e.view.vHalf, verticalHalfFov(e, 60.0f));
}

}  // namespace
}  // namespace vq
