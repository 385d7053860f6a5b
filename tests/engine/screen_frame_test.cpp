// The sharp frame: rendered at the picture's device pixels when the picture
// is larger than the frame, while the specified frame stays as it is.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "fixture.h"

namespace vq::test {
namespace {

std::vector<std::uint32_t> Noise(std::int32_t w, std::int32_t h) {
  std::mt19937 rng(3);
  return MakePicture(w, h, [&](std::int32_t, std::int32_t) { return static_cast<std::uint32_t>(rng()) & 0xFFFFFFu; });
}

std::vector<std::uint32_t> Pixels(const FrameBuffer& f) {
  return {f.pixels(), f.pixels() + static_cast<std::size_t>(f.width) * f.height};
}

// Renders one step at a view with effects on, for both engines alike.
void Step(Engine& e, std::int32_t quality) {
  e.view.quality = quality;
  e.view.sharpen = true;
  e.view.fog = true;
  SetView(e, 33.0f, -12.0f, 70.0f);
  RenderStep(e);
}

TEST(ScreenFrame, SizeFollowsThePictureInDevicePixels) {
  struct Case {
    const char* name;
    bool sharp;
    std::int32_t w, h;
    float ratio;
    PixelSize expected;  // 0 × 0: the specified frame is shown
  };
  const Case cases[] = {
      {"the frame's own size", true, 400, 300, 1.0f, {}},
      {"Standard", true, 480, 360, 1.0f, {480, 360}},
      {"Full size", true, 1600, 959, 1.0f, {1600, 959}},
      {"HiDPI Small", true, 400, 300, 2.0f, {800, 600}},
      {"fractional scale", true, 480, 360, 1.25f, {600, 450}},
      {"sharpness off", false, 1600, 959, 1.0f, {}},
      {"narrower than the frame", true, 399, 600, 1.0f, {}},
      {"lower than the frame", true, 800, 299, 1.0f, {}},
      {"beyond the largest", true, 4000, 3000, 2.0f, {}},
      {"a ratio that is not a number", true, 480, 360, std::numeric_limits<float>::quiet_NaN(), {}},
  };
  PreparedEngine p(Noise(800, 400), 800, 400);
  Engine& e = *p.engine;
  for (const Case& c : cases) {
    e.picture.sharp = c.sharp;
    e.picture.width = c.w;
    e.picture.height = c.h;
    e.picture.pixelRatio = c.ratio;
    const PixelSize size = ScreenFrameSize(e);
    EXPECT_EQ(size.width, c.expected.width) << c.name;
    EXPECT_EQ(size.height, c.expected.height) << c.name;
    RenderStep(e);
    const bool sharp = c.expected.width != 0;
    EXPECT_EQ(e.screen.shown, sharp) << c.name;
    EXPECT_EQ(&ShownFrame(e), sharp ? &e.screen.frame : &e.frame) << c.name;
    EXPECT_EQ(ShownFrame(e).width, sharp ? c.expected.width : 400) << c.name;
    EXPECT_EQ(e.frame.width, 400) << c.name;
    EXPECT_EQ(e.frame.height, 300) << c.name;
  }
}

// Where the picture is the frame's size, or sharpness is off, or a recording
// takes the specified frame beside the sharp one, engine.frame is bit for bit
// what an engine that knows nothing of sharp frames renders.
TEST(ScreenFrame, SpecifiedFrameStaysBitForBit) {
  for (const std::int32_t quality : {kDraft, kHigh}) {
    PreparedEngine plain(Noise(1600, 800), 1600, 800);
    Step(*plain.engine, quality);
    const auto expected = Pixels(plain.engine->frame);

    struct Case {
      const char* name;
      bool sharp, specifiedToo;
      std::int32_t w, h;
    };
    const Case cases[] = {
        {"picture of the frame's size", true, false, 400, 300},
        {"sharpness off at Full size", false, false, 1600, 959},
        {"recording at Full size", true, true, 1600, 959},
    };
    for (const Case& c : cases) {
      PreparedEngine p(Noise(1600, 800), 1600, 800);
      Engine& e = *p.engine;
      e.picture.sharp = c.sharp;
      e.picture.width = c.w;
      e.picture.height = c.h;
      e.screen.specifiedToo = c.specifiedToo;
      Step(e, quality);
      EXPECT_EQ(Pixels(e.frame), expected) << c.name << " quality " << quality;
      EXPECT_EQ(p.host.draws, 1) << c.name;
    }
  }
}

// The sharp frame is the same view: its centre looks where the frame's does,
// and a picture-sized frame rendered by the engine itself equals it.
TEST(ScreenFrame, SharpFrameIsTheViewRenderedAtThatSize) {
  const auto picture = MakePicture(1600, 800, PositionPixel);
  PreparedEngine p(picture, 1600, 800);
  Engine& e = *p.engine;
  e.picture.sharp = true;
  e.picture.width = 640;
  e.picture.height = 480;
  e.view.quality = kDraft;
  SetView(e, 20.0f, 5.0f, 80.0f);
  RenderStep(e);
  ASSERT_TRUE(e.screen.shown);
  const FrameBuffer& sharp = e.screen.frame;
  ASSERT_EQ(sharp.width, 640);
  ASSERT_EQ(sharp.height, 480);

  // An engine whose specified frame is 640 × 480 renders the same pixels.
  EngineProfile big = PanorecProfile();
  big.fullFrame = {640, 480};
  big.frameBlockBytes = 640 * 481 * 4 + 4;
  PreparedEngine q(picture, 1600, 800, big);
  q.engine->view.quality = kDraft;
  SetView(*q.engine, 20.0f, 5.0f, 80.0f);
  RenderStep(*q.engine);
  EXPECT_EQ(Pixels(sharp), Pixels(q.engine->frame));
}

TEST(ScreenFrame, ResizingRebuildsTheCameraAndKeepsTheView) {
  PreparedEngine p(MakePicture(1600, 800, PositionPixel), 1600, 800);
  Engine& e = *p.engine;
  e.picture.sharp = true;
  e.view.quality = kDraft;
  SetView(e, -40.0f, 0.0f, 90.0f);
  const auto centre = [](const FrameBuffer& f) {
    return f.pixels()[static_cast<std::size_t>(f.height / 2) * f.width + f.width / 2] & 0xFFFF;  // source column
  };
  e.picture.width = 480;
  e.picture.height = 360;
  RenderStep(e);
  const std::uint32_t column = centre(e.screen.frame);
  // Wider, same field of view (fov unchanged, so only the size can refresh the camera).
  e.picture.width = 1280;
  e.picture.height = 960;
  RenderStep(e);
  ASSERT_EQ(e.screen.frame.width, 1280);
  EXPECT_NEAR(static_cast<double>(centre(e.screen.frame)), static_cast<double>(column), 2.0);
  // The edge column spans half the field of view either way.
  const auto edge = [](const FrameBuffer& f) {
    return static_cast<std::int32_t>(f.pixels()[static_cast<std::size_t>(f.height / 2) * f.width + f.width - 1] & 0xFFFF);
  };
  EXPECT_NEAR(edge(e.screen.frame) - static_cast<std::int32_t>(centre(e.screen.frame)), 45 * 1600 / 360, 3);
}

}  // namespace
}  // namespace vq::test
